#include "http_client.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <optional>
#include <string_view>

#include "rtl.h"

namespace http {
namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// The white space HTTP allows around a header value.
bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
    while (!text.empty() && (IsSpaceOrTab(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The reply as far as it has arrived: status line and headers, then the body in one of the
// three framings (a stated length, chunks, or up to the end of the connection).
class ReplyReader {
  public:
    enum class State { Head, Body, Complete, Failed };

    explicit ReplyReader(std::size_t maxBody) : maxBody_(maxBody) {}

    State state() const { return state_; }
    const std::string& error() const { return error_; }
    int status() const { return status_; }
    std::string& body() { return body_; }

    void add(std::string_view bytes) {
        pending_.append(bytes);
        while (state_ == State::Head && readHead()) {
        }
        if (state_ == State::Body) readBody();
    }

    // The server has closed the connection.
    void end() {
        if (state_ == State::Head) return fail("The connection closed before a reply");
        if (state_ != State::Body) return;
        if (!chunked_ && !length_) {
            state_ = State::Complete;
            return;
        }
        fail("The connection closed in the middle of the reply");
    }

  private:
    void fail(const std::string& why) {
        state_ = State::Failed;
        error_ = why;
    }

    // Reads a head once it has arrived whole; true when it was an interim one (1xx) and the
    // reply's own head is still to come.
    bool readHead() {
        const std::size_t end = pending_.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (pending_.size() > kMaxHeadBytes) fail("The reply's header is too large");
            return false;
        }
        const std::string_view head(pending_.data(), end);
        std::size_t lineEnd = head.find("\r\n");
        const std::string_view statusLine = head.substr(0, lineEnd);
        // "HTTP/1.1 200 OK": three digits after the version, then a blank or the line's end.
        const std::size_t blank = statusLine.find(' ');
        if (!statusLine.starts_with("HTTP/") || blank == std::string_view::npos) {
            fail("The reply has no status line");
            return false;
        }
        const std::string_view code = Trimmed(statusLine.substr(blank + 1));
        const auto digit = [&code](std::size_t i) { return code[i] >= '0' && code[i] <= '9'; };
        if (code.size() < 3 || !digit(0) || !digit(1) || !digit(2) ||
            (code.size() > 3 && !IsSpaceOrTab(code[3]))) {
            fail("The reply has no status line");
            return false;
        }
        status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
        chunked_ = false;
        length_.reset();
        while (lineEnd != std::string_view::npos) {
            const std::size_t next = head.find("\r\n", lineEnd + 2);
            const std::string_view line = head.substr(lineEnd + 2, next - (lineEnd + 2));
            lineEnd = next;
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view name = Trimmed(line.substr(0, colon));
            const std::string_view value = Trimmed(line.substr(colon + 1));
            if (rtl::SameText(name, "Transfer-Encoding")) {
                chunked_ = !rtl::SameText(value, "identity");
            } else if (rtl::SameText(name, "Content-Length")) {
                std::size_t length = 0;
                const auto got = std::from_chars(value.data(), value.data() + value.size(), length);
                // Two lengths that differ leave the body's end unknown.
                if (got.ec != std::errc() || got.ptr != value.data() + value.size() ||
                    (length_ && *length_ != length)) {
                    fail("The reply states no length it can have");
                    return false;
                }
                length_ = length;
            }
        }
        pending_.erase(0, end + 4);
        // An interim reply (100 Continue, 103 Early Hints) is followed by the reply itself; one
        // switching protocols ends the reply, as nothing after it is HTTP.
        if (status_ >= 100 && status_ < 200 && status_ != 101) return true;
        // No body follows these, whatever the header says.
        if (status_ == 204 || status_ == 304 || status_ == 101) {
            state_ = State::Complete;
            return false;
        }
        if (chunked_) length_.reset();
        if (length_ && *length_ > maxBody_) {
            fail("The reply is too large");
            return false;
        }
        state_ = State::Body;
        return false;
    }

    void take(std::size_t count) {
        if (body_.size() + count > maxBody_) return fail("The reply is too large");
        body_.append(pending_, 0, count);
        pending_.erase(0, count);
    }

    void readBody() {
        if (!chunked_) {
            if (!length_) {
                take(pending_.size());
                return;
            }
            take(std::min(pending_.size(), *length_ - body_.size()));
            if (state_ == State::Body && body_.size() == *length_) state_ = State::Complete;
            return;
        }
        // Chunks: a hexadecimal size line, the bytes, CR LF; a size of 0 ends the body, after
        // which only trailer lines may come, up to an empty line.
        while (state_ == State::Body) {
            if (chunkLeft_ > 0) {
                const std::size_t count = std::min(pending_.size(), chunkLeft_);
                if (count == 0) return;
                take(count);
                chunkLeft_ -= count;
                if (chunkLeft_ == 0) chunkEnd_ = true;
                continue;
            }
            const std::size_t lineEnd = pending_.find("\r\n");
            if (lineEnd == std::string::npos) {
                if (pending_.size() > kMaxHeadBytes) fail("The reply's chunk line is too long");
                return;
            }
            const std::string_view line(pending_.data(), lineEnd);
            if (chunkEnd_) {
                chunkEnd_ = false;
                if (!line.empty()) return fail("The reply's chunk does not end where it says");
            } else if (lastChunk_) {
                if (line.empty()) state_ = State::Complete;
            } else {
                const std::string_view size = Trimmed(line.substr(0, line.find(';')));
                std::size_t count = 0;
                const auto got = std::from_chars(size.data(), size.data() + size.size(), count, 16);
                if (size.empty() || got.ec != std::errc() || got.ptr != size.data() + size.size()) {
                    return fail("The reply's chunk has no size");
                }
                if (count > maxBody_) return fail("The reply is too large");
                chunkLeft_ = count;
                lastChunk_ = count == 0;
            }
            pending_.erase(0, lineEnd + 2);
        }
    }

    std::size_t maxBody_;
    State state_ = State::Head;
    std::string error_;
    std::string pending_;
    std::string body_;
    int status_ = 0;
    bool chunked_ = false;
    std::optional<std::size_t> length_;
    std::size_t chunkLeft_ = 0;
    bool chunkEnd_ = false;
    bool lastChunk_ = false;
};

// A wait that ends only once its whole time has passed since it last started: a timer that
// fires early, or finds the wait started afresh meanwhile, waits again for the rest.
class Wait {
  public:
    Wait(int ms, std::function<void()> expired) : ms_(ms), expired_(std::move(expired)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 left = ms_ - since_.elapsed();
            if (left > 0) {
                timer_.start(static_cast<int>(left));
                return;
            }
            expired_();
        });
    }

    void start() {
        since_.start();
        if (!timer_.isActive()) timer_.start(ms_);
    }
    void stop() { timer_.stop(); }

  private:
    int ms_;
    std::function<void()> expired_;
    QElapsedTimer since_;
    QTimer timer_;
};

// A second descriptor of the connection: Qt reports a reset as the server closing, and closes
// its own descriptor on either; the socket's state, kept readable through this one, tells them
// apart.
class ResetWatch {
  public:
    ResetWatch() = default;
    ~ResetWatch() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    ResetWatch(const ResetWatch&) = delete;
    ResetWatch& operator=(const ResetWatch&) = delete;

