// The FTP upload against a real FTP server on the loopback interface, and the FTP settings taken
// from the panel's controls.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "controls.h"
#include "graph_fixture.h"

namespace graph_test {
namespace {

// Given both to the server script and to the panel; the blank in the password means it must pass
// as one argument.
constexpr const char* kUser = "geiger";
constexpr const char* kPassword = "s3cret pass";

// An FTP server for one user with full rights on the given root; failed logins answer at once.
constexpr const char* kServerScript = R"(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
users = DummyAuthorizer()
users.add_user(sys.argv[3], sys.argv[4], sys.argv[2], perm='elradfmw')
FTPHandler.authorizer = users
FTPHandler.auth_failed_timeout = 0
FTPServer(('127.0.0.1', int(sys.argv[1])), FTPHandler).serve_forever()
)";

// Binary read, so an uploaded file and a saved one compare byte for byte.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts plain and hidden files, used to check that the upload left nothing in the temporary
// folder.
int FilesIn(const std::string& folder) {
    return static_cast<int>(QDir(QString::fromStdString(folder))
                                .entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden)
                                .size());
}

// A python interpreter that has pyftpdlib, or nothing.
std::optional<std::string> PythonWithFtpServer() {
    // Tries python3 from the PATH, then the fixed path; an interpreter counts only if importing
    // pyftpdlib exits normally with code 0 within 20 seconds.
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        QProcess probe;
        probe.start(python, {"-c", "import pyftpdlib"});
        if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            return python;
        }
    }
    return std::nullopt;
}

