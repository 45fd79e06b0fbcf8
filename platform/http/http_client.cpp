#include "http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace http {

struct Client::Network {
    QNetworkAccessManager manager;
};

Client::Client(int timeoutMs) : timeoutMs_(timeoutMs) {}

Client::~Client() = default;

void Client::Get(const std::string& url) {
    statusCode_ = 0;
    body_.clear();
    if (!network_) {
        network_ = std::make_unique<Network>();
        network_->manager.setProxy(QNetworkProxy::NoProxy);
    }

    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != "http" || address.host().isEmpty()) {
        throw EHttpError("Invalid address: " + url);
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    QNetworkReply* reply = network_->manager.get(request);
    const std::unique_ptr<QNetworkReply> owned(reply);

    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(timeoutMs_);
    bool timedOut = false;
    QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // Every sign of life from the server starts the wait afresh.
    const auto restart = [&] { silence.start(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &silence, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &silence, restart);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    silence.start();
    if (!reply->isFinished()) loop.exec();

    if (!reply->isFinished()) {
        reply->abort();
        throw EHttpError("The request was interrupted");
    }
    if (timedOut) throw EHttpError("Timed out");
    // Errors below the content range are the connection's own: the reply, if any, is incomplete.
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) {
        throw EHttpError(reply->errorString().toStdString());
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw EHttpError(reply->errorString().toStdString());
    }
    statusCode_ = status.toInt();
    const QByteArray data = reply->readAll();
    body_.assign(data.constData(), static_cast<std::size_t>(data.size()));
}

}  // namespace http
