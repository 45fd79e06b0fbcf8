// The graph as a picture: JPEG and bitmap files through the image dialog, the print preview and
// the clipboard.

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>

#include "../chart/page_check.h"
#include "chart.h"
#include "graph_fixture.h"
#include "print_margins.h"
#include "replace_file_testing.h"
#include "text.h"

namespace graph_test {
namespace {

using ui::testing::BoxKind;

// The box text shown for every failed image save. All of the failure cases compare against it.
constexpr const char* kSaveFailed = "Error: The file could not be saved.";

// Returns empty bytes when the file cannot be opened, so a missing file differs from any expected
// content.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The markers of the JPEG segments up to the first scan.
std::vector<int> MarkersBeforeScan(const QByteArray& file) {
    // Starts at offset 2, past the start-of-image marker FFD8, and walks one segment at a time.
    // Each marker is followed by a two-byte big-endian length that counts itself, so a segment at
    // 2 with length 0x0010 leads to the next marker at 20. The walk ends at the start-of-scan
    // marker FFDA, at a byte other than FF, or when fewer than four bytes remain.
    std::vector<int> markers;
    qsizetype at = 2;
    while (at + 4 <= file.size() && static_cast<unsigned char>(file[at]) == 0xFF) {
        const int marker = 0xFF00 | static_cast<unsigned char>(file[at + 1]);
        markers.push_back(marker);
        if (marker == 0xFFDA) break;
        at += 2 + (static_cast<unsigned char>(file[at + 2]) << 8 |
                   static_cast<unsigned char>(file[at + 3]));
    }
    return markers;
}

// The first entry of the first quantisation table: the luminance DC step.
int FirstQuantisationStep(const QByteArray& file) {
    // After the FFDB marker come two bytes of length and one byte of precision and table id, so
    // the first entry is at offset +5. Returns -1 when there is no table or the file ends first.
    const qsizetype at = file.indexOf(QByteArray("\xFF\xDB", 2));
    if (at < 0 || at + 5 >= file.size()) return -1;
    return static_cast<unsigned char>(file[at + 5]);
}

// Each test gets its own scratch folder, with a tmp folder inside it set as TMPDIR. This makes any
// temporary file a save leaves behind visible to TempFiles.
class PictureTest : public GraphTest {
  public:
    PictureTest() : tempDir_(QString::fromStdString(files_ / "tmp")) {
        QDir().mkpath(tempDir_);
        UseTempDir(tempDir_);
    }

