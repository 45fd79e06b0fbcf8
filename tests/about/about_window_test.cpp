// The About box on the offscreen platform, with a recording shell and scripted boxes.
#include "about_window.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "loopback_server.h"
#include "scripted.h"
#include "text.h"
#include "ui_about_window.h"
#include "update_check.h"

namespace {

// Converts through ui::fromQString so that label texts compare with std::string literals.
std::string Text(const QLabel* label) {
    return ui::fromQString(label->text());
}

// Each box is built through Make, with its version read and its button both wired to the fixture's
// own UpdateCheck, which asks the loopback server and reads its version from the probe program
// named by executablePath.
class AboutWindowTest : public ::testing::Test {
  protected:
    AboutWindowTest() {
        check.settings().server = server.hostAndPort();
        check.settings().executablePath = PROBE_1030;
        check.settings().timeoutMs = 300;
    }

    // The first action counts every version read in versionReads, so a test can tell whether
    // showing the box read the version again; the second runs the fixture's check as the box's
    // button does.
    std::unique_ptr<about::TFormAbout> Make(const about::AboutProgram& program) {
        return std::make_unique<about::TFormAbout>(
            program,
            about::AboutActions{[this] {
                                    ++versionReads;
                                    return about::GetOwnVersion(check.settings().executablePath);
                                },
                                [this] { check.CheckForUpdatesClick(); }},
            seams.shell);
    }

    // Clicks the centre of the widget so its own mouse handling runs, which is how the labels that
    // act as links are reached.
    void Click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    ui::Application& app = ui::testing::application();  // before the server, which needs it
    ui::testing::ScriptedSeams seams;
    http_testing::LoopbackServer server;
    // Named Plotwick, so its request goes to Plotwick's path whichever program the box describes.
    about::UpdateCheck check{"Plotwick", seams.boxes, seams.shell};
    int versionReads = 0;
};

// Checks every control's geometry and caption against the form's design, then the picture's size
// and the pointing-hand cursor of every control that acts as a link.
TEST_F(AboutWindowTest, HasTheDesignedTextsAndPlaces) {
    const auto box = Make(about::kPlotwickAbout);
    Ui::TFormAbout& f = box->form();
    EXPECT_EQ(box->windowTitle(), "FormAbout");
    EXPECT_EQ(box->size(), QSize(450, 250));
    EXPECT_EQ(box->pos(), QPoint(332, 205));
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(box->isWindow());

    struct Place {
        QWidget* control;
        QRect rect;
        const char* text;
    };
    // Image1 carries a picture and no text, so its expected text is empty; its pixmap size is
    // checked below.
    const Place places[] = {
        {f.Image1, {20, 10, 400, 43}, ""},
        {f.Website, {20, 60, 114, 16}, "www.velnor.test"},
        {f.InfoEmail, {300, 60, 120, 16}, "info@velnor.test"},
        {f.Label3, {146, 90, 78, 19}, "Plotwick"},
        {f.Version, {232, 90, 65, 19}, "vX.X.X.X"},
        {f.Label2, {10, 130, 62, 16}, "Website:"},
        {f.SWWebsite, {80, 130, 331, 16}, "http://www.velnor.test/files/software/Plotwick/"},
        {f.Label1, {10, 150, 59, 16}, "Support:"},
        {f.EmailSoftware, {80, 150, 153, 16}, "support@velnor.test"},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.control->objectName().toStdString());
        EXPECT_EQ(p.control->geometry(), p.rect);
        EXPECT_EQ(Text(static_cast<QLabel*>(p.control)), p.text);
    }
    EXPECT_EQ(f.ButtonCheckForUpdates->geometry(), QRect(140, 180, 150, 25));
    EXPECT_EQ(f.ButtonCheckForUpdates->text(), "Check for Updates Now");
    EXPECT_EQ(f.Image1->pixmap().size(), QSize(400, 43));
    for (QWidget* link : {static_cast<QWidget*>(f.Image1), static_cast<QWidget*>(f.Website),
                          static_cast<QWidget*>(f.InfoEmail), static_cast<QWidget*>(f.SWWebsite),
                          static_cast<QWidget*>(f.EmailSoftware)}) {
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    }
}

// The expected font family, pixel size, weight, underline and text colour of one label.
struct Look {
    const char* family;
    int pixelSize;
    bool bold;
    bool underline;
    QColor colour;
};

TEST_F(AboutWindowTest, UsesTheDesignedFontsAndColours) {
    const auto box = Make(about::kPlotwickAbout);
    Ui::TFormAbout& f = box->form();
    // Polishing applies the style before the palette and fonts are read; unpolished widgets may
    // still report their defaults.
    box->ensurePolished();
    EXPECT_EQ(box->palette().color(box->backgroundRole()), QColor(Qt::white));

    // Links are bold, underlined and blue, captions bold and black, and the program name and
    // version a larger bold Arial.
    const Look link{"MS Sans Serif", 13, true, true, Qt::blue};
    const Look caption{"MS Sans Serif", 13, true, false, Qt::black};
    const Look name{"Arial", 16, true, false, Qt::black};
    const std::pair<QLabel*, Look> looks[] = {
        {f.Website, link},   {f.InfoEmail, link}, {f.SWWebsite, link}, {f.EmailSoftware, link},
        {f.Label2, caption}, {f.Label1, caption}, {f.Label3, name},    {f.Version, name},
    };
    for (const auto& [label, look] : looks) {
        SCOPED_TRACE(label->objectName().toStdString());
        label->ensurePolished();
        EXPECT_EQ(label->font().family(), look.family);
        EXPECT_EQ(label->font().pixelSize(), look.pixelSize);
        EXPECT_EQ(label->font().bold(), look.bold);
        EXPECT_EQ(label->font().underline(), look.underline);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), look.colour);
    }
    f.ButtonCheckForUpdates->ensurePolished();
    EXPECT_EQ(f.ButtonCheckForUpdates->font().family(), "MS Sans Serif");
    EXPECT_EQ(f.ButtonCheckForUpdates->font().pixelSize(), 11);
}

