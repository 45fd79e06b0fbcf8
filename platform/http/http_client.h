#pragma once
/// @file
/// A blocking HTTP GET that keeps the thread's event loop running while it waits: windows repaint,
/// timers fire and commands stay usable. Plain http, no proxy, one request on a connection of its
/// own and never sent again; redirections are not followed.

#include <cstddef>
#include <string>

#include "rtl.h"

namespace http {

inline constexpr int kDefaultTimeoutMs = 5000;
/// The longest a whole request may take, however steadily the server keeps sending.
inline constexpr int kDefaultLimitMs = 60000;
/// The largest reply body a Get accepts; a longer one is a failure.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

/// Every failure of a request: host not found, no connection, a time-out, a lost or reset
/// connection.
class EHttpError : public rtl::Exception {
  public:
    using Exception::Exception;
};

/// A request left unfinished because the thread's event loops were told to end, as when the
/// program quits while it waits.
class EHttpInterrupted : public EHttpError {
  public:
    using EHttpError::EHttpError;
};

/// One client; its reply stays readable until the next Get.
class Client {
  public:
    /// @param timeoutMs how long connecting, or any silence of the server before its reply has
    /// arrived, may last; every byte received starts the wait afresh.
    /// @param limitMs how long the whole request may last, from its start to the reply's end.
    explicit Client(int timeoutMs = kDefaultTimeoutMs, int limitMs = kDefaultLimitMs);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// Sends a GET for @p url and returns when the whole reply has arrived: its stated length,
    /// its last chunk, or the server closing the connection (a reset is no end but a failure);
    /// a reply that has no body (204, 304) ends with its head, and interim replies (1xx) are
    /// passed over for the reply that follows them.
    /// A reply that has arrived counts, however long the event loop was held meanwhile (by a
    /// modal box, say). Needs a Qt application object on the calling thread. Throws EHttpError
    /// when no whole reply arrives in time or its body is longer than kMaxBodyBytes, and
    /// EHttpInterrupted when the event loops end while it waits.
    void Get(const std::string& url);

    /// The status of the last reply's status line; 0 when it had none.
    int statusCode() const { return statusCode_; }
    /// The last reply's body, byte for byte.
    const std::string& body() const { return body_; }

    int timeoutMs() const { return timeoutMs_; }
    int limitMs() const { return limitMs_; }

  private:
    int timeoutMs_;
    int limitMs_;
    int statusCode_ = 0;
    std::string body_;
};

}  // namespace http
