// The blocking GET against a real server on 127.0.0.1.
#include "http_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "loopback_server.h"

namespace {

QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "test_http";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

class HttpClientTest : public ::testing::Test {
  protected:
    QCoreApplication& app = Application();  // before the server, which needs it
    http_testing::LoopbackServer server;
};

struct BodyCase {
    const char* name;
    std::string body;
};

TEST_F(HttpClientTest, ReturnsStatusAndBodyByteForByte) {
    const BodyCase cases[] = {
        {"version", "1.0.3.0\r\n"},
        {"empty", ""},
        {"page", "<html>\r\n<body>Not here</body>\r\n</html>\r\n"},
        {"bytes", std::string("\xB5\x00\x01\xFF", 4)},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("/latest.txt", 200, c.body);
        http::Client client;
        client.Get(server.url("/latest.txt"));
        EXPECT_EQ(client.statusCode(), 200);
        EXPECT_EQ(client.body(), c.body);
    }
}

TEST_F(HttpClientTest, SendsOneGetForThePath) {
    server.reply("/files/software/Plotwick/download/latestversion.txt", 200, "1.0");
    http::Client client;
    client.Get(server.url("/files/software/Plotwick/download/latestversion.txt"));
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0],
              "GET /files/software/Plotwick/download/latestversion.txt HTTP/1.1");
}

TEST_F(HttpClientTest, AnErrorStatusIsAReplyNotAFailure) {
    http::Client client;
    client.Get(server.url("/missing.txt"));
    EXPECT_EQ(client.statusCode(), 404);

    server.reply("/broken", 500, "oops");
    client.Get(server.url("/broken"));
    EXPECT_EQ(client.statusCode(), 500);
    EXPECT_EQ(client.body(), "oops");
}

TEST_F(HttpClientTest, AReplyEndedByTheServerClosingIsComplete) {
    server.replyRaw("/old", "HTTP/1.0 200 OK\r\n\r\nline one\nline two\n");
    http::Client client;
    client.Get(server.url("/old"));
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.body(), "line one\nline two\n");
}

TEST_F(HttpClientTest, RefusedConnectionThrows) {
    http::Client client;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(http_testing::LoopbackServer::refusedPort()) + "/x";
    EXPECT_THROW(client.Get(url), http::EHttpError);
    EXPECT_EQ(client.statusCode(), 0);
}

TEST_F(HttpClientTest, AServerThatNeverAnswersTimesOut) {
    server.silent("/hang");
    http::Client client(200);
    EXPECT_THROW(client.Get(server.url("/hang")), http::EHttpError);
}

TEST_F(HttpClientTest, AConnectionLostInTheMiddleOfTheReplyThrows) {
    server.replyRaw("/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n1.0");
    http::Client client;
    EXPECT_THROW(client.Get(server.url("/cut")), http::EHttpError);
}

TEST_F(HttpClientTest, AStatusLineWithoutANumberThrows) {
    server.replyRaw("/garbage", "not http at all\r\n\r\n");
    http::Client client;
    EXPECT_THROW(client.Get(server.url("/garbage")), http::EHttpError);
}