// The widths are the form's; the texts in them must not be cut off in the stand-in fonts.
TEST_F(AboutWindowTest, EveryCaptionFitsItsControl) {
    // Both programs are checked, since their names and site addresses differ in length.
    for (const about::AboutProgram* program : {&about::kPlotwickAbout, &about::kDialwickAbout}) {
        const auto box = Make(*program);
        Ui::TFormAbout& f = box->form();
        box->ShowModeless();
        for (QLabel* label : {static_cast<QLabel*>(f.Website), static_cast<QLabel*>(f.InfoEmail),
                              f.Label3, f.Version, f.Label2, static_cast<QLabel*>(f.SWWebsite),
                              f.Label1, static_cast<QLabel*>(f.EmailSoftware)}) {
            SCOPED_TRACE(program->word + " " + label->objectName().toStdString());
            const QFontMetrics metrics(label->font());
            // Each caption must fit its contents rect in both width and height; the button's text
            // below must be strictly narrower than the button itself.
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width());
            EXPECT_LE(metrics.height(), label->contentsRect().height());
        }
        const QFontMetrics metrics(f.ButtonCheckForUpdates->font());
        EXPECT_LT(metrics.horizontalAdvance(f.ButtonCheckForUpdates->text()),
                  f.ButtonCheckForUpdates->width());
    }
}

// Dialwick's shorter name gives Label3 and SWWebsite their own widths; a click on the site label
// opens that address through the recording shell.
TEST_F(AboutWindowTest, TheMetersBoxNamesTheMeter) {
    const auto box = Make(about::kDialwickAbout);
    Ui::TFormAbout& f = box->form();
    EXPECT_EQ(Text(f.Label3), "Dialwick");
    EXPECT_EQ(f.Label3->geometry(), QRect(146, 90, 73, 19));
    EXPECT_EQ(Text(f.SWWebsite), "http://www.velnor.test/files/software/Dialwick/");
    EXPECT_EQ(f.SWWebsite->geometry(), QRect(80, 130, 328, 16));
    Click(f.SWWebsite);
    EXPECT_EQ(seams.shell.opened,
              std::vector<std::string>{"http://www.velnor.test/files/software/Dialwick/"});
}

// versionReads shows when the version is read: a second ShowModeless while visible reads nothing
// and leaves the label, while showing after close or hide reads again from the new executablePath.
TEST_F(AboutWindowTest, ShowingReadsTheVersionEachTimeItGoesFromHiddenToShown) {
    const auto box = Make(about::kPlotwickAbout);
    box->ShowModeless();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(Text(box->form().Version), "v1.0.3.0");
    EXPECT_EQ(versionReads, 1);

    // Chosen again while open: brought to the front only.
    check.settings().executablePath = PROBE_1001;
    box->ShowModeless();
    EXPECT_EQ(Text(box->form().Version), "v1.0.3.0");
    EXPECT_EQ(versionReads, 1);

    box->close();
    EXPECT_FALSE(box->isVisible());
    box->ShowModeless();
    EXPECT_EQ(Text(box->form().Version), "v1.0.0.1");
    EXPECT_EQ(versionReads, 2);

    box->hide();
    check.settings().executablePath = PROBE_UNVERSIONED;
    box->ShowModeless();
    // A probe with no version block leaves only the prefix, "v".
    EXPECT_EQ(Text(box->form().Version), "v");
}

// Image1 and Website both open the home page, the site label opens the program's page and the two
// e-mail labels open mailto addresses; no box is shown for any of them.
TEST_F(AboutWindowTest, LinksOpenTheirAddresses) {
    const auto box = Make(about::kPlotwickAbout);
    Ui::TFormAbout& f = box->form();
    box->ShowModeless();
    for (QWidget* link :
         {static_cast<QWidget*>(f.Image1), static_cast<QWidget*>(f.Website),
          static_cast<QWidget*>(f.SWWebsite), static_cast<QWidget*>(f.EmailSoftware),
          static_cast<QWidget*>(f.InfoEmail)}) {
        Click(link);
    }
    EXPECT_EQ(seams.shell.opened, (std::vector<std::string>{
                                      "http://www.velnor.test/",
                                      "http://www.velnor.test/",
                                      "http://www.velnor.test/files/software/Plotwick/",
                                      "mailto:support@velnor.test",
                                      "mailto:info@velnor.test",
                                  }));
    EXPECT_TRUE(seams.boxes.shown.empty());
}

// The server returns the own version with a trailing CR LF, which is trimmed, so the check shows
// one no-update message; the About box stays open after it.
TEST_F(AboutWindowTest, TheButtonRunsTheUpdateCheckAndTheBoxStaysOpen) {
    const auto box = Make(about::kPlotwickAbout);
    box->ShowModeless();
    server.reply("/files/software/Plotwick/download/latestversion.txt", 200, "1.0.3.0\r\n");
    Click(box->form().ButtonCheckForUpdates);
    EXPECT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(seams.boxes.texts(ui::testing::BoxKind::Message),
              std::vector<rtl::AnsiString>{
                  "No updates are available at this time.\nThis version: 1.0.3.0, "
                  "Latest version: 1.0.3.0"});
    EXPECT_TRUE(box->isVisible());
}

}  // namespace
