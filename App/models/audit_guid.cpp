// The GUID of the API server's audit record of this connection, fetched on
// every "peer_info" so that a note can be attached to it at the end.

#include <QUrl>
#include <QUrlQuery>

#include "models/ffi_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "utils/http_service.h"

namespace app {

namespace {
int connTypeCode(const std::shared_ptr<FFI>& ffi) {
    if (!ffi) return 0;
    switch (ffi->connType) {
        case ConnType::defaultConn: return 0;
        case ConnType::fileTransfer: return 1;
        case ConnType::portForward:
        case ConnType::rdp: return 2;
        case ConnType::viewCamera: return 3;
        case ConnType::terminal: return 4;
    }
    return 0;
}

// The address with its query; the values are encoded so that a peer ID or
// connection id cannot add parameters of its own.
std::string auditAddress(const std::string& server, const std::string& peerId, const std::string& connSessionId, int code) {
    QUrl url(QString::fromStdString(server));
    QUrlQuery query(url);
    query.addQueryItem("id", http_service::queryValue(peerId));
    query.addQueryItem("session_id", http_service::queryValue(connSessionId));
    query.addQueryItem("conn_type", QString::number(code));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded).toStdString();
}
}  // namespace

QCoro::Task<> FfiModel::queryAuditGuid(std::string peerId) {
    auto& core = services_.core;
    if (core.isDisableAccount()) co_return;
    if (core.sessionGetAuditServerSync(sessionId, "conn/active").empty()) co_return;
    if (core.mainGetLocalOption("allow-ask-for-note") != "Y") co_return;
    if (!core.sessionGetAuditGuid(sessionId).empty()) {
        log("Get cached audit GUID");
        co_return;
    }
    const std::string server = core.sessionGetAuditServerSync(sessionId, "conn/active");
    if (server.empty()) co_return;
    const std::string c0 = core.sessionGetConnSessionId(sessionId);
    const int code = connTypeCode(parent());
    std::weak_ptr<FFI> weak = parent_;
    auto gone = [&weak] {
        auto ffi = weak.lock();
        return !ffi || ffi->closed;
    };
    for (int attempt = 1; attempt <= kAuditAttempts; ++attempt) {
        if (gone()) co_return;
        const std::string c = core.sessionGetConnSessionId(sessionId);
        if (c != c0) {
            log("connSessionId changed, stopping audit GUID query");
            co_return;
        }
        const std::string address = auditAddress(server, peerId, c, code);
        log("Querying audit GUID, attempt " + std::to_string(attempt) + "/" + std::to_string(kAuditAttempts));
        HttpHeaders headers = {{"Authorization", "Bearer " + core.mainGetLocalOption("access_token")},
                               {"Content-Type", "application/json"}};
        auto response = co_await services_.http.get(address, std::move(headers), kAuditRequestLimit);
        if (gone()) co_return;
        if (!response) {
            log("Error querying audit GUID (attempt " + std::to_string(attempt) + "): " + response.error());
        } else if (response->statusCode != 200) {
            log("Failed to query audit GUID. Status: " + std::to_string(response->statusCode) + ", Body: " + response->body);
            co_return;
        } else {
            auto body = nlohmann::json::parse(response->body, nullptr, false);
            if (body.is_discarded()) {
                log("Error querying audit GUID (attempt " + std::to_string(attempt) + "): the body is not JSON");
            } else if (body.is_string() && !body.get<std::string>().empty()) {
                // A GUID the core refused is not stored: the attempt failed and the next one asks again.
                auto stored = co_await core.sessionSetAuditGuid(sessionId, body.get<std::string>());
                if (gone()) co_return;
                if (stored) {
                    log("Successfully retrieved audit GUID");
                    co_return;
                }
                log("Error querying audit GUID (attempt " + std::to_string(attempt) + "): " + stored.error());
            }
        }
        if (attempt < kAuditAttempts) co_await ui_engine::sleep_for(services_.scheduler, kAuditDelays[attempt - 1]);
    }
    log("Failed to retrieve audit GUID after 6 attempts");
}

}  // namespace app