// A loopback port nobody listens on at the moment.
int FreePort() {
    // Binding to port 0 lets the system choose a free port, and getsockname reads it back; the
    // socket is closed so the server can bind that port, and 0 means a step failed.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

bool PortAnswers(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A connect that succeeds means something listens on the port.
    const bool answers = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return answers;
}

// The window with the user's temporary folder moved to a folder of the test's own.
class FtpTest : public GraphTest {
  protected:
    // The upload's temporary file is made under TMPDIR, so pointing TMPDIR at the test's folder
    // lets FilesIn see whether it was removed.
    FtpTest() { environment_.set("TMPDIR", TempFolder()); }
    // The window goes in the destructor body, before temp_ and environment_ are destroyed.
    ~FtpTest() override { window.reset(); }

  public:
    std::string TempFolder() const { return temp_.path().string(); }
    void SetTempFolder(const std::string& folder) { environment_.set("TMPDIR", folder); }
    std::string Status() { return Text(Form().FTPStatusLbl); }
    // The panel is disabled in this build, so its button takes no click: run its handler.
    void SendNow() { window->FTPSendNowClick(); }

  private:
    scratch::Folder temp_{"velnor-ftp-temp"};
    scratch::Environment environment_;
};

// The same, with an FTP server whose user may write to the folder "site" of its root.
class FtpServerTest : public FtpTest {
  protected:
    // Skips when no interpreter has pyftpdlib; otherwise it starts the server and polls every 50
    // ms, for up to 20 seconds while the process runs, until the port answers, and reports the
    // server's stderr if it never does.
    void SetUp() override {
        const std::optional<std::string> python = PythonWithFtpServer();
        if (!python) GTEST_SKIP() << "python3 with pyftpdlib is not available";
        ASSERT_TRUE(std::filesystem::create_directory(root_.path() / "site"));
        port_ = FreePort();
        ASSERT_NE(port_, 0);
        server_.start(QString::fromStdString(*python),
                      {"-c", kServerScript, QString::number(port_),
                       QString::fromStdString(root_.path().string()), kUser, kPassword});
        ASSERT_TRUE(server_.waitForStarted(10000));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!PortAnswers(port_) && std::chrono::steady_clock::now() < deadline &&
               server_.state() == QProcess::Running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(PortAnswers(port_)) << server_.readAllStandardError().toStdString();
    }
    void TearDown() override {
        // Kills the server only if it is still running, waiting up to 5 seconds for it to end.
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

  public:
    // The host is given as address:port, the form the panel's host field takes here.
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Remote(const std::string& name) const {
        return (root_.path() / "site" / name).string();
    }
    std::string Local(const char* name) const { return local_ / name; }
    // Fills the panel as a user would and lets the window take the settings.
    void Fill(const std::string& host, const std::string& password, const std::string& directory,
              const std::string& fileName) {
        Ui::TFormMain& f = Form();
        f.FTPHost->setAnsiText(host);
        f.FTPUsername->setAnsiText(kUser);
        f.FTPPassword->setAnsiText(password);
        f.FTPDirectory->setAnsiText(directory);
        f.FTPFilename->setAnsiText(fileName);
        // Copies the filled panel into the settings used by the upload.
        window->FTPEditSettings();
    }
    void GraphTwoReadings() {
        ConnectInUnit(2);
        Tick(30);
        Tick(60);
        // Set after the ticks, so the upload status is stamped 2:05:33 PM.
        seams.clock.setNow(March1At(14, 5, 33));
    }

    int port_ = 0;

  private:
    scratch::Folder root_{"velnor-ftp-root"};
    scratch::Folder local_{"velnor-ftp-local"};
    QProcess server_;
};

TEST_F(FtpServerTest, StoresTheDataFileAsASaveWouldWriteIt) {
    GraphTwoReadings();
    Fill(Host(), kPassword, "site", "readings.csv");
    // The file type's item index plus one is the SaveChartAs format: index 2 gives format 3, the
    // data file.
    Form().FTPFiletype->setItemIndex(2);
    SendNow();

    EXPECT_EQ(Status(), "3/1/2024 2:05:33 PM: Upload success!");
    ASSERT_TRUE(window->SaveChartAs(Local("saved.csv"), 3));
    const std::string stored = ReadAll(Remote("readings.csv"));
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored, ReadAll(Local("saved.csv")));
    // The temporary copy is removed after the upload.
    EXPECT_EQ(FilesIn(TempFolder()), 0);
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_F(FtpServerTest, DefaultSettingsStoreABitmapUnderTheJpegName) {
    GraphTwoReadings();
    // Default index 1 gives format 2, a bitmap, which is stored under the default .jpg name; "BM"
    // checks its first bytes.
    ASSERT_EQ(Form().FTPFiletype->itemIndex(), 1);
    ASSERT_EQ(window->settingsRecord().ftpFilename, "radiation.jpg");
    Fill(Host(), kPassword, "site", "radiation.jpg");
    SendNow();

    EXPECT_EQ(Status(), "3/1/2024 2:05:33 PM: Upload success!");
    ASSERT_TRUE(window->SaveChartAs(Local("saved.bmp"), 2));
    const std::string stored = ReadAll(Remote("radiation.jpg"));
    EXPECT_EQ(stored.substr(0, 2), "BM");
    EXPECT_EQ(stored, ReadAll(Local("saved.bmp")));
    EXPECT_EQ(FilesIn(TempFolder()), 0);
}

struct RefusedUpload {
    const char* name;
    bool refusedPort;
    const char* password;
    const char* directory;
    const char* status;
};

// Prints the case by its name in failure messages.
void PrintTo(const RefusedUpload& c, std::ostream* out) {
    *out << c.name;
}

class FtpRefusedTest : public FtpServerTest, public ::testing::WithParamInterface<RefusedUpload> {};

TEST_P(FtpRefusedTest, ShowsWhyAndLeavesNoFileBehind) {
    const RefusedUpload& c = GetParam();
    GraphTwoReadings();
    // A port freed just before has no server, so the connection is refused.
    const std::string host = c.refusedPort ? "127.0.0.1:" + std::to_string(FreePort()) : Host();
    Fill(host, c.password, c.directory, "radiation.jpg");
    SendNow();

    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(FilesIn(TempFolder()), 0);
    EXPECT_FALSE(std::filesystem::exists(Remote("radiation.jpg")));
    EXPECT_TRUE(seams.boxes.shown.empty());
}

// Each case's name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(
    Failures, FtpRefusedTest,
    ::testing::Values(RefusedUpload{"WrongPassword", false, "guess", "site", "LOGIN FAILURE"},
                      RefusedUpload{"NoServerOnThePort", true, kPassword, "site",
                                    "UNABLE TO CONNECT!"},
                      RefusedUpload{"MissingDirectory", false, kPassword, "nowhere",
                                    "Error switching directories!"}),
    [](const ::testing::TestParamInfo<RefusedUpload>& info) { return info.param.name; });

TEST_F(FtpServerTest, NoFileTypeSavesNothingAndSendsNothing) {
    GraphTwoReadings();
    Fill(Host(), kPassword, "site", "radiation.jpg");
    // Index -1 gives format 0: the save fails with its box, and nothing is uploaded.
    Form().FTPFiletype->setItemIndex(-1);
    SendNow();

    EXPECT_EQ(Status(), "Error saving file locally!");
    EXPECT_EQ(seams.boxes.shown.size(), 1u);
    EXPECT_EQ(Boxes(), Texts{"SaveChartAs: Unknown format 0"});
    EXPECT_EQ(FilesIn(TempFolder()), 0);
    EXPECT_FALSE(std::filesystem::exists(Remote("radiation.jpg")));
}

TEST_F(FtpServerTest, ALaterAttemptReplacesTheStatus) {
    GraphTwoReadings();
    Fill(Host(), "guess", "site", "radiation.jpg");
    SendNow();
    ASSERT_EQ(Status(), "LOGIN FAILURE");
    Fill(Host(), kPassword, "site", "radiation.jpg");
    // With an interval of 0 the timer fires on the next event loop pass; the loop runs until the
    // status changes or 20 seconds pass, and the timer is then stopped.
    QTimer& timer = window->timerFTP();
    timer.setInterval(0);
    timer.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Status() == "LOGIN FAILURE" && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    timer.stop();

    EXPECT_EQ(Status(), "3/1/2024 2:05:33 PM: Upload success!");
    EXPECT_TRUE(std::filesystem::exists(Remote("radiation.jpg")));
}

TEST_F(FtpTest, ATemporaryFolderThatCannotBeUsedStopsTheAttempt) {
    Start();
    const std::string missing = TempFolder() + "/gone";
    // A 260-letter name under a folder that does not exist fails while making the temporary path;
    // the missing folder alone fails while making the temporary name.
    SetTempFolder(missing + "/" + std::string(260, 'x'));
    SendNow();
    EXPECT_EQ(Status(), "ERROR GETTING TEMP FILE PATH!");

    SetTempFolder(missing);
    SendNow();
    EXPECT_EQ(Status(), "ERROR GETTING TEMP FILE NAME!");
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_F(FtpTest, EditSettingsCopiesThePanelAsItStands) {
    Start();
    plotwick::TFormMain::_Options& options = window->settingsRecord();
    Ui::TFormMain& f = Form();
    f.FTPHost->setAnsiText(" ftp.example.org:2121 ");
    f.FTPUsername->setAnsiText("me");
    f.FTPPassword->setAnsiText("p\xB5ss");
    f.FTPDirectory->setAnsiText("");
    f.FTPFilename->setAnsiText("now.bmp");
    f.FTPInterval->setAnsiText("3");
    f.FTPFiletype->setItemIndex(-1);
    // Checking the enabled box takes the whole panel as it stands, including the host's blanks and
    // the empty directory.
    f.FTPEnabled->setChecked(true);

    EXPECT_EQ(options.ftpHost, " ftp.example.org:2121 ");
    EXPECT_EQ(options.ftpUsername, "me");
    EXPECT_EQ(options.ftpPassword, "p\xB5ss");
    EXPECT_EQ(options.ftpDirectory, "");
    EXPECT_EQ(options.ftpFilename, "now.bmp");
    EXPECT_TRUE(options.ftpEnabled);
    EXPECT_EQ(options.ftpFiletype, -1);
    // An interval of 3 is stored as 10, the timer holds 600000 ms, ten minutes, and it is not
    // started.
    EXPECT_EQ(options.ftpInterval, 10);
    EXPECT_FALSE(window->timerFTP().isActive());
    EXPECT_EQ(window->timerFTP().interval(), 600000);
    EXPECT_EQ(Status(), "");
}

TEST_F(FtpTest, LeavingAnEditOrChoosingATypeTakesTheSettings) {
    Start();
    plotwick::TFormMain::_Options& options = window->settingsRecord();
    // Typing alone does not copy the field into the settings; leaving the edit does.
    Form().FTPDirectory->setAnsiText("pub");
    ASSERT_EQ(options.ftpDirectory, "");
    emit Form().FTPDirectory->exited();
    EXPECT_EQ(options.ftpDirectory, "pub");

    // A typed text with no item chosen is stored as type -1.
    Form().FTPFiletype->setText("Data");
    emit Form().FTPFiletype->changed();
    EXPECT_EQ(options.ftpFiletype, -1);
}

}  // namespace
}  // namespace graph_test