    // The full path of a name inside the scratch folder. An empty name gives the folder itself
    // with a trailing slash, which the failure cases use to save onto a folder.
    QString Target(const QString& name) const {
        return QString::fromStdString(files_.path().string()) + "/" + name;
    }
    std::string TargetText(const QString& name) const { return Target(name).toStdString(); }
    void UseTempDir(const QString& path) { environment_.set("TMPDIR", path.toStdString()); }
    // Hidden and system entries are included, so no leftover temporary file is missed.
    QStringList TempFiles() const {
        return QDir(tempDir_).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    // Queues the dialog's answer, a path and a 1-based filter index (1 for JPEG, 2 for bitmap, in
    // the dialog's filter order), then runs the save command.
    void SaveImage(const QString& name, int filterIndex) {
        seams.dialogs.choose(TargetText(name), filterIndex);
        window->SaveAsImage1Click();
    }
    /// Runs the print command (or `print`); `inspect` runs while the preview is open, which is
    /// then closed. False when no preview opened.
    bool PrintWhilePreviewOpen(const std::function<void()>& inspect,
                               std::function<void()> print = {}) {
        bool previewSeen = false;
        // A zero-delay timer fires only once the preview's modal loop is running, because the
        // print call does not return while the preview is open.
        QTimer::singleShot(0, [&] {
            auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Any other modal widget, or none, leaves previewSeen false and calls nothing.
            if (!preview || !preview->inherits("QPrintPreviewDialog")) return;
            previewSeen = true;
            inspect();
            // Rejecting closes the preview, which lets the print call return.
            preview->reject();
        });
        if (print) {
            print();
        } else {
            window->Print1Click();
        }
        return previewSeen;
    }
    chart::Chart& Chart() { return *Form().Chart1; }

  private:
    // Declared before tempDir_, so it already exists when the constructor builds tempDir_ from it.
    scratch::Folder files_{"velnor-pictures"};
    scratch::Environment environment_;
    QString tempDir_;
};

TEST_F(PictureTest, ImageDialogStartsEmptyOnJpegAndKeepsTheLastConfirmedFilter) {
    Start();
    seams.dialogs.cancel();
    window->SaveAsImage1Click();
    SaveImage("first.bmp", 2);
    seams.dialogs.cancel();
    window->SaveAsImage1Click();
    SaveImage("second.jpg", 1);
    seams.dialogs.cancel();
    window->SaveAsImage1Click();

    // Five dialogs open: cancel, save a bitmap, cancel, save a JPEG, cancel.
    const auto& opened = seams.dialogs.opened;
    ASSERT_EQ(opened.size(), 5u);
    for (const ui::FileDialogOptions& dialog : opened) {
        EXPECT_EQ(dialog.title, "Save Graph Image");
        EXPECT_EQ(dialog.filter, "JPEG Image (*.jpg)|*.jpg|Bitmap Image (*.bmp)|*.bmp");
        EXPECT_EQ(dialog.defaultExt, "jpg");
        EXPECT_EQ(dialog.fileName, "");
    }
    const std::vector<int> filters = {opened[0].filterIndex, opened[1].filterIndex,
                                      opened[2].filterIndex, opened[3].filterIndex,
                                      opened[4].filterIndex};
    // Each dialog opens on the last confirmed filter and a cancel changes nothing: 1 at first, 2
    // after the bitmap, and 1 again after the JPEG.
    EXPECT_EQ(filters, (std::vector<int>{1, 1, 2, 2, 1}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PictureTest, JpegFilterWritesAProgressiveQualityNinetyPictureOfTheChart) {
    Start();
    SaveImage("graph.jpg", 1);

    EXPECT_TRUE(Boxes().empty());
    const QByteArray file = ReadBytes(Target("graph.jpg"));
    ASSERT_TRUE(file.startsWith(QByteArray("\xFF\xD8", 2)));
    const std::vector<int> markers = MarkersBeforeScan(file);
    // FFC2 is the progressive start-of-frame marker and FFC0 the baseline one. The file must have
    // the first and not the second.
    EXPECT_NE(std::find(markers.begin(), markers.end(), 0xFFC2), markers.end());
    EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xFFC0), markers.end());
    // The standard luminance table starts at 16: quality 90 scales it to 3, the default 75 to 8.
    EXPECT_EQ(FirstQuantisationStep(file), 3);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(file, "JPG"));
    EXPECT_EQ(picture.size(), QSize(800, 470));
    EXPECT_FALSE(picture.isGrayscale());
    // Nothing the JPEG save puts in the temporary folder may be left there.
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(", ").toStdString();
}

TEST_F(PictureTest, BitmapFilterWritesABitmapWhateverTheNameSays) {
    Start();
    // Filter 2 with a .jpg name shows that the chosen filter decides the format, not the
    // extension.
    SaveImage("graph.jpg", 2);

    EXPECT_TRUE(Boxes().empty());
    const QByteArray file = ReadBytes(Target("graph.jpg"));
    // "BM" is the signature at the start of a bitmap file.
    ASSERT_TRUE(file.startsWith("BM"));
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(file, "BMP"));
    EXPECT_EQ(picture.size(), QSize(800, 470));
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(PictureTest, FailedSavesShowTheErrorAndLeaveNoTemporaryFile) {
    struct Case {
        const char* what;
        QString name;
        int filter;
    };
    // An empty name makes Target give the scratch folder itself, so these saves aim at a folder.
    const Case cases[] = {
        {"JPEG into a missing folder", "missing/graph.jpg", 1},
        {"bitmap into a missing folder", "missing/graph.bmp", 2},
        {"JPEG onto a folder", "", 1},
        {"bitmap onto a folder", "", 2},
    };
    Start();
    for (const Case& c : cases) {
        seams.boxes.shown.clear();
        SaveImage(c.name, c.filter);
        EXPECT_EQ(Boxes(), Texts{kSaveFailed}) << c.what;
        EXPECT_TRUE(TempFiles().isEmpty()) << c.what;
    }
    // The failed saves into "missing" must not create that folder.
    EXPECT_FALSE(QFile::exists(Target("missing")));
}

TEST_F(PictureTest, WithoutATemporaryFolderOnlyTheJpegFails) {
    Start();
    // Points TMPDIR at a folder that does not exist. The JPEG save needs it and fails; the bitmap
    // save does not use it.
    UseTempDir(Target("no-such-folder"));
    SaveImage("graph.jpg", 1);
    EXPECT_EQ(Boxes(), Texts{kSaveFailed});
    EXPECT_FALSE(QFile::exists(Target("graph.jpg")));

    seams.boxes.shown.clear();
    SaveImage("graph.bmp", 2);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(ReadBytes(Target("graph.bmp")).startsWith("BM"));
}

// Images are saved as data files are: anything but a regular file in the name's place is
// refused at once without opening it, a save that fails keeps the old picture whole, and a
// picture replaces the old one as a new file.
TEST_F(PictureTest, ImagesReplaceOnlyRegularFilesAndAFailedSaveKeepsTheOldOne) {
    Start();
    // A named pipe stands in the target's place. lstat afterwards reads the entry itself and shows
    // that it is still a pipe.
    ASSERT_EQ(::mkfifo(TargetText("pipe.jpg").c_str(), 0600), 0);
    for (const int filter : {1, 2}) {
        seams.boxes.shown.clear();
        SaveImage("pipe.jpg", filter);
        EXPECT_EQ(Boxes(), Texts{kSaveFailed}) << filter;
        struct stat info {};
        ASSERT_EQ(::lstat(TargetText("pipe.jpg").c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }

    const QByteArray old("an older picture");
    {
        QFile file(Target("graph.img"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    for (const int filter : {1, 2}) {
        for (const int error : {ENOSPC, EDQUOT, EIO}) {
            seams.boxes.shown.clear();
            // Makes the write fail with this error just after the temporary file is created.
            // Resetting to 0 afterwards lets later saves succeed.
            os::testing::SetFailingStep(os::testing::WriteStep::TempCreated, error);
            SaveImage("graph.img", filter);
            os::testing::SetFailingStep(os::testing::WriteStep::TempCreated, 0);
            EXPECT_EQ(Boxes(), Texts{kSaveFailed}) << filter << " " << error;
            // The old bytes are intact after every failed save, for both formats and all three
            // errors.
            EXPECT_EQ(ReadBytes(Target("graph.img")), old) << filter << " " << error;
        }
    }
    const QStringList kept{"graph.img", "pipe.jpg"};
    // Only the two files that were put there remain in the folder; no temporary file is left
    // beside the target.
    EXPECT_EQ(QDir(Target("")).entryList(QDir::Files | QDir::Hidden | QDir::System), kept);
    EXPECT_TRUE(TempFiles().isEmpty());

    for (const int filter : {1, 2}) {
        struct stat before {};
        ASSERT_EQ(::stat(TargetText("graph.img").c_str(), &before), 0);
        seams.boxes.shown.clear();
        SaveImage("graph.img", filter);
        EXPECT_TRUE(Boxes().empty());
        struct stat after {};
        ASSERT_EQ(::stat(TargetText("graph.img").c_str(), &after), 0);
        // A different inode shows the new picture replaced the old file as a new file rather than
        // being written into it.
        EXPECT_NE(after.st_ino, before.st_ino);
        QImage picture;
        EXPECT_TRUE(
            picture.loadFromData(ReadBytes(Target("graph.img")), filter == 1 ? "JPG" : "BMP"));
        EXPECT_EQ(picture.size(), QSize(800, 470));
    }
    EXPECT_EQ(QDir(Target("")).entryList(QDir::Files | QDir::Hidden | QDir::System), kept);
}

// In a folder that refuses new files a picture is written in place, and without room for the
// larger picture the save fails before a byte of the old one changes.
TEST_F(PictureTest, AnInPlaceSaveWithoutRoomKeepsTheOldPicture) {
    Start();
    const QByteArray old("an older picture");
    {
        QFile file(Target("graph.img"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    // This FailingStep lasts for the whole loop, so no file can be created beside the target and
    // every save falls back to writing in place.
    const os::testing::FailingStep noFileBeside(os::testing::WriteStep::TempCreated, EACCES);
    for (const int filter : {1, 2}) {
        seams.boxes.shown.clear();
        {
            // Scoped to a single save: reserving room for the larger picture fails with ENOSPC.
            const os::testing::FailingStep noRoom(os::testing::WriteStep::Reserved, ENOSPC);
            SaveImage("graph.img", filter);
        }
        EXPECT_EQ(Boxes(), Texts{kSaveFailed}) << filter;
        // The failed reservation leaves every byte of the old picture as it was.
        EXPECT_EQ(ReadBytes(Target("graph.img")), old) << filter;
    }
    EXPECT_EQ(QDir(Target("")).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"graph.img"});
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(PictureTest, EmptyGraphIsExportedWithoutTheOverlay) {
    Start();
    for (const int filter : {1, 2}) {
        const QString name = filter == 1 ? "empty.jpg" : "empty.bmp";
        SaveImage(name, filter);
        QImage picture;
        EXPECT_TRUE(picture.load(Target(name))) << filter;
        EXPECT_EQ(picture.size(), QSize(800, 470));
        // Exporting an empty graph draws no overlay texts.
        EXPECT_TRUE(window->overlayTexts().empty());
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PictureTest, ExportOfAGraphWithPointsDrawsTheOverlay) {
    // Two ticks put points on the graph, so the export draws the overlay.
    ConnectInUnit(1);
    Tick(30);
    Tick(40);
    SaveImage("graph.bmp", 2);
    EXPECT_FALSE(window->overlayTexts().empty());
    QImage picture;
    ASSERT_TRUE(picture.load(Target("graph.bmp")));
    // The overlay's date span sits in the chart's top left corner, on the white panel.
    bool inked = false;
    // Scans x 25 to 119 and y 15 to 29 for a pixel darker than grey 128, stopping at the first one
    // found.
    for (int y = 15; y < 30 && !inked; ++y) {
        for (int x = 25; x < 120 && !inked; ++x) inked = qGray(picture.pixel(x, y)) < 128;
    }
    EXPECT_TRUE(inked);
}

TEST_F(PictureTest, PrintPreviewOpensWithMarginsFromTheDesignAndProportionalOff) {
    Start();
    chart::Margins seen;
    bool proportional = true;
    // The chart's design margins. PrintMarginsFor turns these into 7, 9, 4, 9, as the truncation
    // test below shows.
    ASSERT_EQ(Chart().margins(), (chart::Margins{2, 2, 5, 2}));
    // Set to true beforehand, so the false read inside the preview shows that printing turned it
    // off.
    Chart().setPrintProportional(true);
    ASSERT_TRUE(PrintWhilePreviewOpen([&] {
        seen = Chart().printMargins();
        proportional = Chart().printProportional();
    }));
    EXPECT_EQ(seen, (chart::Margins{7, 9, 4, 9}));
    EXPECT_FALSE(proportional);

    // A change made in one preview does not carry over to the next use.
    Chart().setPrintMargins({20, 20, 20, 20});
    Chart().setPrintProportional(true);
    ASSERT_TRUE(PrintWhilePreviewOpen([&] { seen = Chart().printMargins(); }));
    EXPECT_EQ(seen, (chart::Margins{7, 9, 4, 9}));
    EXPECT_FALSE(Chart().printProportional());
    EXPECT_TRUE(Boxes().empty());
}

// "Print to File" from the preview, at the printer's own high resolution.
TEST_F(PictureTest, PrintedFileHoldsTheWholeChartAndTheOverlayInsideTheMargins) {
    ConnectInUnit(1);
    Tick(30);
    Tick(40);
    const QString pdf = Target("printed.pdf");
    int resolution = 0;
    QRectF page;
    ASSERT_TRUE(PrintWhilePreviewOpen([&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        QPrinter& printer = *dialog->printer();
        resolution = printer.resolution();
        // The page size in points, used below to scale the margin shares.
        page = printer.pageLayout().fullRect(QPageLayout::Point);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Prints from the preview widget into the PDF while the preview is still open.
        dialog->findChild<QPrintPreviewWidget*>()->print();
    }));
    // The printer keeps its high resolution of at least 300 dpi for the file.
    EXPECT_GE(resolution, 300);

    const QString text = page_check::PdfText(pdf);
    const QString unit = ui::toQString(Chart().leftAxisTitle());
    // The title, the axis titles, the series names and the overlay labels must all appear as text
    // in the PDF.
    for (const QString& shown : {QStringLiteral("Radiation vs. Time"), QStringLiteral("Time"), unit,
                                 QStringLiteral("Live Reading"), QStringLiteral("Average"),
                                 QStringLiteral("Date Span: "), QStringLiteral("Latest: ")}) {
        EXPECT_TRUE(text.contains(shown)) << shown.toStdString() << "\n" << text.toStdString();
    }
    // Left 7, top 9, right 4 and bottom 9 percent of the page.
    const QRectF area(page.width() * 0.07, page.height() * 0.09, page.width() * 0.89,
                      page.height() * 0.82);
    // The area above is 1 − 0.07 − 0.04 = 0.89 of the page width and 1 − 0.09 − 0.09 = 0.82 of its
    // height.
    const std::vector<page_check::Word> words = page_check::PdfWords(pdf);
    ASSERT_GT(words.size(), 10u);
    EXPECT_EQ(page_check::WordsOutside(words, area), std::vector<std::string>{});
    // Renders the page at 96 dpi; toPixels converts points, at 72 per inch, into pixels of that
    // render.
    const QImage view = page_check::PdfPage(pdf, 96);
    const QRect frame = page_check::PlotFrame(view);
    const double toPixels = 96.0 / 72;
    // The plot frame lies inside the margin area and covers more than three quarters of its width.
    EXPECT_TRUE(QRectF(area.topLeft() * toPixels, area.bottomRight() * toPixels).contains(frame));
    EXPECT_GT(frame.width(), 0.75 * area.width() * toPixels);
    // More than 90 % of the frame's columns hold a blue pixel, so the blue line runs across the
    // whole plot.
    EXPECT_GT(page_check::ColumnsWith(view, frame, QColor(0, 0, 255)), 0.9 * frame.width());

    // The overlay's first line above the plot, its statistics line at the chart's foot, below the
    // legend.
    const QRectF legend = page_check::BoxOf(words, "Reading");
    // Dividing by toPixels turns the frame back into points, so it can be compared with the word
    // boxes.
    EXPECT_LT(page_check::BoxOf(words, "Span:").bottom(), frame.top() / toPixels);
    EXPECT_GT(legend.top(), frame.bottom() / toPixels);
    EXPECT_GT(page_check::BoxOf(words, "Latest:").top(), legend.bottom());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PictureTest, PrintPreviewShowsBothSeries) {
    ConnectInUnit(1);
    Tick(30);
    Tick(40);
    QImage shown;
    ASSERT_TRUE(PrintWhilePreviewOpen([&] {
        QWidget* dialog = QApplication::activeModalWidget();
        // A fixed preview size lets fitInView show a page large enough to sample.
        dialog->resize(900, 1250);
        auto* preview = dialog->findChild<QPrintPreviewWidget*>();
        preview->fitInView();
        QApplication::processEvents();
        shown = preview->grab().toImage();
    }));
    ASSERT_FALSE(shown.isNull());
    // Both the blue and the green line cross more than half of the grab's columns.
    EXPECT_GT(page_check::ColumnsWith(shown, shown.rect(), QColor(0, 0, 255)), shown.width() / 2);
    EXPECT_GT(page_check::ColumnsWith(shown, shown.rect(), QColor(0, 128, 0)), shown.width() / 2);
}

// The first column of @p image that holds a pixel of @p colour; -1 when none does.
int FirstColumnWith(const QImage& image, const QColor& colour) {
    // Checks one column one pixel wide at a time and returns the first column with a hit.
    for (int x = 0; x < image.width(); ++x) {
        if (page_check::ColumnsWith(image, QRect(x, 0, 1, image.height()), colour) > 0) return x;
    }
    return -1;
}

// The preview's page set-up, run as the user does from the preview's tool bar: `edit` changes
// the open dialog, which is then accepted. False when no page set-up opened.
bool SetUpPage(QDialog& preview, const std::function<void(QDialog&)>& edit) {
    QAction* pageSetup = nullptr;
    // Finds the tool-bar action by its text; if several match, the last one wins.
    for (QAction* action : preview.findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Page setup")) pageSetup = action;
    }
    if (!pageSetup) return false;
    bool opened = false;
    // Runs once the page set-up dialog's modal loop starts. The check skips the preview itself,
    // should it still be the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == &preview) return;
        opened = dialog->inherits("QPageSetupDialog");
        if (opened) edit(*dialog);
        // Accepting applies the edited layout to the preview's printer.
        dialog->accept();
    });
    pageSetup->trigger();
    return opened;
}

QDoubleSpinBox* MarginBox(QDialog& pageSetup, const char* name) {
    // Switches the dialog to millimetres first, so a spin box value means millimetres, like the 40
    // set by the caller.
    auto* units = pageSetup.findChild<QComboBox*>(QStringLiteral("unitCombo"));
    if (units)
        units->setCurrentIndex(units->findData(QVariant::fromValue(QPageLayout::Millimeter)));
    // Null when no spin box has that object name.
    return pageSetup.findChild<QDoubleSpinBox*>(QLatin1String(name));
}

// Margins set in the preview's page set-up start from the computed print margins and move the
// chart in the preview and on paper; the next use of Print starts from the computed ones again.
TEST_F(PictureTest, MarginsSetInThePageSetUpHoldForThatPrintOnly) {
    ConnectInUnit(1);
    Tick(30);
    Tick(40);
    const QColor blue(0, 0, 255);
    const QString pdf = Target("printed.pdf");
    QRectF page;
    double offeredLeft = 0;
    int shownBefore = -1, shownAfter = -1, shownPageWidth = 0;
    chart::Margins kept;
    ASSERT_TRUE(PrintWhilePreviewOpen([&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        auto* preview = dialog->findChild<QPrintPreviewWidget*>();
        QPrinter& printer = *dialog->printer();
        page = printer.pageLayout().fullRect(QPageLayout::Millimeter);
        dialog->resize(900, 1250);
        preview->fitInView();
        QApplication::processEvents();
        const QImage before = preview->grab().toImage();
        shownBefore = FirstColumnWith(before, blue);
        // The page's width in the grab: the image width minus the first white column counted from
        // the right (on a mirrored copy) and from the left.
        shownPageWidth = FirstColumnWith(before.mirrored(true, false), Qt::white);
        shownPageWidth = before.width() - shownPageWidth - FirstColumnWith(before, Qt::white);

        ASSERT_TRUE(SetUpPage(*dialog, [&](QDialog& pageSetup) {
            QDoubleSpinBox* left = MarginBox(pageSetup, "leftMargin");
            ASSERT_NE(left, nullptr);
            offeredLeft = left->value();
            // Sets the left margin to 40 mm.
            left->setValue(40);
        }));
        preview->fitInView();
        QApplication::processEvents();
        shownAfter = FirstColumnWith(preview->grab().toImage(), blue);
        // The chart's print margins after the page set-up, read while the preview is still open.
        kept = Chart().printMargins();

        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        preview->print();
    }));
    // The dialog offered 7 % of the page width as the left margin.
    EXPECT_NEAR(offeredLeft, page.width() * 0.07, 0.05);
    ASSERT_GT(shownBefore, 0);
    ASSERT_GT(shownPageWidth, 100);
    // The left margin grows by 40 mm less 7 % of the page; the plot's left edge moves by a little
    // less, as the chart narrows.
    EXPECT_GT(shownAfter - shownBefore, 0.8 * (40 / page.width() - 0.07) * shownPageWidth);
    // The 40 mm is stored as a whole share of the page width: on a page 210 mm wide, 4000 / 210 =
    // 19.05 rounds to 19.
    EXPECT_EQ(kept, (chart::Margins{qRound(4000 / page.width()), 9, 4, 9}));

    // Left 40 mm, top 9, right 4 and bottom 9 percent of the page.
    const double toPoints = 72 / 25.4;
    const QRectF area(40 * toPoints, page.height() * 0.09 * toPoints,
                      (page.width() * 0.96 - 40) * toPoints, page.height() * 0.82 * toPoints);
    const std::vector<page_check::Word> words = page_check::PdfWords(pdf);
    ASSERT_GT(words.size(), 10u);
    EXPECT_EQ(page_check::WordsOutside(words, area), std::vector<std::string>{});
    const QImage view = page_check::PdfPage(pdf, 96);
    const QRect frame = page_check::PlotFrame(view);
    // 40 mm at 96 dpi is about 151 pixels, so the plot starts right of the new margin.
    EXPECT_GT(frame.left(), 40 / 25.4 * 96);
    EXPECT_GT(frame.width(), 0.75 * area.width() * 96 / 72);

    double nextLeft = 0;
    // A second use of Print must start from the computed margins again.
    ASSERT_TRUE(PrintWhilePreviewOpen([&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        kept = Chart().printMargins();
        nextLeft = dialog->printer()->pageLayout().margins(QPageLayout::Millimeter).left();
    }));
    EXPECT_EQ(kept, (chart::Margins{7, 9, 4, 9}));
    EXPECT_NEAR(nextLeft, page.width() * 0.07, 0.05);
    EXPECT_TRUE(Boxes().empty());
}

// The print margins are shares of the page: turning the paper keeps them, until the user sets
// margins of their own.
TEST_F(PictureTest, PrintMarginsFollowTheOrientationOfThePaper) {
    Start();
    QMarginsF portrait, landscape;
    QRectF landscapePage;
    ASSERT_TRUE(PrintWhilePreviewOpen([&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        QPrinter& printer = *dialog->printer();
        portrait = printer.pageLayout().margins(QPageLayout::Millimeter);
        // Turns the page in the preview; the margins are then worked out again as shares of the
        // turned page.
        dialog->findChild<QPrintPreviewWidget*>()->setLandscapeOrientation();
        landscape = printer.pageLayout().margins(QPageLayout::Millimeter);
        landscapePage = printer.pageLayout().fullRect(QPageLayout::Millimeter);
    }));
    EXPECT_GT(landscapePage.width(), landscapePage.height());
    EXPECT_NEAR(landscape.left(), landscapePage.width() * 0.07, 0.05);
    EXPECT_NEAR(landscape.top(), landscapePage.height() * 0.09, 0.05);
    EXPECT_NEAR(landscape.right(), landscapePage.width() * 0.04, 0.05);
    EXPECT_NEAR(landscape.bottom(), landscapePage.height() * 0.09, 0.05);
    // The portrait left margin is 7 % of the portrait width, which is the landscape height.
    EXPECT_NEAR(portrait.left(), landscapePage.height() * 0.07, 0.05);
}

TEST_F(PictureTest, PrintMarginsTruncateTowardZero) {
    struct Case {
        int left, top, right, bottom;
        chart::Margins expected;
    };
    // Each margin falls as the design margin grows, and the result is cut toward zero. Left 10
    // therefore gives 0 and left 11 gives -1, and negative results are kept.
    const Case cases[] = {
        {2, 2, 5, 2, {7, 9, 4, 9}},         {0, 0, 0, 0, {9, 11, 9, 11}},
        {9, 11, 9, 11, {0, 0, 0, 0}},       {10, 12, 10, 12, {0, 0, 0, 0}},
        {11, 13, 11, 13, {-1, -1, -1, -1}}, {20, 20, 30, 2, {-10, -8, -20, 9}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plotwick::PrintMarginsFor({c.left, c.top, c.right, c.bottom}), c.expected)
            << c.left << " " << c.top << " " << c.right << " " << c.bottom;
    }
}

TEST_F(PictureTest, PrintPreviewUsesTheChartsCurrentMargins) {
    Start();
    // Design left 10 and right 11 give 0 and -1, the same as the matching rows of the table above.
    Chart().setMargins({10, 2, 11, 2});
    chart::Margins seen;
    ASSERT_TRUE(PrintWhilePreviewOpen([&] { seen = Chart().printMargins(); }));
    EXPECT_EQ(seen, (chart::Margins{0, 9, -1, 9}));
}

TEST_F(PictureTest, ClipboardGetsThePictureAndTheConfirmation) {
    Start();
    // Text is put on the clipboard first. It is gone after the copy, showing the image replaced
    // the clipboard's whole content.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    window->CopyToClipboard1Click();

    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(800, 470));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(Boxes(), Texts{"Graph has been copied to clipboard"});
    // Copying an empty graph draws no overlay.
    EXPECT_TRUE(window->overlayTexts().empty());
}

TEST_F(PictureTest, ButtonsRunTheCommands) {
    Start();
    Form().Button2->click();
    EXPECT_EQ(Boxes(), Texts{"Graph has been copied to clipboard"});
    seams.dialogs.choose(TargetText("button.bmp"), 2);
    Form().Button4->click();
    EXPECT_TRUE(QFile::exists(Target("button.bmp")));
    // Passes the print button's click as the print action, so the preview check runs while that
    // preview is open.
    EXPECT_TRUE(PrintWhilePreviewOpen([] {}, [&] { Form().Button1->click(); }));
}

}  // namespace
}  // namespace graph_test
