#include "models/ab_decoders.h"

#include "common/common.h"

namespace app {
namespace {

using json = nlohmann::json;

std::expected<json, std::string> decodeKind(const std::string& body, int statusCode, bool wantList) {
    auto parsed = json::parse(body, nullptr, false);
    if (!parsed.is_discarded() && (wantList ? parsed.is_array() : parsed.is_object())) return parsed;
    std::string message;
    if (!body.empty() && body.size() < 128) {
        message = body;
    } else if (parsed.is_discarded()) {
        message = "the reply is not JSON";
    } else {
        message = wantList ? "the reply is not a JSON list" : "the reply is not a JSON object";
    }
    if (statusCode == 200) return std::unexpected(message);
    return std::unexpected("HTTP " + std::to_string(statusCode) + ", " + message);
}

bool text(const json& object, const char* key, std::string& out, std::string& error) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) {
        error = std::string("type error: \"") + key + "\" is not a text";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

}  // namespace

std::expected<AbProfile, std::string> AbProfile::fromJson(const json& object) {
    if (!object.is_object()) return std::unexpected(std::string("type error: a profile is not an object"));
    AbProfile p;
    std::string error;
    if (!text(object, "guid", p.guid, error) || !text(object, "name", p.name, error) ||
        !text(object, "owner", p.owner, error) || !text(object, "note", p.note, error)) {
        return std::unexpected(error);
    }
    if (auto it = object.find("info"); it != object.end()) p.info = *it;
    if (auto it = object.find("rule"); it != object.end() && !it->is_null()) {
        if (!it->is_number_integer()) return std::unexpected(std::string("type error: \"rule\" is not an integer"));
        p.rule = it->get<std::int64_t>();
    }
    return p;
}

std::string ShareRule::desc(EngineContext& context, std::int64_t rule) {
    switch (rule) {
        case 1: return common::translate(context, "Read-only");
        case 2: return common::translate(context, "Read/Write");
        case 3: return common::translate(context, "Full Control");
        default: return std::to_string(rule);
    }
}

std::expected<AbTag, std::string> AbTag::fromJson(const json& object) {
    if (!object.is_object()) return std::unexpected(std::string("type error: a tag is not an object"));
    AbTag t;
    std::string error;
    if (!text(object, "name", t.name, error)) return std::unexpected(error);
    auto c = object.find("color");
    if (c == object.end() || !c->is_number_integer()) return std::unexpected(std::string("type error: \"color\" is not an integer"));
    t.color = static_cast<std::uint32_t>(c->get<std::int64_t>());
    return t;
}

std::expected<json, std::string> jsonDecodeRespMap(const std::string& body, int statusCode) {
    return decodeKind(body, statusCode, false);
}

std::expected<json, std::string> jsonDecodeRespList(const std::string& body, int statusCode) {
    return decodeKind(body, statusCode, true);
}

std::string jsonDecodeActionResp(const std::string& body, int statusCode) {
    if (statusCode == 200 && body.empty()) return {};
    std::string message;
    auto parsed = json::parse(body, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        auto err = parsed.find("error");
        // No "error" (or a null one) is no message: a plain {} is a done edit.
        if (err != parsed.end() && !err->is_null()) message = err->is_string() ? err->get<std::string>() : err->dump();
        if (message.empty() && statusCode == 200) return {};
    }
    if (message.empty()) {
        if (statusCode != 200) message = "HTTP " + std::to_string(statusCode);
        if (!body.empty()) message += (message.empty() ? "" : ", ") + body;
    }
    if (message.empty()) message = "unknown error";
    return message;
}

}  // namespace app
