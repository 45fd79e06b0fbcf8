// The update check against a real server on 127.0.0.1, through the real client, with the own
// version read from small programs that carry a version block (or none).
#include "update_check.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "loopback_server.h"
#include "scripted.h"

namespace {

using ui::testing::BoxKind;
using ui::testing::ShownBox;

// The path that a check made for Plotwick requests.
const char kLatestPath[] = "/files/software/Plotwick/download/latestversion.txt";
// The single message shown for every failure, a missing own version included.
const char kFailed[] = "Failed to connect to version server!";

struct ReadCase {
    const char* text;
    std::array<std::int32_t, 4> numbers;
};

// Each text maps to four signed numbers; for "1.2" the missing third and fourth parts repeat the
// 2, giving 1, 2, 2, 2. In " 2. +3.-4.5x" leading blanks and signs are read as part of a number
// and the final letter ends the last one.
TEST(ReadVersionNumbers, FollowsTheReadingRule) {
    const ReadCase cases[] = {
        {"1.0.3.0", {1, 0, 3, 0}},
        {"1.2", {1, 2, 2, 2}},        // a missing part repeats the last one read
        {"1.2.3.4.5", {1, 2, 3, 4}},  // parts beyond the fourth are ignored
        {"1.", {1, 0, 0, 0}},         // the cut after a final dot leaves nothing
        {"1..3", {1, 0, 3, 3}},       // an empty part reads 0
        {"", {0, 0, 0, 0}},
        {"v1.2.3.4", {0, 2, 3, 4}},  // the letter ends the first number at once
        {"1", {1, 1, 1, 1}},
        {" 2. +3.-4.5x", {2, 3, -4, 5}},
        {"<html><body>1.0</body></html>", {0, 0, 0, 0}},
        {"10.20.30.40", {10, 20, 30, 40}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(about::ReadVersionNumbers(c.text), c.numbers);
    }
}

struct CompareCase {
    const char* first;
    const char* second;
    int result;
};

TEST(CompareVersions, ComparesPartByPartAsSignedNumbers) {
    const CompareCase cases[] = {
        {"1.0.3.0", "1.0.3.0", 0},  {"1.1", "1.0.3.0", 1},      {"1.0", "1.0.0.1", -1},
        {"1.0.2.9", "1.0.3.0", -1}, {"2", "1.9.9.9", 1},        {"", "1.0.3.0", -1},
        {"v1.2", "1.0.3.0", -1},    {"1.0.10.0", "1.0.9.0", 1}, {"-1", "0", -1},
        {"1.2", "1.2.2.2", 0},
    };
    ui::testing::ScriptedBoxes boxes;
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        EXPECT_EQ(about::CompareVersions(c.first, c.second, boxes), c.result);
    }
}

// Bytes from 0x00 to 0x20 are cut at both ends only; inner blanks and tabs stay, and 0xA0 and 0x7F
// are kept as ordinary bytes.
TEST(TrimVersionText, RemovesControlCharactersAndBlanksAtBothEndsOnly) {
    EXPECT_EQ(about::TrimVersionText("1.0.3.0\r\n"), "1.0.3.0");
    EXPECT_EQ(about::TrimVersionText(std::string("\x00\t 1.1 \x1F\x20", 7)), "1.1");
    EXPECT_EQ(about::TrimVersionText(" 1 .\t2 "), "1 .\t2");
    EXPECT_EQ(about::TrimVersionText("\r\n\r\n"), "");
    EXPECT_EQ(about::TrimVersionText("\xA0"
                                     "1.0\x7F"),
              "\xA0"
              "1.0\x7F");
}

// The probes carry version blocks; a file without one, a missing file and an empty path all give
// an empty string.
TEST(GetOwnVersion, ReadsTheVersionBlockOfAFile) {
    EXPECT_EQ(about::GetOwnVersion(PROBE_1030), "1.0.3.0");
    EXPECT_EQ(about::GetOwnVersion(PROBE_1001), "1.0.0.1");
    EXPECT_EQ(about::GetOwnVersion(PROBE_UNVERSIONED), "");
    EXPECT_EQ(about::GetOwnVersion("/nonexistent/program"), "");
    EXPECT_EQ(about::GetOwnVersion(""), "");
}

TEST(UpdateAddresses, CarryTheProgramWord) {
    EXPECT_EQ(about::LatestVersionUrl("www.velnor.test", "Dialwick"),
              "http://www.velnor.test/files/software/Dialwick/download/latestversion.txt");
    EXPECT_EQ(about::SoftwarePageUrl("www.velnor.test", "Plotwick"),
              "http://www.velnor.test/files/software/Plotwick/");
    EXPECT_EQ(about::HomePageUrl("www.velnor.test"), "http://www.velnor.test/");
}

// server is held by pointer so that a case can replace it with a fresh one; limitMs bounds the
// whole request, as the dribbling case needs.
class UpdateCheckTest : public ::testing::Test {
  protected:
    UpdateCheckTest() {
        check.settings().server = server->hostAndPort();
        check.settings().executablePath = PROBE_1030;
        check.settings().timeoutMs = 300;
        check.settings().limitMs = 800;
    }

