#pragma once
// An HTTP server on 127.0.0.1 in the test's own thread, serving canned replies per path. It is
// served by whatever event loop runs, the client's nested one included.

#include <QTcpServer>
#include <map>
#include <string>
#include <vector>

namespace http_testing {

class LoopbackServer : public QObject {
  public:
    LoopbackServer();

    /// "127.0.0.1:<port>".
    std::string hostAndPort() const;
    std::string url(const std::string& path) const { return "http://" + hostAndPort() + path; }

    /// Answers @p path with the status and body, then closes the connection, after @p delayMs.
    void reply(const std::string& path, int status, const std::string& body, int delayMs = 0);
    /// Answers @p path with exactly these bytes, then closes the connection.
    void replyRaw(const std::string& path, const std::string& bytes, int delayMs = 0);
    /// Reads the request for @p path and never answers.
    void silent(const std::string& path);
    /// Reads the request for @p path and closes the connection without a word.
    void hangUp(const std::string& path);
    /// Answers @p path with these bytes one at a time, @p gapMs apart, then closes.
    void dribble(const std::string& path, const std::string& bytes, int gapMs);
    /// Answers @p path with these bytes, then resets the connection instead of closing it.
    void reset(const std::string& path, const std::string& bytes);
    /// Answers @p path with these bytes and keeps the connection open: the reply must end by
    /// what it says of itself.
    void replyAndHold(const std::string& path, const std::string& bytes);

    /// The request lines received, in order ("GET /x HTTP/1.1").
    std::vector<std::string> requests;

    /// A port on 127.0.0.1 where nothing listens.
    static quint16 refusedPort();

  private:
    struct Answer {
        std::string bytes;
        int delayMs = 0;
        bool silent = false;
        int gapMs = -1;  ///< one byte at a time when not negative
        bool reset = false;
        bool hold = false;
    };
    void accept();
    void serve(QTcpSocket* socket, const std::string& request);

    QTcpServer server_;
    std::map<std::string, Answer> answers_;
};

}  // namespace http_testing
