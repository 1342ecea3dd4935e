#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "ui_engine/scheduler.h"

namespace ui_engine {

class WindowManager;

// A named method that one window sends to another.
struct MethodCall {
    std::string method;
    nlohmann::ordered_json arguments;
    int from_window_id = 0;
};

// The outcome of a call between windows: the handler's reply, or why the call
// could not be delivered (a plain struct: std::expected of a JSON value trips
// the compiler inside coroutine tasks).
struct MethodResult {
    bool ok = false;
    nlohmann::ordered_json value;  // the reply when ok
    std::string error;             // a sentence naming the window otherwise
};

// The one method handler of a window; its result is the reply.
using MethodHandler = std::function<QCoro::Task<nlohmann::ordered_json>(MethodCall)>;

// All windows of the process. The main window is 0; windows created from a
// JSON argument text get ids from 1, never reused. A new window's engine is
// started by the launcher that App installs, on the next turn of the loop,
// so the creator gets its id back first.
//
// Failure contract: a call to a window that does not exist or has no handler
// fails with a sentence naming the window; the handler's own reply passes
// unchanged.
class MultiWindowEngine {
public:
    using Launcher = std::function<void(int window_id, const std::string& arguments)>;

    static constexpr int kMainWindowId = 0;

    explicit MultiWindowEngine(Scheduler& scheduler);

    void set_launcher(Launcher launcher);
    int create_window(std::string arguments);

    // An engine puts its window under its id once it exists, and takes it
    // away (with its handler) when the engine ends.
    void attach(int window_id, WindowManager* window);
    void detach(int window_id);
    WindowManager* window(int window_id) const;

    void set_method_handler(int window_id, MethodHandler handler);
    QCoro::Task<MethodResult> invoke_method(
        int from_window_id, int to_window_id, std::string method, nlohmann::ordered_json arguments = nullptr);

    // Ids of every live window but the main one, in increasing order.
    std::vector<int> sub_window_ids() const;
    // The JSON argument text a window was created with.
    std::string arguments_of(int window_id) const;

    QCoro::Task<> set_full_screen(int window_id, bool on);

private:
    struct Entry {
        WindowManager* window = nullptr;
        MethodHandler handler;
        std::string arguments;
    };
    Scheduler& scheduler_;
    Launcher launcher_;
    int next_id_ = 1;
    std::map<int, Entry> windows_;
};

}  // namespace ui_engine
