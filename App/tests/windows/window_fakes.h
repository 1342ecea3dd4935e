/*
 * Keeps all state in public members that a test fills beforehand and inspects afterwards.
 * `FakeEngine` owns one of each fake and builds the `WindowServices` from them, so the code under
 * test and the test work on the same state. Calls to windows and between windows are logged in
 * order, which lets a test compare whole sequences. Work that waits on the scheduler goes on only
 * when the test runs it: `run` and `settle` handle what is due now, while real delays need
 * `scheduler.advance`.
 */
#pragma once

// Fakes of the window machinery's seams: a native core with option stores, a
// multi-window engine whose windows answer by scripted handlers (delivered on
// a later turn of the scheduler, as the real engine does), window frames and
// screens. Everything runs in the virtual time of a ManualScheduler.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "utils/uri_link.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"
#include "utils/window_services.h"

namespace windows_test {

using json = nlohmann::ordered_json;

class FakeCore final : public app::WindowCore {
public:
    std::map<std::string, std::string> localUi;
    // Keyed by peer id first, then by option name.
    std::map<std::pair<std::string, std::string>, std::string> peerUi;
    std::map<std::pair<std::string, std::string>, std::string> peerOptions;
    std::map<std::string, std::string> peers;
    std::map<std::string, bool> localBool;
    std::string env;
    int setEnvCalls = 0;
    int clearEnvCalls = 0;
    bool terminalAdmin = false;
    bool incomingOnly = false;
    bool outgoingOnly = false;
    std::string appName = "Kestrova";
    std::string displays;
    bool wayland = false;
    std::string uriPrefix = "kestrova://";
    // When empty, `mainHandleRelayId` hands the id back unchanged. A test sets it to map ids or to
    // return an error.
    std::function<std::expected<std::string, std::string>(const std::string&)> relayId;
    std::vector<std::string> sentUrls;
    std::map<std::string, std::optional<std::string>> sessionUi;
    // Writes made through `setLocalUiOption`, in order. Values a test puts straight into `localUi`
    // do not appear here, so the count covers the code under test alone.
    std::vector<std::pair<std::string, std::string>> localUiWrites;

    std::string getLocalUiOption(const std::string& key) override {
        auto it = localUi.find(key);
        return it == localUi.end() ? "" : it->second;
    }
    // The body has no suspension point and a QCoro task starts at once, so the value is stored
    // before the caller gets the task back.
    QCoro::Task<> setLocalUiOption(std::string key, std::string value) override {
        localUiWrites.emplace_back(key, value);
        localUi[key] = value;
        co_return;
    }
    std::string mainGetPeerUiOptionSync(const std::string& id, const std::string& key) override {
        auto it = peerUi.find({id, key});
        return it == peerUi.end() ? "" : it->second;
    }
    void mainSetPeerUiOptionSync(const std::string& id, const std::string& key, const std::string& value) override {
        peerUi[{id, key}] = value;
    }
    std::string mainGetPeerOptionSync(const std::string& id, const std::string& key) override {
        auto it = peerOptions.find({id, key});
        return it == peerOptions.end() ? "" : it->second;
    }
    std::string mainGetPeerSync(const std::string& id) override {
        auto it = peers.find(id);
        return it == peers.end() ? "" : it->second;
    }
    bool mainGetLocalBoolOptionSync(const std::string& key) override {
        auto it = localBool.find(key);
        // An option that was not set defaults by its name: the `rfind` at position 0 is a prefix
        // test, so "enable-x" reads as true and "x" as false.
        return it == localBool.end() ? key.rfind("enable-", 0) == 0 : it->second;
    }
    std::string mainGetEnv() override { return env; }
    // Leaves `env` alone, so `mainGetEnv` still returns what the test put there. The effect shows
    // in `terminalAdmin` and the counter.
    void mainSetEnv() override {
        ++setEnvCalls;
        terminalAdmin = true;
    }
    void mainClearTerminalAdminEnv() override {
        ++clearEnvCalls;
        terminalAdmin = false;
    }
    bool isIncomingOnly() override { return incomingOnly; }
    bool isOutgoingOnly() override { return outgoingOnly; }
    std::string mainGetAppNameSync() override { return appName; }
    std::string mainGetDisplays() override { return displays; }
    bool mainCurrentIsWayland() override { return wayland; }
    std::string mainUriPrefixSync() override { return uriPrefix; }
    QCoro::Task<std::expected<std::string, std::string>> mainHandleRelayId(std::string id) override {
        if (relayId) co_return relayId(id);
        co_return id;
    }
    void sendUrlScheme(std::string url) override { sentUrls.push_back(std::move(url)); }
    QCoro::Task<std::optional<std::string>> sessionGetUiOption(std::string sessionId) override {
        auto it = sessionUi.find(sessionId);
        // A session that is absent and one stored with nullopt read the same.
        co_return it == sessionUi.end() ? std::nullopt : it->second;
    }
};

// Window state by id, and a log of what was done to which window.
class FakeWindows final : public app::WindowOps {
public:
    struct State {
        // nullopt stands for a window whose frame cannot be read. Otherwise a window starts as
        // 800x600 at 10,10.
        std::optional<app::Rect> frame = app::Rect::fromLTWH(10, 10, 800, 600);
        bool maximized = false;
        bool minimized = false;
        bool fullScreen = false;
        bool visible = false;
        bool preventClose = true;
        bool closed = false;
        std::string title;
    };
    std::map<int, State> windows;
    std::vector<std::string> calls;

