#include "common/server_config.h"

#include <algorithm>

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include "common/common.h"
#include "common/dialog_core.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"

namespace app {
namespace {

std::string trim(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

std::optional<std::string> member(const nlohmann::json& object, const char* name, bool& bad) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string()) {
        bad = true;
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::expected<ServerConfig, std::string> fromObject(const nlohmann::json& object) {
    bool bad = false;
    auto host = member(object, "host", bad);
    auto relay = member(object, "relay", bad);
    auto api = member(object, "api", bad);
    auto key = member(object, "key", bad);
    if (bad) return std::unexpected(std::string("a server configuration member is not text"));
    return ServerConfig(*host, *relay, *api, *key);
}

}  // namespace

ServerConfig::ServerConfig(std::string id, std::string relay, std::string api, std::string k)
    : idServer(trim(id)), relayServer(trim(relay)), apiServer(trim(api)), key(trim(k)) {}

ServerConfig ServerConfig::fromOptions(const std::map<std::string, std::string>& options) {
    auto get = [&options](const char* k) {
        auto it = options.find(k);
        return it == options.end() ? std::string() : it->second;
    };
    return ServerConfig(get("custom-rendezvous-server"), get("relay-server"), get("api-server"), get("key"));
}

std::string ServerConfig::encode() const {
    nlohmann::ordered_json object;
    object["host"] = trim(idServer);
    object["relay"] = trim(relayServer);
    object["api"] = trim(apiServer);
    object["key"] = trim(key);
    // The text's UTF-8 bytes: an ASCII text gives the same bytes as one byte
    // per character, and any other text survives the round trip.
    std::string json = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    QByteArray base64 = QByteArray(json.data(), static_cast<qsizetype>(json.size()))
                            .toBase64(QByteArray::Base64UrlEncoding);
    std::string out = base64.toStdString();
    std::reverse(out.begin(), out.end());
    return out;
}

std::expected<ServerConfig, std::string> ServerConfig::decode(const std::string& text) {
    if (text.size() > kMaxShareText) return std::unexpected(std::string("the server configuration text is too long"));
    auto plain = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!plain.is_discarded() && plain.is_object()) return fromObject(plain);

