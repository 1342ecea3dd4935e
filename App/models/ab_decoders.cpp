#include "models/ab_decoders.h"

#include "common/common.h"
#include "models/peer_page_scan.h"
#include "models/peer_stream.h"

namespace app {
namespace {

using json = nlohmann::json;

// The message of a body that is not JSON (or not of the kind wanted).
std::string kindFailure(const std::string& body, int statusCode, bool isJson, bool wantList) {
    std::string message;
    if (!body.empty() && body.size() < 128) {
        message = body;
    } else if (!isJson) {
        message = "the reply is not JSON";
    } else {
        message = wantList ? "the reply is not a JSON list" : "the reply is not a JSON object";
    }
    if (statusCode == 200) return message;
    return "HTTP " + std::to_string(statusCode) + ", " + message;
}

std::expected<json, std::string> decodeKind(const std::string& body, int statusCode, bool wantList) {
    auto parsed = json::parse(body, nullptr, false);
    if (!parsed.is_discarded() && (wantList ? parsed.is_array() : parsed.is_object())) return parsed;
    return std::unexpected(kindFailure(body, statusCode, !parsed.is_discarded(), wantList));
}

using peer_stream::Event;
using peer_stream::Kind;

// The top object's "error" and "total" kept whole, "data"'s records read
// into peers, everything else passed over.
class PageHandler final : public peer_stream::Handler {
public:
    explicit PageHandler(PeerList& into) : peers_(into), start_(into.size()) {}
    bool isObject = false;
    PeerPage page;
    void dropRecords() { peers_.resize(start_); }

    bool on(const Event& e) override {
        if (!started_) {
            started_ = true;
            isObject = e.kind == Kind::startObject;
            if (!isObject) skipping_ = !skip_.feed(e);
            return true;
        }
        if (skipping_) {
            skipping_ = !skip_.feed(e);
            return true;
        }
        if (built_) {
            if (build_.feed(e)) {
                *built_ = build_.take();
                built_ = nullptr;
            }
            return true;
        }
        if (inData_) return record(e);
        if (e.kind == Kind::key) {
            key_ = *e.text;
        } else if (!e.closes()) {
            value(e);
        }
        return true;
    }

private:
    void value(const Event& e) {
        if (key_ == "error" || key_ == "total") {
            built_ = &(key_ == "error" ? page.error : page.total).emplace();
            if (build_.feed(e)) {
                *built_ = build_.take();
                built_ = nullptr;
            }
            return;
        }
        if (key_ == "data") {
            dropRecords();
            page.peerError.reset();
            if (e.kind == Kind::startArray) {
                inData_ = true;
                return;
            }
        }
        skipping_ = !skip_.feed(e);
    }

    bool record(const Event& e) {
        if (!inRecord_) {
            if (e.kind == Kind::endArray) {
                inData_ = false;
                return true;
            }
            // After a failed record the rest are read and dropped.
            reader_.begin(page.peerError ? (scratch_ = Peer{}) : peers_.emplace_back());
            inRecord_ = true;
        }
        if (!reader_.feed(e)) return true;
        inRecord_ = false;
        if (page.peerError) return true;
        if (auto error = reader_.error()) {
            page.peerError = std::move(error);
            peers_.pop_back();
        }
        return true;
    }

    bool started_ = false, skipping_ = false, inData_ = false, inRecord_ = false;
    std::string key_;
    peer_stream::Skipper skip_;
    peer_stream::ValueBuilder build_;
    json* built_ = nullptr;
    peer_stream::PeerReader reader_;
    Peer scratch_;
    PeerList& peers_;
    std::size_t start_;
};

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

std::expected<PeerPage, std::string> jsonDecodePeerPage(const std::string& body, int statusCode, PeerList& into) {
    // The usual page in one pass; whatever that scan declines is read here.
    if (auto page = peer_scan::scanPage(body, into)) return std::move(*page);
    PageHandler handler(into);
    bool isJson = peer_stream::parse(body, handler);
    if (isJson && handler.isObject) return std::move(handler.page);
    handler.dropRecords();
    return std::unexpected(kindFailure(body, statusCode, isJson, false));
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