    // Scripts a 200 reply at kLatestPath, runs a check to its end and returns every box shown so
    // far.
    std::vector<ShownBox> Run(const std::string& body) {
        server->reply(kLatestPath, 200, body);
        check.CheckForUpdatesClick();
        return seams.boxes.shown;
    }

    ui::Application& app = ui::testing::application();  // before the server, which needs it
    ui::testing::ScriptedSeams seams;
    std::unique_ptr<http_testing::LoopbackServer> server =
        std::make_unique<http_testing::LoopbackServer>();
    about::UpdateCheck check{"Plotwick", seams.boxes, seams.shell};
};

// The message text of a check that finds no newer version.
ShownBox NoUpdate(const std::string& own, const std::string& latest) {
    return {BoxKind::Message, "No updates are available at this time.\nThis version: " + own +
                                  ", Latest version: " + latest};
}

// The confirm text of a check that finds a newer version.
ShownBox Offer(const std::string& own, const std::string& latest) {
    return {BoxKind::Confirm, "An update is available:\nThis version: " + own +
                                  ", Latest version: " + latest +
                                  "\nWould you like to visit the update website?"};
}

TEST_F(UpdateCheckTest, AsksTheServerForTheProgramsLatestVersionFile) {
    Run("1.0.3.0");
    ASSERT_EQ(server->requests.size(), 1u);
    EXPECT_EQ(server->requests[0],
              "GET /files/software/Plotwick/download/latestversion.txt HTTP/1.1");
}

// A check made for Dialwick asks Dialwick's path; no reply is scripted, yet the request still
// reaches the server.
TEST_F(UpdateCheckTest, TheMeterAsksForItsOwnFile) {
    about::UpdateCheck meter("Dialwick", seams.boxes, seams.shell);
    meter.settings().server = server->hostAndPort();
    meter.CheckForUpdatesClick();
    ASSERT_EQ(server->requests.size(), 1u);
    EXPECT_EQ(server->requests[0],
              "GET /files/software/Dialwick/download/latestversion.txt HTTP/1.1");
}

// The trailing CR LF is trimmed before the texts are compared and quoted.
TEST_F(UpdateCheckTest, AnEqualVersionAfterTrimmingIsNoUpdate) {
    EXPECT_EQ(Run("1.0.3.0\r\n"), std::vector{NoUpdate("1.0.3.0", "1.0.3.0")});
}

TEST_F(UpdateCheckTest, ALowerOrUnreadableLatestVersionIsNoUpdate) {
    struct Case {
        const char* body;
        const char* quoted;
    };
    const Case cases[] = {
        {"1.0.2.9", "1.0.2.9"},
        {"", ""},
        {"\r\n", ""},
        {"v1.2", "v1.2"},
        {"\n<html>\n<body>Moved</body>\n</html>\n", "<html>\n<body>Moved</body>\n</html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        seams.boxes.shown.clear();
        EXPECT_EQ(Run(c.body), std::vector{NoUpdate("1.0.3.0", c.quoted)});
    }
}

TEST_F(UpdateCheckTest, AShortLatestVersionRepeatsItsLastPart) {
    check.settings().executablePath = PROBE_1001;
    EXPECT_EQ(Run("1.0"), std::vector{NoUpdate("1.0.0.1", "1.0")});
}

TEST_F(UpdateCheckTest, AHigherVersionOffersTheDownloadPage) {
    seams.boxes.answers = {true};
    EXPECT_EQ(Run("1.1\r\n"), std::vector{Offer("1.0.3.0", "1.1")});
    EXPECT_EQ(seams.shell.opened, std::vector<std::string>{"http://" + server->hostAndPort() +
                                                           "/files/software/Plotwick/"});
}

// A scripted no ends the check after the Confirm box.
TEST_F(UpdateCheckTest, DecliningTheOfferOpensNothingAndShowsNothingMore) {
    seams.boxes.answers = {false};
    EXPECT_EQ(Run("1.1"), std::vector{Offer("1.0.3.0", "1.1")});
    EXPECT_TRUE(seams.shell.opened.empty());
}

// The request is still sent, but without an own version the check reports the failure instead of
// comparing.
TEST_F(UpdateCheckTest, NoVersionBlockFailsEvenWhenTheServerAnswered) {
    check.settings().executablePath = PROBE_UNVERSIONED;
    EXPECT_EQ(Run("1.1"), (std::vector<ShownBox>{{BoxKind::Message, kFailed}}));
    EXPECT_EQ(server->requests.size(), 1u);
}

// Each case gets a fresh server so no earlier script leaks into it; every failure must show
// exactly kFailed, open nothing and leave the check no longer running.
TEST_F(UpdateCheckTest, EveryFailureOfTheRequestShowsOneBox) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"404", [] {}},
        {"500", [&] { server->reply(kLatestPath, 500, "1.1"); }},
        {"no answer", [&] { server->silent(kLatestPath); }},
        {"refused",
         [&] {
             // A port where nothing listens, so the connection is refused.
             check.settings().server =
                 "127.0.0.1:" + std::to_string(http_testing::LoopbackServer::refusedPort());
         }},
        {"cut off",
         [&] {
             // The header promises 50 bytes but only three are sent.
             server->replyRaw(kLatestPath, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n1.1");
         }},
        {"reset after part of a reply without a length",
         [&] { server->reset(kLatestPath, "HTTP/1.1 200 OK\r\n\r\n1.0."); }},
        {"a chunk without its line end",
         [&] {
             // The chunk size says 4 but five bytes follow, so the chunk's CR LF is not where it
             // must be.
             server->replyRaw(kLatestPath,
                              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "4\r\n1.0.3\r\n0\r\n\r\n");
         }},
        {"a byte now and then, past the overall limit",
         [&] {
             // The 56 bytes come one at a time, taking longer than limitMs of 800; the check must
             // give up at the limit rather than wait out the reply.
             server->dribble(kLatestPath, "HTTP/1.0 200 OK\r\n\r\n1.0.3.0" + std::string(30, ' '),
                             50);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_unique<http_testing::LoopbackServer>();
        check.settings().server = server->hostAndPort();
        seams.boxes.shown.clear();
        c.arrange();
        check.CheckForUpdatesClick();
        EXPECT_EQ(seams.boxes.shown, (std::vector<ShownBox>{{BoxKind::Message, kFailed}}));
        EXPECT_TRUE(seams.shell.opened.empty());
        EXPECT_FALSE(check.running());
    }
}

// The delayed reply keeps the first check running when the 20 ms timer fires; the nested click
// sees running() and sends nothing, so there is one request and one box.
TEST_F(UpdateCheckTest, ASecondCheckWhileOneWaitsIsIgnored) {
    server->reply(kLatestPath, 200, "1.0.3.0", 200);
    bool wasRunning = false;
    QTimer::singleShot(20, [&] {
        wasRunning = check.running();
        check.CheckForUpdatesClick();
    });
    // This click runs events while it waits, which is when the timer's nested click happens.
    check.CheckForUpdatesClick();
    EXPECT_TRUE(wasRunning);
    EXPECT_EQ(server->requests.size(), 1u);
    EXPECT_EQ(seams.boxes.shown, std::vector{NoUpdate("1.0.3.0", "1.0.3.0")});

    // Once it has ended, the next one runs.
    seams.boxes.shown.clear();
    check.CheckForUpdatesClick();
    EXPECT_EQ(server->requests.size(), 2u);
    EXPECT_EQ(seams.boxes.shown.size(), 1u);
}

// Ending the event loop while the request waits must end the check with no box and running()
// false; giveUp ends the loop with 1 if the quit never comes.
TEST_F(UpdateCheckTest, QuittingWhileTheServerIsAwaitedEndsTheCheckWithoutABox) {
    server->silent(kLatestPath);
    check.settings().timeoutMs = 5000;
    bool waited = false;
    QTimer::singleShot(0, [&] { check.CheckForUpdatesClick(); });
    QTimer quit;
    quit.setInterval(5);
    QObject::connect(&quit, &QTimer::timeout, [&] {
        if (server->requests.empty()) return;
        waited = check.running();
        QCoreApplication::exit(0);
    });
    quit.start();
    QTimer giveUp;  // never to hang here
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(seams.boxes.shown.empty());
    EXPECT_FALSE(check.running());
}

// Events keep being handled while CheckForUpdatesClick waits for the delayed reply, so the 10 ms
// timer ticks before it returns.
TEST_F(UpdateCheckTest, TimersKeepFiringWhileTheServerIsAwaited) {
    server->reply(kLatestPath, 200, "1.0.3.0", 200);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    check.CheckForUpdatesClick();
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(seams.boxes.shown, std::vector{NoUpdate("1.0.3.0", "1.0.3.0")});
}

}  // namespace
