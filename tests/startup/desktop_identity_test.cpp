// Each program names itself to the desktop: its desktop file name, and a window icon from the
// icon theme or, where the theme has none, the one built into the program.

#include "desktop_identity.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QDir>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "form_main.h"
#include "meter_window.h"
#include "scratch.h"
#include "scripted.h"

namespace {

// One row per program: the identity passed to SetDesktopIdentity, the expected desktop file name,
// also used as the theme icon's name, and a factory building the real main window on scripted
// seams.
struct ProgramCase {
    const char* name;
    program::ProgramIdentity identity;
    const char* desktopFileName;
    std::function<std::unique_ptr<QWidget>(ui::testing::ScriptedSeams&)> makeWindow;
};

// Lets gtest print a parameter by its program name rather than raw bytes.
void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
}

const ProgramCase kCases[] = {
    {"Plotwick", program::kPlotwick, "plotwick",
     [](ui::testing::ScriptedSeams& seams) {
         return std::make_unique<plotwick::TFormMain>(seams.driver, seams.services());
     }},
    {"Dialwick", program::kDialwick, "dialwick",
     [](ui::testing::ScriptedSeams& seams) {
         return std::make_unique<dialwick::TFormMain>(seams.driver, seams.services());
     }},
};

// Pixels a user would see: not fully transparent.
int VisiblePixels(const QIcon& icon, int size) {
    // The pixmap may be smaller than asked, so the loops use the image's own size.
    const QImage image = icon.pixmap(size, size).toImage();
    int visible = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) visible += qAlpha(image.pixel(x, y)) > 0;
    return visible;
}

// An icon theme in a folder of the test's own, holding the named icon when asked to.
class IconThemeFolder {
  public:
    // Writes a minimal hicolor theme with one 48x48 apps folder; a red 48x48 PNG is added only
    // when a name is given, so the default constructor makes a theme without the icon.
    explicit IconThemeFolder(const QString& iconName = {}) {
        const QString theme = Icons() + "/hicolor";
        QDir().mkpath(theme + "/48x48/apps");
        QFile index(theme + "/index.theme");
        index.open(QIODevice::WriteOnly);
        index.write(
            "[Icon Theme]\nName=hicolor\nDirectories=48x48/apps\n\n"
            "[48x48/apps]\nSize=48\nType=Fixed\n");
        index.close();
        if (!iconName.isEmpty()) {
            QImage image(48, 48, QImage::Format_ARGB32);
            image.fill(Qt::red);
            image.save(theme + "/48x48/apps/" + iconName + ".png");
        }
        // The global search paths and theme name are saved before being replaced and put back by
        // the destructor, so later tests see the earlier theme.
        previousPaths_ = QIcon::themeSearchPaths();
        previousTheme_ = QIcon::themeName();
        QIcon::setThemeSearchPaths({Icons()});
        QIcon::setThemeName("hicolor");
    }
    ~IconThemeFolder() {
        QIcon::setThemeSearchPaths(previousPaths_);
        QIcon::setThemeName(previousTheme_);
    }
    // Copies are deleted so only one object restores the global theme settings.
    IconThemeFolder(const IconThemeFolder&) = delete;
    IconThemeFolder& operator=(const IconThemeFolder&) = delete;

  private:
    QString Icons() const { return QString::fromStdString(dir_ / "icons"); }

    scratch::Folder dir_{"velnor-icons"};
    QStringList previousPaths_;
    QString previousTheme_;
};

class DesktopIdentityTest : public ::testing::TestWithParam<ProgramCase> {
  protected:
    // Runs in the constructor so it comes before any test body makes a widget.
    DesktopIdentityTest() { ui::testing::application(); }
};

TEST_P(DesktopIdentityTest, WindowHasAnIconAndTheDesktopItsName) {
    program::SetDesktopIdentity(GetParam().identity);
    ui::testing::ScriptedSeams seams;
    const std::unique_ptr<QWidget> window = GetParam().makeWindow(seams);
    window->show();

    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), GetParam().desktopFileName);
    const QIcon icon = window->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // More than a quarter of the 32 by 32 pixels, that is over 256, must be visible.
    EXPECT_GT(VisiblePixels(icon, 32), 32 * 32 / 4);
}

TEST_P(DesktopIdentityTest, IconComesFromTheThemeThatHasIt) {
    const QString name = GetParam().desktopFileName;
    const IconThemeFolder theme(name);
    const QIcon icon = program::ProgramIcon(name);
    // The icon's theme name equals the program's name only when it came from the theme; the centre
    // pixel confirms the red image was loaded.
    EXPECT_EQ(icon.name(), name);
    EXPECT_EQ(icon.pixmap(48, 48).toImage().pixelColor(24, 24), QColor(Qt::red));
}

TEST_P(DesktopIdentityTest, IconIsBuiltInWhereTheThemeHasNone) {
    const QString name = GetParam().desktopFileName;
    const IconThemeFolder theme;
    const QIcon icon = program::ProgramIcon(name);
    ASSERT_FALSE(icon.isNull());
    // An empty name marks the built-in icon; at 48 pixels it needs over 576 visible pixels, a
    // quarter of 2304.
    EXPECT_EQ(icon.name(), "");
    for (const int size : {16, 48, 256}) {
        SCOPED_TRACE(size);
        EXPECT_GT(VisiblePixels(icon, size), size * size / 4);
    }
}

// Tests are named by program, such as
// Programs/DesktopIdentityTest.IconComesFromTheThemeThatHasIt/Plotwick.
INSTANTIATE_TEST_SUITE_P(Programs, DesktopIdentityTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