    // `operator[]` creates a missing entry, here and in the getters below, so asking about an
    // unknown id yields a default window instead of failing.
    State& at(int id) { return windows[id]; }

    std::optional<app::Rect> frame(int id) override { return windows[id].frame; }
    QCoro::Task<> setFrame(int id, app::Rect f) override {
        record(id, "setFrame " + rect(f));
        windows[id].frame = f;
        co_return;
    }
    QCoro::Task<> setSize(int id, double w, double h) override {
        record(id, "setSize " + num(w) + "x" + num(h));
        // Resizing keeps the top left corner and moving keeps the size. A window without a frame
        // starts from a default `Rect` and has a frame afterwards.
        auto f = windows[id].frame.value_or(app::Rect{});
        windows[id].frame = app::Rect::fromLTWH(f.left, f.top, w, h);
        co_return;
    }
    QCoro::Task<> moveTo(int id, double l, double t) override {
        record(id, "moveTo " + num(l) + "," + num(t));
        auto f = windows[id].frame.value_or(app::Rect{});
        windows[id].frame = app::Rect::fromLTWH(l, t, f.width(), f.height());
        co_return;
    }
    // Logged but not applied: the frame stays as it was, so a test has to look for "center" in the
    // calls.
    QCoro::Task<> center(int id) override {
        record(id, "center");
        co_return;
    }
    bool isMaximized(int id) override { return windows[id].maximized; }
    bool isMinimized(int id) override { return windows[id].minimized; }
    bool isFullScreen(int id) override { return windows[id].fullScreen; }
    bool isVisible(int id) override { return windows[id].visible; }
    QCoro::Task<> maximize(int id) override {
        record(id, "maximize");
        // The frame is not enlarged. A test that needs a maximized window with a screen-sized
        // frame sets both.
        windows[id].maximized = true;
        co_return;
    }
    QCoro::Task<> restore(int id) override {
        record(id, "restore");
        // Clears the minimized flag and leaves `maximized` and `fullScreen` as they are.
        windows[id].minimized = false;
        co_return;
    }
    QCoro::Task<> setFullScreen(int id, bool on) override {
        record(id, std::string("setFullScreen ") + (on ? "true" : "false"));
        windows[id].fullScreen = on;
        co_return;
    }
    QCoro::Task<> show(int id) override {
        record(id, "show");
        windows[id].visible = true;
        co_return;
    }
    QCoro::Task<> hide(int id) override {
        record(id, "hide");
        windows[id].visible = false;
        co_return;
    }
    QCoro::Task<> focus(int id) override {
        record(id, "focus");
        co_return;
    }
    QCoro::Task<> setTitle(int id, std::string title) override {
        record(id, "setTitle " + title);
        windows[id].title = title;
        co_return;
    }
    QCoro::Task<> setPreventClose(int id, bool on) override {
        record(id, std::string("setPreventClose ") + (on ? "true" : "false"));
        windows[id].preventClose = on;
        co_return;
    }
    QCoro::Task<> close(int id) override {
        record(id, "close");
        // The entry stays in the map, so its state can still be read after closing.
        windows[id].closed = true;
        windows[id].visible = false;
        co_return;
    }
    QCoro::Task<> setResizable(int id, bool on) override {
        record(id, std::string("setResizable ") + (on ? "true" : "false"));
        co_return;
    }
    QCoro::Task<> setMovable(int id, bool on) override {
        record(id, std::string("setMovable ") + (on ? "true" : "false"));
        co_return;
    }

    std::vector<std::string> callsOf(int id) const {
        std::vector<std::string> out;
        // The colon and space belong to the prefix so that ids cannot be confused: "1: " does not
        // match "11: show".
        std::string prefix = std::to_string(id) + ": ";
        for (const auto& c : calls) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size()));
        }
        return out;
    }

    static std::string num(double v) {
        char buf[32];
        // `%g` drops trailing zeros, so 800.0 becomes "800" and 720.5 stays "720.5". It keeps six
        // significant digits, so larger or finer values are rounded in the log.
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }
    // A `Rect` holds edges, but the text shows position and size: edges 190, 140, 990, 740 give
    // "190,140 800x600".
    static std::string rect(const app::Rect& r) {
        return num(r.left) + "," + num(r.top) + " " + num(r.width()) + "x" + num(r.height());
    }

private:
    void record(int id, const std::string& what) { calls.push_back(std::to_string(id) + ": " + what); }
};

// Windows created through it get ids from `nextId`; a method to a window runs
// the handler scripted for that window on a later turn of the scheduler.
class FakeTransport final : public app::WindowTransport {
public:
    using Handler = std::function<json(const std::string& method, const json& args)>;
    struct Call {
        int to;
        std::string method;
        json args;
    };

