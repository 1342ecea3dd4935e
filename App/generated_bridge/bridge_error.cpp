#include "generated_bridge/bridge_error.h"

namespace app::bridge {

std::string BridgeError::to_string() const {
    return "BridgeError(" + code + ", " + message + ")";
}

CallError CallError::from_bridge(BridgeError error) {
    CallError e;
    e.kind = Kind::Bridge;
    e.message = error.message;
    e.bridge = std::move(error);
    return e;
}

CallError CallError::lookup(std::string text) {
    CallError e;
    e.kind = Kind::Lookup;
    e.message = std::move(text);
    return e;
}

CallError CallError::decode(std::string text) {
    CallError e;
    e.kind = Kind::Decode;
    e.message = std::move(text);
    return e;
}

CallError CallError::closed(std::string text) {
    CallError e;
    e.kind = Kind::Closed;
    e.message = std::move(text);
    return e;
}

std::string CallError::to_string() const {
    return kind == Kind::Bridge ? bridge.to_string() : message;
}

}  // namespace app::bridge
