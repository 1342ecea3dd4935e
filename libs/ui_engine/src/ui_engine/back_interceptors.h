#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui_engine {

using InterceptorId = std::uint64_t;

// The handlers that see a window's back (pop-route) action before the window
// does, one chain per window engine. The newest handler is asked first; the
// first that answers true consumes the action.
class BackInterceptorChain {
public:
    InterceptorId add(std::string name, std::function<bool()> handler);
    // Removes one handler by the id add() gave; an unknown id does nothing.
    void remove(InterceptorId id);
    // Removes every handler registered under this name.
    void remove_named(const std::string& name);
    // Answers whether a handler consumed the action.
    bool dispatch();

    bool contains(const std::string& name) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        InterceptorId id;
        std::string name;
        std::function<bool()> handler;
    };
    InterceptorId next_ = 1;
    std::vector<Entry> entries_;
};

}  // namespace ui_engine