    // Keeps a reference, so the scheduler must outlive the transport and any call still waiting in
    // it.
    explicit FakeTransport(ui_engine::Scheduler& scheduler) : scheduler_(scheduler) {}

    // Starts at 1 because the tests use id 0 for the main window.
    int nextId = 1;
    std::vector<std::string> created;  // argument texts in creation order
    std::vector<Call> calls;
    std::map<int, Handler> handlers;
    // Runs for every created window (a test can script its handler).
    std::function<void(int id, const std::string& args)> onCreate;

    QCoro::Task<int> createWindow(std::string arguments) override {
        int id = nextId++;
        created.push_back(arguments);
        // Runs before the id is returned, so a handler scripted here is in place before the caller
        // can send the window its first method.
        if (onCreate) onCreate(id, arguments);
        co_return id;
    }
    QCoro::Task<Reply> invokeMethod(int to, std::string method, json args) override {
        // Logged before the wait, so a call shows up even if the scheduler never runs again or no
        // handler exists.
        calls.push_back(Call{to, method, args});
        // A zero delay still suspends until the scheduler runs. The parameters are taken by value
        // and live in the coroutine frame, so they stay valid across the wait.
        co_await ui_engine::sleep_for(scheduler_, std::chrono::milliseconds(0));
        // Looked up after the wait, so a handler added between sending and delivery is still
        // found.
        auto it = handlers.find(to);
        if (it == handlers.end()) {
            // A missing handler gives a failed reply with a message, not an exception.
            co_return Reply{false, json(), "No window with id " + std::to_string(to)};
        }
        co_return Reply{true, it->second(method, args), ""};
    }

    std::vector<std::string> methodsTo(int id) const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c.to == id) out.push_back(c.method);
        }
        return out;
    }
    // Targets and methods in sending order, as in "0:show", for checking the order across windows.
    std::vector<std::string> allMethods() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(std::to_string(c.to) + ":" + c.method);
        return out;
    }

private:
    ui_engine::Scheduler& scheduler_;
};

// The platform's links: the initial one as set, later ones handed to `sink`.
struct FakeUriLinkSource final : app::common::UriLinkSource {
    std::optional<std::string> initial;
    // Empty until `listen` is called, and calling an empty `std::function` throws. A second
    // `listen` replaces the first callback.
    std::function<void(std::optional<std::string>)> sink;
    std::optional<std::string> initialLink() override { return initial; }
    std::shared_ptr<void> listen(std::function<void(std::optional<std::string>)> onLink) override {
        sink = std::move(onLink);
        // A non-null placeholder handle. Releasing it does not clear `sink`.
        return std::make_shared<int>(0);
    }
};

class FakeScreens final : public app::ScreenSource {
public:
    // The visible frame starts 25 px down, leaving 1055 of the 1080 px in height for windows.
    std::vector<app::ScreenInfo> list{{app::Rect{0, 0, 1920, 1080}, app::Rect{0, 25, 1920, 1080}, 2.0}};
    std::vector<app::ScreenInfo> screens() override { return list; }
};

// One engine's seams bundled with fakes.
struct FakeEngine {
    // Members are initialized in the order declared, so the scheduler has to precede `transport`,
    // and everything `services` is built from has to precede `services`.
    ui_engine::ManualScheduler scheduler;
    FakeCore core;
    FakeWindows windows;
    FakeTransport transport{scheduler};
    FakeScreens screens;
    std::vector<std::string> log;
    // The log callback captures `this`, so a copied or moved `FakeEngine` would keep writing to
    // the log of the first one.
    app::WindowServices services{core, windows, transport, screens, scheduler,
                                 [this](const std::string& line) { log.push_back(line); }};

    bool logged(const std::string& needle) const {
        for (const auto& l : log) {
            if (l.find(needle) != std::string::npos) return true;
        }
        return false;
    }

    // Runs what is due until nothing is left at this instant.
    void settle() {
        // The limit stops a task that keeps rescheduling itself from hanging the test.
        for (int i = 0; i < 1000 && scheduler.pending() > 0; ++i) {
            scheduler.run_ready();
        }
    }

    template <typename T>
    T run(QCoro::Task<T> task) {
        // `spawn` returns a shared slot that is filled when the task completes. Virtual time does
        // not move in this loop, so a task waiting for a later moment fails the check below.
        auto slot = ui_engine::spawn(std::move(task));
        for (int i = 0; i < 1000 && !slot->has_value(); ++i) scheduler.run_ready();
        EXPECT_TRUE(slot->has_value()) << "the task did not finish";
        // A gtest `ASSERT` cannot be used in a function that returns a value, so a failure is
        // reported and a default `T` returned. `T` must therefore be default constructible.
        return slot->has_value() ? std::move(**slot) : T{};
    }
    // A task without a result reports through a flag instead of an optional, but the loop and its
    // limit are the same.
    void run(QCoro::Task<> task) {
        auto done = ui_engine::spawn(std::move(task));
        for (int i = 0; i < 1000 && !*done; ++i) scheduler.run_ready();
        EXPECT_TRUE(*done) << "the task did not finish";
    }
};

}  // namespace windows_test
