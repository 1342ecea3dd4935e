#include "common/option_helpers.h"

#include <QString>
#include <nlohmann/json.hpp>

#include "common/common.h"
#include "common/engine_context.h"

namespace app {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "allow-" keys and these three are off unless set to "Y".
bool isOffByDefault(std::string_view key) {
    return startsWith(key, "allow-") || key == "stop-service" || key == "direct-server" || key == "force-always-relay";
}

CoreResult<bool> notBound() { return std::unexpected(std::string("the native core is not bound")); }

}  // namespace

bool option2bool(std::string_view key, std::string_view value) {
    if (startsWith(key, "enable-")) return value != "N";
    if (isOffByDefault(key)) return value == "Y";
    return value != "N";
}

std::string bool2option(std::string_view key, bool on, bool customClient) {
    if (startsWith(key, "enable-") && key != "enable-udp-punch" && key != "enable-ipv6-punch" && key != "enable-webrtc") {
        return on ? DefaultOptions::yes(customClient) : "N";
    }
    if (isOffByDefault(key)) return on ? "Y" : DefaultOptions::no(customClient);
    return on ? "Y" : "N";
}

bool is_plain_http_text(const QByteArray& body) {
    // Valid UTF-8 without a leading byte-order mark (which the decoder drops)
    // comes out of the round trip unchanged.
    return !body.startsWith("\xEF\xBB\xBF") && QByteArrayView(body).isValidUtf8();
}

std::string decode_http_response(const QByteArray& body) {
    if (is_plain_http_text(body)) return std::string(body.constData(), static_cast<std::size_t>(body.size()));
    // QString's UTF-8 decoder replaces malformed sequences and never throws.
    return QString::fromUtf8(body).toStdString();
}

OptionHelpers::OptionHelpers(EngineContext& context) : context_(context) {}

FrameCore* OptionHelpers::core() { return context_.core(); }

bool OptionHelpers::isCustomClient() {
    if (!context_.customClientCache) {
        FrameCore* c = core();
        if (!c) return false;  // not cached: the bridge may come later
        auto answer = c->isCustomClient();
        context_.customClientCache = answer.value_or(false);
    }
    return *context_.customClientCache;
}

QCoro::Task<CoreResult<bool>> OptionHelpers::mainGetBoolOption(std::string key) {
    FrameCore* c = core();
    if (!c) co_return notBound();
    auto value = co_await c->mainGetOption(key);
    if (!value) co_return std::unexpected(value.error());
    co_return option2bool(key, *value);
}

CoreResult<bool> OptionHelpers::mainGetBoolOptionSync(const std::string& key) {
    FrameCore* c = core();
    if (!c) return notBound();
    auto value = c->mainGetOptionSync(key);
    if (!value) return std::unexpected(value.error());
    return option2bool(key, *value);
}

QCoro::Task<CoreResult<bool>> OptionHelpers::mainSetBoolOption(std::string key, bool value) {
    FrameCore* c = core();
    if (!c) co_return notBound();
    std::string text = bool2option(key, value);
    co_return co_await c->mainSetOption(std::move(key), std::move(text));
}

CoreResult<bool> OptionHelpers::mainGetLocalBoolOptionSync(const std::string& key) {
    FrameCore* c = core();
    if (!c) return notBound();
    auto value = c->mainGetLocalOption(key);
    if (!value) return std::unexpected(value.error());
    return option2bool(key, *value);
}

QCoro::Task<CoreResult<bool>> OptionHelpers::mainSetLocalBoolOption(std::string key, bool value) {
    FrameCore* c = core();
    if (!c) co_return notBound();
    std::string text = bool2option(key, value);
    co_return co_await c->mainSetLocalOption(std::move(key), std::move(text));
}

CoreResult<bool> OptionHelpers::mainGetPeerBoolOptionSync(const std::string& peerId, const std::string& key) {
    FrameCore* c = core();
    if (!c) return notBound();
    auto value = c->mainGetPeerOptionSync(peerId, key);
    if (!value) return std::unexpected(value.error());
    return option2bool(key, *value);
}

CoreResult<bool> OptionHelpers::isOptionFixed(const std::string& key) {
    FrameCore* c = core();
    if (!c) return notBound();
    return c->mainIsOptionFixed(key);
}

CoreResult<bool> OptionHelpers::buildinIsYes(const std::string& key) {
    FrameCore* c = core();
    if (!c) return notBound();
    auto value = c->mainGetBuildinOption(key);
    if (!value) return std::unexpected(value.error());
    return *value == "Y";
}

CoreResult<bool> OptionHelpers::listNotEmpty(const std::string& key) {
    FrameCore* c = core();
    if (!c) return notBound();
    auto value = c->mainGetOptionSync(key);
    if (!value) return std::unexpected(value.error());
    return !value->empty() && *value != ",";
}

std::map<std::string, std::string> OptionHelpers::getHttpHeaders() {
    std::string token;
    if (FrameCore* c = core()) token = c->mainGetLocalOption("access_token").value_or("");
    return {{"Authorization", "Bearer " + token}};
}

std::vector<std::string> OptionHelpers::getPrinterNames() {
    FrameCore* c = core();
    if (!c) return {};
    auto text = c->mainGetPrinterNames();
    if (!text || text->empty()) return {};
    auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) {
        context_.log("failed to parse printer names, err: the answer is not a JSON list");
        return {};
    }
    const std::string own = common::appName(context_) + " Printer";
    std::vector<std::string> names;
    for (const auto& item : parsed) {
        std::string name = item.is_string() ? item.get<std::string>() : item.dump();
        if (name != own) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace app
