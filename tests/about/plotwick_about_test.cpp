// Plotwick's About box and update check, reached from its Help menu and its panel button.
#include <QAction>
#include <QPushButton>

#include "form_main.h"
#include "program_fixture.h"
#include "ui_form_main.h"

namespace {

using PlotwickAbout = about_test::ProgramTest<plotwick::TFormMain>;

const char kNoUpdate[] =
    "No updates are available at this time.\nThis version: 1.0.3.0, Latest version: 1.0.3.0";

// The window makes its single About box when it is built, hidden and as a window of its own.
TEST_F(PlotwickAbout, TheBoxIsMadeHiddenWithTheWindow) {
    EXPECT_EQ(AboutBoxCount(), 1);
    EXPECT_FALSE(Box().isVisible());
    EXPECT_TRUE(Box().isWindow());
    EXPECT_EQ(ui::fromQString(Box().form().Label3->text()), "Plotwick");
}

// While open, choosing About again neither makes a new box nor rereads the version, though its
// source changed; after closing, it reads again, and the unversioned probe gives "v". The main
// window stays enabled throughout.
TEST_F(PlotwickAbout, AboutShowsTheOneBoxWithTheProgramsVersion) {
    window->form().About1->trigger();
    EXPECT_TRUE(Box().isVisible());
    EXPECT_EQ(Box().windowTitle(), "FormAbout");
    EXPECT_EQ(VersionLabel(), "v1.0.3.0");

    // Chosen again while open: the same box, its label not read again.
    window->updateCheck().settings().executablePath = PROBE_UNVERSIONED;
    window->form().About1->trigger();
    EXPECT_EQ(AboutBoxCount(), 1);
    EXPECT_EQ(VersionLabel(), "v1.0.3.0");

    Box().close();
    window->form().About1->trigger();
    EXPECT_TRUE(Box().isVisible());
    EXPECT_EQ(VersionLabel(), "v");
    EXPECT_TRUE(window->isEnabled());
}

// The Help menu item, Button6 on the panel and the box's button each send one request and show one
// no-update message.
TEST_F(PlotwickAbout, EveryPlaceOfTheCheckAsksTheServer) {
    server.reply("/files/software/Plotwick/download/latestversion.txt", 200, "1.0.3.0\r\n");
    window->form().CheckForUpdates1->trigger();
    window->form().Button6->click();
    window->form().About1->trigger();
    Box().form().ButtonCheckForUpdates->click();
    EXPECT_EQ(server.requests.size(), 3u);
    EXPECT_EQ(seams.boxes.texts(ui::testing::BoxKind::Message),
              (std::vector<rtl::AnsiString>{kNoUpdate, kNoUpdate, kNoUpdate}));
    EXPECT_TRUE(Box().isVisible());
}

TEST_F(PlotwickAbout, QuittingWhileTheCheckWaitsEndsItWithoutABox) {
    ExpectQuittingEndsTheCheckSilently("/files/software/Plotwick/download/latestversion.txt");
}

}  // namespace
