#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

class QNetworkAccessManager;

namespace app {

struct HttpResponse {
    int statusCode = 0;
    std::string body;
};
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The system's HTTP requests to the API server. A request that runs longer
// than its limit fails; so does a body beyond kMaxBody. Header values (a
// bearer token among them) are never logged.
class HttpService {
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{30000};
    static constexpr std::size_t kMaxBody = 16u << 20;

    virtual ~HttpService() = default;
    virtual QCoro::Task<CoreResult<HttpResponse>> get(std::string uri, HttpHeaders headers,
                                                     std::chrono::milliseconds limit = kDefaultLimit) = 0;
    virtual QCoro::Task<CoreResult<HttpResponse>> put(std::string uri, HttpHeaders headers, std::string body,
                                                     std::chrono::milliseconds limit = kDefaultLimit) = 0;
};

// Requests through QtNetwork on the engine's loop.
class QtHttpService final : public HttpService {
public:
    QtHttpService();
    ~QtHttpService() override;
    QCoro::Task<CoreResult<HttpResponse>> get(std::string uri, HttpHeaders headers, std::chrono::milliseconds limit) override;
    QCoro::Task<CoreResult<HttpResponse>> put(std::string uri, HttpHeaders headers, std::string body,
                                             std::chrono::milliseconds limit) override;

private:
    QCoro::Task<CoreResult<HttpResponse>> send(std::string verb, std::string uri, HttpHeaders headers, std::string body,
                                               std::chrono::milliseconds limit);
    QNetworkAccessManager* manager_;
};

}  // namespace app
