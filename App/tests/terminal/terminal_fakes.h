#pragma once

#include <map>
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
class FakeTerminalCore final : public TerminalCore {
public:
    explicit FakeTerminalCore(ui_engine::Scheduler& s) : scheduler(s) {}
    ui_engine::Scheduler& scheduler;
    std::vector<std::string> calls;
    std::map<std::string, std::string> errors;
    std::set<std::string> hang;

    QCoro::Task<Done> answer(std::string name, std::string line) {
        calls.push_back(name + line);
        if (hang.contains(name)) co_await ui_engine::sleep_for(scheduler, std::chrono::minutes(1));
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
