#include "generated_bridge/bridge_runtime.h"

namespace app::bridge::detail {

namespace {

std::string unsupported(const WireValue& action, const WireValue& whole) {
    return "Unsupported message, action=" + describe(action) + " raw=" + describe(whole);
}

}  // namespace

Reply interpret_reply(PortMessage&& message) {
    if (!message) {
        return Reply{ReplyAction::Error, {}, CallError::decode(message.error())};
    }
    const WireValue& whole = *message;
    const auto* items = whole.array();
    if (items == nullptr || items->empty()) {
        return Reply{ReplyAction::Error, {}, CallError::decode(unsupported(items == nullptr ? whole : WireValue{}, whole))};
    }
    auto action = (*items)[0].integer();
    if (!action || *action < 0 || *action > 2) {
        return Reply{ReplyAction::Error, {}, CallError::decode(unsupported((*items)[0], whole))};
    }
    if (*action == 0) {
        Reply r;
        r.action = ReplyAction::Value;
        if (items->size() > 1) {
            r.value = std::move(const_cast<WireValue&>((*items)[1]));
        }
        return r;
    }
    if (*action == 1) {
        const WireValue* code = items->size() > 1 ? &(*items)[1] : nullptr;
        const WireValue* text = items->size() > 2 ? &(*items)[2] : nullptr;
        if (code == nullptr || code->text() == nullptr) {
            return Reply{ReplyAction::Error, {}, CallError::decode("type error: the error code is not a text in " + describe(whole))};
        }
        if (text == nullptr || text->text() == nullptr) {
            return Reply{ReplyAction::Error, {}, CallError::decode("type error: the error message is not a text in " + describe(whole))};
        }
        BridgeError e{*code->text(), *text->text(), std::nullopt};
        if (items->size() > 3 && !(*items)[3].is_null()) {
            e.details = (*items)[3];
        }
        return Reply{ReplyAction::Error, {}, CallError::from_bridge(std::move(e))};
    }
    return Reply{ReplyAction::Close, {}, {}};
}

CallError sync_abort(const CallDescription& call, const std::string& why) {
    // There is no stack to show for a native call: the call itself is the trace.
    std::string trace = "at wire_" + std::string(call.name) + "(";
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        trace += (i > 0 ? ", " : "") + std::string(call.arguments[i].name);
    }
    trace += ")";
    return CallError::from_bridge(BridgeError{kExecuteSyncAbort, why, WireValue{std::move(trace)}});
}

std::expected<WireValue, CallError> read_sync_return(const CallDescription& call, WireSyncReturn result) {
    auto copied = copy_message(result);
    if (!copied) {
        return std::unexpected(sync_abort(call, copied.error()));
    }
    const auto* items = copied->array();
    if (items == nullptr || items->size() != 2) {
        return std::unexpected(sync_abort(call, "type error: expected [value, ok] but got " + describe(*copied)));
    }
    const auto* ok = std::get_if<bool>(&(*items)[1].v);
    if (ok == nullptr) {
        return std::unexpected(sync_abort(call, "type error: ok is " + std::string(kind_name((*items)[1])) + ", not a bool"));
    }
    if (!*ok) {
        const auto* text = (*items)[0].text();
        if (text == nullptr) {
            return std::unexpected(sync_abort(call, "type error: the error of the native core is " + std::string(kind_name((*items)[0])) + ", not a text"));
        }
        return std::unexpected(CallError::from_bridge(BridgeError{kExecuteSync, *text, std::nullopt}));
    }
    return std::move(const_cast<WireValue&>((*items)[0]));
}

}  // namespace app::bridge::detail
