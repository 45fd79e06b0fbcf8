// The blocking GET against a real server on 127.0.0.1.
#include "http_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "loopback_server.h"

namespace {

// One QCoreApplication is made on the first call and never deleted, so it lasts the whole test
// run. argc and argv are static because Qt requires them to outlive the application object.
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

// The "bytes" case is built with an explicit length of 4, so its embedded NUL is kept and body()
// must return all four bytes. The empty body must come back empty with status 200.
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

// server.requests records each request line. Exactly one must arrive, with the path as given and
// HTTP/1.1.
TEST_F(HttpClientTest, SendsOneGetForThePath) {
    server.reply("/files/software/Plotwick/download/latestversion.txt", 200, "1.0");
    http::Client client;
    client.Get(server.url("/files/software/Plotwick/download/latestversion.txt"));
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0],
              "GET /files/software/Plotwick/download/latestversion.txt HTTP/1.1");
}

// A 404 for a path never given a reply, and a 500 with a body, are returned as results rather than
// thrown. The same client is reused, and the second call replaces both status and body.
TEST_F(HttpClientTest, AnErrorStatusIsAReplyNotAFailure) {
    http::Client client;
    client.Get(server.url("/missing.txt"));
    EXPECT_EQ(client.statusCode(), 404);

    server.reply("/broken", 500, "oops");
    client.Get(server.url("/broken"));
    EXPECT_EQ(client.statusCode(), 500);
    EXPECT_EQ(client.body(), "oops");
}

// An HTTP/1.0 reply with no stated length ends when the server closes the connection, and all
// bytes up to then form the body.
TEST_F(HttpClientTest, AReplyEndedByTheServerClosingIsComplete) {
    server.replyRaw("/old", "HTTP/1.0 200 OK\r\n\r\nline one\nline two\n");
    http::Client client;
    client.Get(server.url("/old"));
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.body(), "line one\nline two\n");
}

// A refused connection throws EHttpError and leaves the status at 0.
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

// The head states 100 bytes but only 3 arrive before the close, so the reply is incomplete and Get
// throws.
TEST_F(HttpClientTest, AConnectionLostInTheMiddleOfTheReplyThrows) {
    server.replyRaw("/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n1.0");
    http::Client client;
    EXPECT_THROW(client.Get(server.url("/cut")), http::EHttpError);
}

