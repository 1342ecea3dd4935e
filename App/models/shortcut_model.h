#pragma once

#include <memory>
#include <string>

namespace app {

class FFI;

// The session's keyboard shortcuts. Bindings, handlers and the local
// dispatcher come with the session's shortcuts; until then a triggered
// action is logged and the model holds nothing to clear.
class ShortcutModel {
public:
    explicit ShortcutModel(std::weak_ptr<FFI> parent) : parent_(std::move(parent)) {}
    // Answers whether a handler ran.
    bool onTriggered(const std::string&) { return false; }
    void clear() {}

private:
    std::weak_ptr<FFI> parent_;
};

}  // namespace app
