// Dialwick's About box and update check, reached from its Help menu.
#include <QAction>
#include <QPushButton>

#include "meter_window.h"
#include "program_fixture.h"
#include "ui_meter_window.h"

namespace {

using DialwickAbout = about_test::ProgramTest<dialwick::TFormMain>;

TEST_F(DialwickAbout, AboutShowsTheMetersBox) {
    EXPECT_FALSE(Box().isVisible());
    window->form().About1->trigger();
    EXPECT_TRUE(Box().isVisible());
    EXPECT_EQ(AboutBoxCount(), 1);
    EXPECT_EQ(VersionLabel(), "v1.0.1.0");
    EXPECT_EQ(ui::fromQString(Box().form().Label3->text()), "Dialwick");
    EXPECT_EQ(ui::fromQString(Box().form().SWWebsite->text()),
              "http://www.velnor.test/files/software/Dialwick/");
}

TEST_F(DialwickAbout, CheckForUpdatesOffersTheMetersDownloadPage) {
    server.reply("/files/software/Dialwick/download/latestversion.txt", 200, "1.0.2\n");
    seams.boxes.answers = {true};
    window->form().CheckForUpdates1->trigger();
    EXPECT_EQ(seams.boxes.texts(ui::testing::BoxKind::Confirm),
              std::vector<rtl::AnsiString>{
                  "An update is available:\nThis version: 1.0.1.0, Latest version: 1.0.2\n"
                  "Would you like to visit the update website?"});
    EXPECT_EQ(seams.shell.opened, std::vector<std::string>{"http://" + server.hostAndPort() +
                                                           "/files/software/Dialwick/"});
}

// No reply is scripted for the path, so the request fails and the only box is the failure message.
TEST_F(DialwickAbout, TheBoxsButtonRunsTheMetersCheck) {
    window->form().About1->trigger();
    Box().form().ButtonCheckForUpdates->click();
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0],
              "GET /files/software/Dialwick/download/latestversion.txt HTTP/1.1");
    EXPECT_EQ(seams.boxes.texts(ui::testing::BoxKind::Message),
              std::vector<rtl::AnsiString>{"Failed to connect to version server!"});
}

// Quits by Exit and by closing the window while the server stays silent; neither may show a box.
TEST_F(DialwickAbout, QuittingWhileTheCheckWaitsEndsItWithoutABox) {
    ExpectQuittingEndsTheCheckSilently("/files/software/Dialwick/download/latestversion.txt");
}

}  // namespace
