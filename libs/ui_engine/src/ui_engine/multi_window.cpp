/*
 * Keeps a table of windows by id and passes method calls between them. create_window makes the
 * entry at once and leaves the launch to a later scheduler turn; attach and set_method_handler
 * then fill the entry in, and detach drops it whole. invoke_method reports an unknown window, a
 * missing handler or a standard exception as a failed MethodResult.
 */
#include "ui_engine/multi_window.h"

#include "ui_engine/window_manager.h"

namespace ui_engine {

MultiWindowEngine::MultiWindowEngine(Scheduler& scheduler) : scheduler_(scheduler) {}

void MultiWindowEngine::set_launcher(Launcher launcher) { launcher_ = std::move(launcher); }

int MultiWindowEngine::create_window(std::string arguments) {
    int id = next_id_++;
    windows_[id].arguments = arguments;
    scheduler_.post([this, id, arguments = std::move(arguments)] {
        // The launcher is read when the task runs, so one set after create_window but before that
        // turn is still used. The task holds a bare this, so the engine must still exist then.
        if (launcher_) launcher_(id, arguments);
    });
    return id;
}

// operator[] adds an entry if there is none, so a window not made by create_window can attach too.
void MultiWindowEngine::attach(int window_id, WindowManager* window) { windows_[window_id].window = window; }

void MultiWindowEngine::detach(int window_id) { windows_.erase(window_id); }

WindowManager* MultiWindowEngine::window(int window_id) const {
    auto it = windows_.find(window_id);
    // Null also for a window that was created but has not attached yet.
    return it == windows_.end() ? nullptr : it->second.window;
}

void MultiWindowEngine::set_method_handler(int window_id, MethodHandler handler) {
    windows_[window_id].handler = std::move(handler);
}

QCoro::Task<MethodResult> MultiWindowEngine::invoke_method(
    int from_window_id, int to_window_id, std::string method, nlohmann::ordered_json arguments) {
    // Delivered on a later turn, as a message between engines would be.
    co_await sleep_for(scheduler_, std::chrono::milliseconds(0));
    // Looked up only after the wait, so a window detached in the meantime is reported as unknown.
    auto it = windows_.find(to_window_id);
    if (it == windows_.end()) {
        co_return MethodResult{false, nullptr, "No window with id " + std::to_string(to_window_id) + " to call \"" + method + "\" on."};
    }
    if (!it->second.handler) {
        co_return MethodResult{false, nullptr, "Window " + std::to_string(to_window_id) + " has no method handler for \"" + method + "\"."};
    }
    auto handler = it->second.handler;  // the window may go while the handler runs
    // Copied because method is moved into the call next, and the refusal text still needs it.
    const std::string method_name = method;
    MethodCall call{std::move(method), std::move(arguments), from_window_id};
    // A handler that refuses the call (bad arguments) fails it for the caller
    // only; the exception never reaches the event loop.
    std::string refused;
    nlohmann::ordered_json reply;
    try {
        reply = co_await handler(std::move(call));
    } catch (const std::exception& e) {
        refused = e.what();
    }
    if (!refused.empty()) {
        co_return MethodResult{false, nullptr, "Window " + std::to_string(to_window_id) + " refused \"" + method_name + "\": " + refused};
    }
    co_return MethodResult{true, std::move(reply), {}};
}

std::vector<int> MultiWindowEngine::sub_window_ids() const {
    std::vector<int> ids;
    for (const auto& [id, entry] : windows_) {
        // Windows still waiting for their launch are listed too, since their entry already exists.
        if (id != kMainWindowId) ids.push_back(id);
    }
    return ids;
}

std::string MultiWindowEngine::arguments_of(int window_id) const {
    auto it = windows_.find(window_id);
    // An unknown id reads the same as a window created with empty arguments.
    return it == windows_.end() ? std::string() : it->second.arguments;
}

QCoro::Task<> MultiWindowEngine::set_full_screen(int window_id, bool on) {
    // Does nothing for an unknown or unattached window.
    if (auto* w = window(window_id)) co_await w->set_full_screen(on);
}

}  // namespace ui_engine
