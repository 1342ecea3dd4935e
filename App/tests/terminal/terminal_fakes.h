#pragma once

#include <coroutine>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "models/terminal_core.h"
#include "models/terminal_model.h"
#include "session_fakes.h"
#include "ui_engine/platform_facilities.h"

namespace app::testing {

// Records every terminal call as "name args"; a call named in `errors`
// fails with that text, one named in `hang` answers only after a minute.
// Going away, it ends the answers still held, as the bridge does for the
// calls pending when its engine closes.
class FakeTerminalCore final : public TerminalCore {
public:
    explicit FakeTerminalCore(ui_engine::Scheduler& s) : scheduler(s) {}
    ~FakeTerminalCore() override {
        for (auto& held : held_) held->release(false);
    }
    ui_engine::Scheduler& scheduler;
    std::vector<std::string> calls;
    std::map<std::string, std::string> errors;
    std::set<std::string> hang;

    QCoro::Task<Done> answer(std::string name, std::string line) {
        calls.push_back(name + line);
        if (hang.contains(name)) {
            auto held = std::make_shared<Held>();
            held_.push_back(held);
            scheduler.call_after(std::chrono::minutes(1), [held] { held->release(true); });
            const bool inTime = co_await HeldAwaiter{held.get()};
            if (!inTime) co_return std::unexpected(std::string("the engine was closed before the native core answered"));
        }
        if (auto it = errors.find(name); it != errors.end()) co_return std::unexpected(it->second);
        co_return true;
    }
    QCoro::Task<Done> sessionOpenTerminal(std::string, int id, int rows, int cols) override {
        return answer("open", " " + std::to_string(id) + " " + std::to_string(rows) + "x" + std::to_string(cols));
    }
    QCoro::Task<Done> sessionResizeTerminal(std::string, int id, int rows, int cols) override {
        return answer("resize", " " + std::to_string(id) + " " + std::to_string(rows) + "x" + std::to_string(cols));
    }
    QCoro::Task<Done> sessionSendTerminalInput(std::string, int id, std::string data) override {
        return answer("input", " " + std::to_string(id) + " " + data);
    }
    QCoro::Task<Done> sessionCloseTerminal(std::string, int id) override { return answer("close", " " + std::to_string(id)); }
    QCoro::Task<Done> sessionAddPortForward(std::string, int local, std::string host, int remote) override {
        return answer("add_pf", " " + std::to_string(local) + " " + host + ":" + std::to_string(remote));
    }
    QCoro::Task<Done> sessionRemovePortForward(std::string, int local) override {
        return answer("remove_pf", " " + std::to_string(local));
    }
    QCoro::Task<Done> sessionNewRdp(std::string) override { return answer("new_rdp", ""); }

private:
    struct Held {
        std::coroutine_handle<> waiter;
        std::optional<bool> answered;  // true: in time; false: the fake went away
        void release(bool inTime) {
            if (answered) return;
            answered = inTime;
            if (auto h = std::exchange(waiter, nullptr)) h.resume();
        }
    };
    // A plain pointer: the awaiting coroutine keeps the record alive.
    struct HeldAwaiter {
        Held* held;
        bool await_ready() const noexcept { return held->answered.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { held->waiter = h; }
        bool await_resume() const noexcept { return *held->answered; }
    };
    std::vector<std::shared_ptr<Held>> held_;
};

// A terminal session over the session fakes, with the terminal services.
struct TerminalHarness : SessionHarness {
    FakeTerminalCore terminalCore{scheduler};
    ui_engine::FakeClipboard clipboard;
    std::vector<std::function<void()>> frameCallbacks;
    std::vector<std::string> windowCalls;
    TerminalServices terminalServices{terminalCore, clipboard,
                                      [this](std::function<void()> fn) { frameCallbacks.push_back(std::move(fn)); }, 7,
                                      [this](int w, std::string m, nlohmann::ordered_json a) {
                                          windowCalls.push_back(std::to_string(w) + " " + m + " " + a.dump());
                                      }};
    TerminalHarness() {
        services->terminal = &terminalServices;
        ffi->id = "123456789";
    }
    void frame() {
        auto callbacks = std::move(frameCallbacks);
        frameCallbacks.clear();
        for (auto& fn : callbacks) fn();
    }
    std::shared_ptr<TerminalModel> model(int id) {
        auto m = std::make_shared<TerminalModel>(ffi, id);
        ffi->registerTerminalModel(id, m);
        return m;
    }
    void event(const nlohmann::json& e) {
        auto copy = e;
        if (!copy.contains("terminal_id")) copy["terminal_id"] = 3;
        ffi->routeTerminalResponse(copy);
        settle();
    }
};

}  // namespace app::testing
