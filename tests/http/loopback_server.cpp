/*
 * Keeps a map from request path to a canned answer and plays that answer to whatever connects to
 * the listening socket. Each accepted socket buffers bytes until the blank line that ends the
 * headers, then serve records the request line, looks up its path and either stays silent, writes
 * the bytes one per timer tick, or writes them all after a delay. After the single write it
 * closes, resets or holds the connection. Answers are looked up when the headers complete, so a
 * later setter call for the same path replaces the earlier answer.
 */
#include "loopback_server.h"

#include <sys/socket.h>

#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace http_testing {

LoopbackServer::LoopbackServer() {
    // Port 0 lets the system pick a free port, which hostAndPort reads back through serverPort.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackServer::accept);
}

std::string LoopbackServer::hostAndPort() const {
    return "127.0.0.1:" + std::to_string(server_.serverPort());
}

void LoopbackServer::reply(const std::string& path, int status, const std::string& body,
                           int delayMs) {
    // Content-Length is the body's byte count, e.g. body "ok" gives "Content-Length: 2".
    replyRaw(path,
             "HTTP/1.1 " + std::to_string(status) +
                 " Canned\r\nContent-Type: text/plain\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
             delayMs);
}

void LoopbackServer::replyRaw(const std::string& path, const std::string& bytes, int delayMs) {
    answers_[path] = Answer{bytes, delayMs, false};
}

void LoopbackServer::silent(const std::string& path) {
    answers_[path] = Answer{{}, 0, true};
}

void LoopbackServer::hangUp(const std::string& path) {
    // With empty bytes and no silence, serve writes nothing and then disconnects.
    answers_[path] = Answer{{}, 0, false};
}

void LoopbackServer::dribble(const std::string& path, const std::string& bytes, int gapMs) {
    answers_[path] = Answer{bytes, 0, false, gapMs};
}

void LoopbackServer::reset(const std::string& path, const std::string& bytes) {
    // A gapMs of -1 keeps the single-write path; reset makes that write end in an abortive close.
    answers_[path] = Answer{bytes, 0, false, -1, true};
}

void LoopbackServer::replyAndHold(const std::string& path, const std::string& bytes) {
    answers_[path] = Answer{bytes, 0, false, -1, false, true};
}

// The port was free a moment ago, but nothing stops another listener from taking it before the
// test connects.
quint16 LoopbackServer::refusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void LoopbackServer::accept() {
    // One newConnection signal may stand for several queued connections, hence the loop.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Shared so the buffer outlives accept and persists across every readyRead of this socket.
        auto received = std::make_shared<std::string>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            const QByteArray data = socket->readAll();
            received->append(data.constData(), static_cast<std::size_t>(data.size()));
            // Only the headers are awaited; a request body is never waited for.
            if (received->find("\r\n\r\n") == std::string::npos) return;
            // Without this, data arriving after the headers would run serve a second time.
            disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            serve(socket, *received);
        });
        // The socket is the context of both lambdas, so they go away with it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackServer::serve(QTcpSocket* socket, const std::string& request) {
    const std::string line = request.substr(0, request.find("\r\n"));
    requests.push_back(line);
    // For "GET /x HTTP/1.1", pathStart is 4, the next space is at 6, and the path is "/x".
    const std::size_t pathStart = line.find(' ') + 1;
    const std::string path = line.substr(pathStart, line.find(' ', pathStart) - pathStart);

    const auto found = answers_.find(path);
    const Answer answer =
        found != answers_.end()
            ? found->second
            : Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 0};
    // The socket stays open with nothing written until the client gives up.
    if (answer.silent) return;
    if (answer.gapMs >= 0) {
        // Parented to the socket, so the timer is deleted with it.
        auto* pace = new QTimer(socket);
        pace->setInterval(answer.gapMs);
        auto sent = std::make_shared<std::size_t>(0);
        connect(pace, &QTimer::timeout, socket, [socket, pace, sent, bytes = answer.bytes] {
            // Empty bytes close the connection on the first tick.
            if (*sent == bytes.size()) {
                pace->stop();
                socket->disconnectFromHost();
                return;
            }
            // One byte per tick: 10 bytes with a 50 ms gap take about 500 ms before the close.
            socket->write(bytes.data() + (*sent)++, 1);
            socket->flush();
        });
        pace->start();
        return;
    }
    // With the socket as context, the write is dropped if the socket is deleted before the delay
    // ends.
    QTimer::singleShot(answer.delayMs, socket, [socket, answer] {
        socket->write(answer.bytes.data(), static_cast<qint64>(answer.bytes.size()));
        if (answer.hold) return;
        if (!answer.reset) {
            socket->disconnectFromHost();
            return;
        }
        // Closing with a zero linger time sends a reset in place of the orderly end.
        socket->flush();
        // Flushing first hands the written bytes to the kernel before abort discards Qt's buffer.
        const linger abortive{1, 0};
        setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                   sizeof abortive);
        socket->abort();
    });
}

}  // namespace http_testing