    void watch(qintptr socket) {
        if (descriptor_ < 0 && socket >= 0) {
            descriptor_ = ::fcntl(static_cast<int>(socket), F_DUPFD_CLOEXEC, 0);
        }
    }

    // After the server's end went away: true when it was reset rather than closed. A close
    // leaves our end waiting to close (CLOSE_WAIT); a reset ends the connection at once.
    bool wasReset() const {
        if (descriptor_ < 0) return false;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
            error == ECONNRESET) {
            return true;
        }
        tcp_info info{};
        size = sizeof info;
        return ::getsockopt(descriptor_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
               info.tcpi_state == TCP_CLOSE;
    }

  private:
    int descriptor_ = -1;
};

}  // namespace

Client::Client(int timeoutMs, int limitMs) : timeoutMs_(timeoutMs), limitMs_(limitMs) {}

Client::~Client() = default;

void Client::Get(const std::string& url) {
    statusCode_ = 0;
    body_.clear();

    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != "http" || address.host().isEmpty()) {
        throw EHttpError("Invalid address: " + url);
    }
    const QString host = address.host(QUrl::FullyEncoded);
    const int port = address.port(80);
    QByteArray target = address.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (address.hasQuery()) target += '?' + address.query(QUrl::FullyEncoded).toLatin1();
    QByteArray hostField =
        host.contains(QLatin1Char(':')) ? '[' + host.toLatin1() + ']' : host.toLatin1();
    if (address.port() != -1) hostField += ':' + QByteArray::number(port);
    // One request on a connection of its own, which the server closes after its reply.
    const QByteArray request =
        "GET " + target + " HTTP/1.1\r\nHost: " + hostField + "\r\nConnection: close\r\n\r\n";

    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    ReplyReader reply(kMaxBodyBytes);
    QEventLoop loop;
    bool done = false;
    std::string failure;
    const auto finish = [&](const std::string& why) {
        if (done) return;
        done = true;
        failure = why;
        loop.quit();
    };

    // The wait for the server starts afresh with every byte it sends; the whole request has a
    // limit of its own, so that a server sending a byte now and then cannot hold it for good.
    Wait silence(timeoutMs_, [&] { finish("Timed out"); });
    Wait limit(limitMs_, [&] { finish("Timed out"); });
    const auto heardFrom = [&] { silence.start(); };
    ResetWatch resetWatch;

    const auto readAll = [&] {
        const QByteArray data = socket.readAll();
        if (data.isEmpty()) return;
        heardFrom();
        reply.add(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        if (reply.state() == ReplyReader::State::Failed) finish(reply.error());
        if (reply.state() == ReplyReader::State::Complete) finish({});
    };
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        heardFrom();
        resetWatch.watch(socket.socketDescriptor());
        socket.write(request);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, readAll);
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        readAll();
        if (resetWatch.wasReset()) return finish("The connection was reset");
        reply.end();
        if (reply.state() == ReplyReader::State::Failed) finish(reply.error());
        finish({});
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop,
                     [&](QAbstractSocket::SocketError error) {
                         // The server closing its end is how a reply may end; the disconnect
                         // that follows judges it.
                         if (error == QAbstractSocket::RemoteHostClosedError) return;
                         finish(socket.errorString().toStdString());
                     });

    limit.start();
    heardFrom();
    socket.connectToHost(host, static_cast<quint16>(port));
    if (!done) loop.exec();
    silence.stop();
    limit.stop();
    socket.disconnect();
    socket.abort();

    if (!done) throw EHttpInterrupted("The request was interrupted");
    if (!failure.empty()) throw EHttpError(failure);
    statusCode_ = reply.status();
    body_ = std::move(reply.body());
}

}  // namespace http