// Each reply must end where its head says. With held set, replyAndHold keeps the connection open,
// so only the stated length, the last chunk or a status without a body can end it. Otherwise the
// close ends it. On a failure the error text is the outcome, and the status and body must be 0 and
// empty.
TEST_F(HttpClientTest, EachReplyEndsWhereItsHeadSays) {
    struct Case {
        const char* name;
        std::string sent;
        bool held;            // the server keeps the connection open after it
        std::string outcome;  // "<status>: <body>", or the failure
    };
    // Interim 1xx replies such as 100 and 103 are skipped until the final one. 101 ends at its
    // head, so the bytes after it are not read as body. 204 and 304 carry no body even with a
    // stated gigabyte. Chunked transfer wins over a stated length of 99.
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const Case cases[] = {
        // The status line.
        {"not http at all", "not http at all\r\n\r\n1.0", false, "The reply has no status line"},
        {"no number", "HTTP/1.1 OK\r\n\r\n1.0", false, "The reply has no status line"},
        {"nothing after the version", "HTTP/1.1\r\n\r\n1.0", false, "The reply has no status line"},
        {"two digits", "HTTP/1.1 20 OK\r\n\r\n1.0", false, "The reply has no status line"},
        {"four digits", "HTTP/1.1 2000 OK\r\n\r\n1.0", false, "The reply has no status line"},
        {"a signed number", "HTTP/1.1 -20 OK\r\n\r\n1.0", false, "The reply has no status line"},
        {"digits run into the reason", "HTTP/1.1 200OK\r\n\r\n1.0", false,
         "The reply has no status line"},
        {"no reason", "HTTP/1.1 200\r\nContent-Length: 3\r\n\r\n1.0", true, "200: 1.0"},
        // The stated length.
        {"a stated length", ok + "Content-Length: 3\r\n\r\n1.0", true, "200: 1.0"},
        {"bytes beyond the stated length", ok + "Content-Length: 3\r\n\r\n1.0.3.0", true,
         "200: 1.0"},
        {"a length of 0", ok + "Content-Length: 0\r\n\r\n", true, "200: "},
        {"blanks around the length", ok + "content-length:  3 \r\n\r\n1.0", true, "200: 1.0"},
        {"the same length twice", ok + "Content-Length: 3\r\nContent-Length: 3\r\n\r\n1.0", true,
         "200: 1.0"},
        {"two lengths", ok + "Content-Length: 3\r\nContent-Length: 7\r\n\r\n1.0.3.0", false,
         "The reply states no length it can have"},
        {"a length that is no number", ok + "Content-Length: abc\r\n\r\n1.0", false,
         "The reply states no length it can have"},
        {"an empty length", ok + "Content-Length:\r\n\r\n1.0", false,
         "The reply states no length it can have"},
        {"a negative length", ok + "Content-Length: -1\r\n\r\n1.0", false,
         "The reply states no length it can have"},
        {"a length with a sign", ok + "Content-Length: +3\r\n\r\n1.0", false,
         "The reply states no length it can have"},
        {"two numbers", ok + "Content-Length: 3 4\r\n\r\n1.0", false,
         "The reply states no length it can have"},
        {"a list of lengths", ok + "Content-Length: 3, 3\r\n\r\n1.0", false,
         "The reply states no length it can have"},
        {"a length beyond any size", ok + "Content-Length: 99999999999999999999999\r\n\r\n1.0",
         false, "The reply states no length it can have"},
        {"no length, ended by the close", ok + "\r\n1.0", false, "200: 1.0"},
        {"no length, never ended", ok + "\r\n1.0", true, "Timed out"},
        // Replies without a body.
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", true, "204: "},
        {"no content, bytes after it", "HTTP/1.1 204 No Content\r\n\r\n1.0", false, "204: "},
        {"not modified, with the length it would have",
         "HTTP/1.1 304 Not Modified\r\nContent-Length: 1073741824\r\n\r\n", true, "304: "},
        {"continue, then the reply",
         "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 3\r\n\r\n1.0", true, "200: 1.0"},
        {"early hints, then the reply",
         "HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n"
         "HTTP/1.1 100 Continue\r\n\r\n" +
             chunked + "3\r\n1.0\r\n0\r\n\r\n",
         true, "200: 1.0"},
        {"continue, then the close", "HTTP/1.1 100 Continue\r\n\r\n", false,
         "The connection closed before a reply"},
        {"switching protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n\x81\x05", true, "101: "},
        // Chunks.
        {"chunks", chunked + "4\r\n1.0.\r\n5\r\n3.0\r\n\r\n0\r\n\r\n", true, "200: 1.0.3.0\r\n"},
        {"the last chunk alone", chunked + "0\r\n\r\n", true, "200: "},
        {"chunks with a length stated too",
         ok + "Content-Length: 99\r\n" + "Transfer-Encoding: chunked\r\n\r\n3\r\n1.0\r\n0\r\n\r\n",
         true, "200: 1.0"},
        {"a chunk without a size", chunked + "\r\n1.0\r\n0\r\n\r\n", false,
         "The reply's chunk has no size"},
        {"a chunk with only an extension", chunked + ";v=1\r\n1.0\r\n0\r\n\r\n", false,
         "The reply's chunk has no size"},
        {"a chunk size that is no number", chunked + "x\r\n1.0\r\n0\r\n\r\n", false,
         "The reply's chunk has no size"},
        {"a negative chunk size", chunked + "-3\r\n1.0\r\n0\r\n\r\n", false,
         "The reply's chunk has no size"},
        {"a chunk size beyond any size", chunked + "FFFFFFFFFFFFFFFFF\r\n1.0\r\n0\r\n\r\n", false,
         "The reply's chunk has no size"},
        {"the close before the last chunk ends", chunked + "3\r\n1.0\r\n0\r\n", false,
         "The connection closed in the middle of the reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.held) {
            server.replyAndHold("/latest.txt", c.sent);
        } else {
            server.replyRaw("/latest.txt", c.sent);
        }
        // A one-second wait lets the held case that never ends fail as "Timed out" quickly.
        http::Client client(1000);
        std::string outcome;
        try {
            client.Get(server.url("/latest.txt"));
            outcome = std::to_string(client.statusCode()) + ": " + client.body();
        } catch (const http::EHttpError& error) {
            outcome = error.what();
            EXPECT_EQ(client.statusCode(), 0);
            EXPECT_EQ(client.body(), "");
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

// An empty address, non-http schemes and an http address without a host all throw EHttpError.
TEST_F(HttpClientTest, NonHttpAddressesAreRefused) {
    http::Client client;
    for (const char* url : {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "http:///nohost"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(client.Get(url), http::EHttpError);
    }
}

// The timer keeps ticking during the 300 ms reply, which shows Get keeps processing Qt events
// while it waits instead of blocking the thread.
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

// The server hangs up without a reply, so Get throws. The 200 ms spent processing events afterward
// gives any retry time to reach server.requests.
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

// The limit is http::kMaxBodyBytes whether the length is stated, runs to the close, or comes in
// chunks. Two chunks of 0x8000 make 0x10000, that is 65536 bytes, exactly the limit, while one
// chunk of 0x10000 plus one more byte goes over it. A stated gigabyte is refused even though only
// 3 bytes follow.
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

// The extension ";note=x" after a chunk size and the trailer line after the last chunk are
// dropped. The 4 and 3 data bytes join into the 7-byte body.
TEST_F(HttpClientTest, AChunkedReplyIsPutTogether) {
    server.replyRaw("/chunks",
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "4\r\n1.0.\r\n3;note=x\r\n3.0\r\n0\r\nTrailer: y\r\n\r\n");
    http::Client client;
    client.Get(server.url("/chunks"));
    EXPECT_EQ(client.body(), "1.0.3.0");
}

// Each chunk's data must be followed directly by CRLF. Too many bytes, too few, or a bare line
// feed all throw and leave the body empty.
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

// A reset by the server ends nothing, except after a stated length that has fully arrived.
// Otherwise Get throws and the status stays 0.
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

// Each arriving byte restarts the 200 ms wait, so a reply that is slow overall but never silent
// for 200 ms succeeds.
TEST_F(HttpClientTest, EveryByteReceivedRestartsTheWait) {
    // 18 bytes 60 ms apart: over a second in all, never 200 ms without a byte.
    server.dribble("/slow", "HTTP/1.0 200 X\r\n\r\n1.1", 60);
    http::Client client(200);
    client.Get(server.url("/slow"));
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.body(), "1.1");
}

// Bytes 50 ms apart never let the 200 ms idle wait run out, so only the 400 ms overall limit can
// end Get. The elapsed time of at least 400 ms shows that the limit, not an early cut, ended the
// wait.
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

// Get runs inside the event loop started by exec. Once the request has reached the server,
// QCoreApplication::exit ends the loops and Get throws EHttpInterrupted, which is caught before
// the general EHttpError. exec returns 0 only through the quit timer, since giveUp exits with 1.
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

// Get must not give up before its full 300 ms wait has passed.
TEST_F(HttpClientTest, TheTimeOutNeverEndsTheWaitEarly) {
    server.silent("/hang");
    http::Client client(300);
    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(client.Get(server.url("/hang")), http::EHttpError);
    EXPECT_GE(waited.elapsed(), 300);
}

// A nested event loop opens 5 ms in and holds for 600 ms, three times the 200 ms wait, while the
// reply arrives at 20 ms. Get must still return that reply, so time spent in the nested loop after
// the reply arrived does not count as a time-out.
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