TEST_F(HttpClientTest, NonHttpAddressesAreRefused) {
    http::Client client;
    for (const char* url : {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "http:///nohost"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(client.Get(url), http::EHttpError);
    }
}

TEST_F(HttpClientTest, TimersKeepFiringWhileItWaits) {
    server.reply("/slow", 200, "1.0", 300);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    http::Client client;
    client.Get(server.url("/slow"));
    EXPECT_EQ(client.body(), "1.0");
    EXPECT_GT(ticks, 0);
}

TEST_F(HttpClientTest, AServerThatHangsUpGetsOneRequestOnly) {
    server.hangUp("/latest.txt");
    http::Client client;
    EXPECT_THROW(client.Get(server.url("/latest.txt")), http::EHttpError);
    // Time for any second attempt to arrive.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(HttpClientTest, BodiesUpTo64KiBAreTakenAndLongerOnesFail) {
    struct Case {
        const char* name;
        std::string reply;
        bool taken;
    };
    const std::string most(http::kMaxBodyBytes, '1');
    const std::string head = "HTTP/1.1 200 OK\r\n";
    const Case cases[] = {
        {"stated, at the limit",
         head + "Content-Length: " + std::to_string(most.size()) + "\r\n\r\n" + most, true},
        {"stated, one above",
         head + "Content-Length: " + std::to_string(most.size() + 1) + "\r\n\r\n" + most + "1",
         false},
        {"a gigabyte stated", head + "Content-Length: 1073741824\r\n\r\n1.0", false},
        {"to the close, at the limit", head + "\r\n" + most, true},
        {"to the close, one above", head + "\r\n" + most + "1", false},
        {"chunked, at the limit",
         head + "Transfer-Encoding: chunked\r\n\r\n8000\r\n" + most.substr(0, 0x8000) +
             "\r\n8000\r\n" + most.substr(0, 0x8000) + "\r\n0\r\n\r\n",
         true},
        {"chunked, one above",
         head + "Transfer-Encoding: chunked\r\n\r\n10000\r\n" + most + "\r\n1\r\n1\r\n0\r\n\r\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.replyRaw("/big", c.reply);
        http::Client client;
        if (c.taken) {
            client.Get(server.url("/big"));
            EXPECT_EQ(client.statusCode(), 200);
            EXPECT_EQ(client.body(), most);
        } else {
            EXPECT_THROW(client.Get(server.url("/big")), http::EHttpError);
            EXPECT_TRUE(client.body().empty());
        }
    }
}

TEST_F(HttpClientTest, AChunkedReplyIsPutTogether) {
    server.replyRaw("/chunks",
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "4\r\n1.0.\r\n3;note=x\r\n3.0\r\n0\r\nTrailer: y\r\n\r\n");
    http::Client client;
    client.Get(server.url("/chunks"));
    EXPECT_EQ(client.body(), "1.0.3.0");
}

TEST_F(HttpClientTest, AChunkThatDoesNotEndWithItsLineEndThrows) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const char* const bodies[] = {
        "4\r\n1.0.3\r\n0\r\n\r\n",           // more bytes than the size says
        "5\r\n1.0.\r\n0\r\n\r\n",            // fewer
        "4\r\n1.0.\n3\r\n3.0\r\n0\r\n\r\n",  // a bare line feed
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        server.replyRaw("/chunks", head + body);
        http::Client client;
        EXPECT_THROW(client.Get(server.url("/chunks")), http::EHttpError);
        EXPECT_TRUE(client.body().empty());
    }
}

TEST_F(HttpClientTest, AResetIsNoEndOfTheReply) {
    struct Case {
        const char* name;
        std::string sent;
        bool taken;
    };
    const Case cases[] = {
        {"no length stated", "HTTP/1.1 200 OK\r\n\r\n1.0.", false},
        {"in the middle of the stated length", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n1.0.",
         false},
        {"before the last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n1.0.\r\n", false},
        {"in the head", "HTTP/1.1 200 OK\r\nContent-", false},
        {"after the stated length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n1.0.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset("/reset", c.sent);
        http::Client client;
        if (c.taken) {
            client.Get(server.url("/reset"));
            EXPECT_EQ(client.body(), "1.0.");
        } else {
            EXPECT_THROW(client.Get(server.url("/reset")), http::EHttpError);
            EXPECT_EQ(client.statusCode(), 0);
        }
    }
    // The same bytes ended by an orderly close are a whole reply.
    server.replyRaw("/closed", "HTTP/1.1 200 OK\r\n\r\n1.0.");
    http::Client client;
    client.Get(server.url("/closed"));
    EXPECT_EQ(client.body(), "1.0.");
}

TEST_F(HttpClientTest, EveryByteReceivedRestartsTheWait) {
    // 18 bytes 60 ms apart: over a second in all, never 200 ms without a byte.
    server.dribble("/slow", "HTTP/1.0 200 X\r\n\r\n1.1", 60);
    http::Client client(200);
    client.Get(server.url("/slow"));
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.body(), "1.1");
}

TEST_F(HttpClientTest, AServerSendingNowAndThenIsCutOffByTheOverallLimit) {
    // A byte every 50 ms, never 200 ms of silence, for well over the limit of 400 ms.
    server.dribble("/slow", "HTTP/1.0 200 X\r\n\r\n" + std::string(60, '1'), 50);
    http::Client client(200, 400);
    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(client.Get(server.url("/slow")), http::EHttpError);
    EXPECT_GE(waited.elapsed(), 400);
    EXPECT_EQ(client.statusCode(), 0);
}

TEST_F(HttpClientTest, ARequestIsInterruptedWhenTheEventLoopsEnd) {
    server.silent("/hang");
    http::Client client(2000);
    bool interrupted = false;
    QTimer::singleShot(0, [&] {
        try {
            client.Get(server.url("/hang"));
        } catch (const http::EHttpInterrupted&) {
            interrupted = true;
        } catch (const http::EHttpError&) {
        }
    });
    // Once the server has the request, the program quits.
    QTimer quit;
    quit.setInterval(5);
    QObject::connect(&quit, &QTimer::timeout, [&] {
        if (!server.requests.empty()) QCoreApplication::exit(0);
    });
    quit.start();
    QTimer giveUp;  // never to hang here
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(HttpClientTest, TheTimeOutNeverEndsTheWaitEarly) {
    server.silent("/hang");
    http::Client client(300);
    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(client.Get(server.url("/hang")), http::EHttpError);
    EXPECT_GE(waited.elapsed(), 300);
}

TEST_F(HttpClientTest, AReplyThatArrivedCountsHoweverLongABoxHeldTheLoop) {
    server.reply("/latest.txt", 200, "1.0.3.0", 20);
    // A modal box opened by a timer while the client waits, open three time-outs long.
    QTimer::singleShot(5, [] {
        QEventLoop box;
        QTimer::singleShot(600, &box, &QEventLoop::quit);
        box.exec();
    });
    http::Client client(200);
    client.Get(server.url("/latest.txt"));
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.body(), "1.0.3.0");
}

}  // namespace
