#include "utils/http_service.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

namespace app {

QtHttpService::QtHttpService() : manager_(new QNetworkAccessManager()) {}
QtHttpService::~QtHttpService() { manager_->deleteLater(); }

QCoro::Task<CoreResult<HttpResponse>> QtHttpService::get(std::string uri, HttpHeaders headers, std::chrono::milliseconds limit) {
    co_return co_await send("GET", std::move(uri), std::move(headers), {}, limit);
}

QCoro::Task<CoreResult<HttpResponse>> QtHttpService::put(std::string uri, HttpHeaders headers, std::string body,
                                                        std::chrono::milliseconds limit) {
    co_return co_await send("PUT", std::move(uri), std::move(headers), std::move(body), limit);
}

QCoro::Task<CoreResult<HttpResponse>> QtHttpService::send(std::string verb, std::string uri, HttpHeaders headers,
                                                          std::string body, std::chrono::milliseconds limit) {
    QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
        co_return std::unexpected("not an http(s) address");
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(limit.count()));
    for (const auto& [name, value] : headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    QNetworkReply* reply = verb == "PUT" ? manager_->put(request, QByteArray::fromStdString(body)) : manager_->get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });
    bool tooBig = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooBig](qint64 received, qint64) {
        if (received > static_cast<qint64>(kMaxBody)) {
            tooBig = true;
            reply->abort();
        }
    });
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(limit.count() + 1000));
    if (tooBig) co_return std::unexpected("the answer is larger than " + std::to_string(kMaxBody) + " bytes");
    if (!reply->isFinished()) {
        reply->abort();
        co_return std::unexpected("no answer within " + std::to_string(limit.count()) + " ms");
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) co_return std::unexpected(reply->errorString().toStdString());
    HttpResponse response;
    response.statusCode = status.toInt();
    response.body = reply->readAll().left(static_cast<qsizetype>(kMaxBody)).toStdString();
    co_return response;
}

}  // namespace app