    std::string reversed(text.rbegin(), text.rend());
    std::string normal;
    normal.reserve(reversed.size() + 3);
    for (char c : reversed) normal.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
    while (normal.size() % 4 != 0) normal.push_back('=');
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(normal),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::unexpected(std::string("the server configuration text is not Base64"));
    // Malformed UTF-8 is replaced, not rejected.
    std::string utf8 = QString::fromUtf8(*decoded).toStdString();
    auto object = nlohmann::json::parse(utf8, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded() || !object.is_object())
        return std::unexpected(std::string("the server configuration is not a JSON object"));
    return fromObject(object);
}

ServerErrorTexts makeServerErrorTexts() {
    return {std::make_shared<ui_engine::Observable<std::string>>(), std::make_shared<ui_engine::Observable<std::string>>(),
            std::make_shared<ui_engine::Observable<std::string>>()};
}

std::shared_ptr<SignedInUser> signedInUser(EngineContext& context) { return context.registry().find<SignedInUser>(); }

namespace common {
namespace {

// The core's check of one address, bounded in time. Empty when usable, else
// the translated reason (a time-out or a failed call included).
QCoro::Task<std::string> checkServer(EngineContext& context, std::string address) {
    auto check = dialogCore(context).mainTestIfValidServer(address, true);
    auto limited = ui_engine::with_timeout(context.scheduler(), std::move(check),
                                           std::chrono::duration_cast<std::chrono::milliseconds>(kServerCheckLimit));
    auto answer = co_await std::move(limited);
    if (!answer) {
        context.log("The check of the server " + address + " timed out");
        co_return translate(context, "Timeout");
    }
    if (!*answer) {
        context.log("main_test_if_valid_server failed: " + answer->error());
        co_return translate(context, "Failed to check the server: " + answer->error());
    }
    if ((*answer)->empty()) co_return std::string();
    co_return translate(context, **answer);
}

}  // namespace

std::string storedServerValue(const std::string& value) {
    std::string out = trim(value);
    if (out.ends_with('/')) out.pop_back();
    return out;
}

QCoro::Task<bool> setServerConfig(EngineContext& context, std::optional<ServerFieldControllers> controllers,
                                  ServerErrorTexts errors, ServerConfig config) {
    const std::array<std::string, 4> values = {storedServerValue(config.idServer), storedServerValue(config.relayServer),
                                               storedServerValue(config.apiServer), trim(config.key)};
    if (controllers) {
        for (std::size_t i = 0; i < 4; ++i)
            if ((*controllers)[i]) (*controllers)[i]->setText(QString::fromStdString(values[i]));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (values[i].empty()) continue;
        std::string address = values[i];
        std::string reason = co_await checkServer(context, address);
        if (errors[i]) errors[i]->set(reason);
        if (!reason.empty()) co_return false;
    }
    const std::string& api = values[2];
    if (!api.empty() && !api.starts_with("http://") && !api.starts_with("https://")) {
        if (errors[2]) errors[2]->set(translate(context, "API Server") + ": " + translate(context, "invalid_http"));
        co_return false;
    }

    DialogCore& core = dialogCore(context);
    auto oldApi = co_await core.mainGetApiServer();
    // What was stored before, so that a write failing part-way can be undone.
    std::array<std::string, 4> previous;
    for (std::size_t i = 0; i < 4; ++i) {
        std::string key = kServerOptionKeys[i];
        auto value = co_await core.mainGetOption(key);
        if (!value) {
            context.log("Failed to read the server configuration: " + value.error());
            showToast(context, translate(context, "Failed to read the server configuration: " + value.error()));
            co_return false;
        }
        previous[i] = *value;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        std::string key = kServerOptionKeys[i];
        std::string value = values[i];
        auto written = co_await core.mainSetOption(key, value);
        if (written) continue;
        context.log("Failed to store the server configuration: " + written.error());
        for (std::size_t j = 0; j < i; ++j) {
            std::string restoreKey = kServerOptionKeys[j];
            std::string restoreValue = previous[j];
            auto restored = co_await core.mainSetOption(restoreKey, restoreValue);
            if (!restored) context.log("Failed to restore " + std::string(kServerOptionKeys[j]) + ": " + restored.error());
        }
        showToast(context, translate(context, "Failed to store the server configuration: " + written.error()));
        co_return false;
    }
    auto newApi = co_await core.mainGetApiServer();
    if (!oldApi || !newApi) {
        context.log("Failed to read the API server in use: " + (!oldApi ? oldApi.error() : newApi.error()));
        co_return true;
    }
    if (!oldApi->empty() && *oldApi != *newApi) {
        auto user = signedInUser(context);
        if (user && !user->userName().empty()) {
            std::string old = *oldApi;
            co_await user->logOut(old);
        }
    }
    co_return true;
}

namespace {

QCoro::Task<> storeImported(EngineContext& context, std::optional<ServerFieldControllers> controllers,
                            ServerErrorTexts errors, ServerConfig config) {
    bool stored = co_await setServerConfig(context, std::move(controllers), std::move(errors), std::move(config));
    showToast(context, translate(context, stored ? "Import server configuration successfully" : "Invalid server configuration"));
}

}  // namespace

std::optional<ServerConfig> importConfig(EngineContext& context, const ServerFieldControllers* controllers,
                                         const ServerErrorTexts* errors, std::optional<std::string> text) {
    std::string t = text ? trim(*text) : std::string();
    if (t.empty()) {
        showToast(context, translate(context, "Clipboard is empty"));
        return std::nullopt;
    }
    auto decoded = ServerConfig::decode(t);
    if (!decoded) {
        context.log("Invalid server configuration: " + decoded.error());
        showToast(context, translate(context, "Invalid server configuration"));
        return std::nullopt;
    }
    if (decoded->idServer.empty()) {
        showToast(context, translate(context, "Invalid server configuration"));
        return *decoded;
    }
    std::optional<ServerFieldControllers> fields;
    if (controllers) fields = *controllers;
    ServerErrorTexts errorTexts = errors ? *errors : makeServerErrorTexts();
    ui_engine::spawn(storeImported(context, std::move(fields), std::move(errorTexts), *decoded));
    return *decoded;
}

}  // namespace common
}  // namespace app
