#pragma once
/// @file
/// A blocking HTTP GET that keeps the thread's event loop running while it waits: windows repaint,
/// timers fire and commands stay usable. Plain http, no proxy.

#include <memory>
#include <string>

#include "rtl.h"

namespace http {

inline constexpr int kDefaultTimeoutMs = 5000;

/// Every failure of a request: host not found, no connection, a time-out, a lost connection.
class EHttpError : public rtl::Exception {
  public:
    using Exception::Exception;
};

/// One client; its reply stays readable until the next Get.
class Client {
  public:
    /// @param timeoutMs how long connecting, or any wait for reply data, may take.
    explicit Client(int timeoutMs = kDefaultTimeoutMs);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// Sends a GET for @p url and returns when the whole reply has arrived. Needs a Qt
    /// application object on the calling thread. Throws EHttpError when no reply arrives.
    void Get(const std::string& url);

    /// The status of the last reply's status line; 0 when it had none.
    int statusCode() const { return statusCode_; }
    /// The last reply's body, byte for byte.
    const std::string& body() const { return body_; }

    int timeoutMs() const { return timeoutMs_; }

  private:
    struct Network;
    int timeoutMs_;
    int statusCode_ = 0;
    std::string body_;
    std::unique_ptr<Network> network_;
};

}  // namespace http
