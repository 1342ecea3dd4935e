#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "common/dialog_core.h"
#include "common/engine_context.h"
#include "common/platform_ffi.h"
#include "fake_frame_core.h"
#include "ui_engine/task_result.h"

namespace app::testing {

// Records every dialog call as "name arg..."; answers from `answers` (by
// "name arg"), failures from `errors`. Main options live in `options`.
class FakeDialogCore final : public DialogCore {
public:
    std::vector<std::string> calls;
    std::map<std::string, std::string> answers;
    std::map<std::string, std::string> errors;
    std::map<std::string, std::string> options;
    std::map<std::string, std::string> uiOptions;
    // Calls answered only after this much (virtual) time.
    std::map<std::string, std::chrono::milliseconds> delays;
    ui_engine::Scheduler* scheduler = nullptr;
    // Called before a main_set_option is applied; answering an error fails it.
    std::function<std::optional<std::string>(const std::string& key)> setOptionFault;

    QCoro::Task<CoreResult<bool>> sessionSetCommon(std::string sessionId, std::string value) override {
        auto r = answer("session_set_common " + sessionId + " " + value);
        if (!r) co_return std::unexpected(r.error());
        co_return true;
    }
    QCoro::Task<CoreResult<std::string>> mainTestIfValidServer(std::string server, bool testWithProxy) override {
        std::string call = "main_test_if_valid_server " + server + (testWithProxy ? " proxy" : "");
        if (auto d = delays.find(call); d != delays.end() && scheduler) co_await ui_engine::sleep_for(*scheduler, d->second);
        co_return answer(call);
    }
    QCoro::Task<CoreResult<std::string>> mainGetApiServer() override {
        auto r = answer("main_get_api_server");
        if (!r) co_return r;
        // Copies: a co_return of a map element would move out of the map.
        std::string inUse = *r;
        if (auto it = options.find("api-server"); it != options.end() && !it->second.empty()) inUse = it->second;
        co_return inUse;
    }
    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        calls.push_back("main_get_option " + key);
        co_return options.contains(key) ? options[key] : std::string();
    }
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override {
        calls.push_back("main_set_option " + key + "=" + value);
        if (setOptionFault)
            if (auto e = setOptionFault(key)) co_return std::unexpected(*e);
        options[key] = value;
        co_return true;
    }
    QCoro::Task<CoreResult<std::string>> mainGetOptions() override {
        auto r = answer("main_get_options");
        if (!r) co_return r;
        if (!r->empty()) co_return *r;
        nlohmann::json j = nlohmann::json::object();
        for (auto& [k, v] : options) j[k] = v;
        co_return j.dump();
    }
    CoreResult<std::string> mainGetCommonSync(const std::string& key) override { return answer("main_get_common_sync " + key); }
    CoreResult<std::string> getLocalUiOption(const std::string& key) override {
        calls.push_back("get_local_ui_option " + key);
        return uiOptions.contains(key) ? uiOptions[key] : std::string();
    }
    QCoro::Task<CoreResult<bool>> setLocalUiOption(std::string key, std::string value) override {
        calls.push_back("set_local_ui_option " + key + "=" + value);
        uiOptions[key] = value;
        co_return true;
    }

    bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

private:
    CoreResult<std::string> answer(const std::string& call) {
        calls.push_back(call);
        if (auto e = errors.find(call); e != errors.end()) return std::unexpected(e->second);
        if (auto a = answers.find(call); a != answers.end()) return a->second;
        return std::string();
    }
};

// An engine with a bound fake core, a shown root window and a fake dialog core.
struct DialogEngine {
    TestEngine e;
    std::shared_ptr<FakeDialogCore> dialogs = std::make_shared<FakeDialogCore>();
    std::unique_ptr<QWidget> window;

    DialogEngine() {
        ui_engine::spawn(e.context->platformFFI().init("main"));
        e.run();
        e.context->registry().put<DialogCore>(dialogs, {}, true);
        dialogs->scheduler = &e.process->scheduler;
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        window->show();
        e.context->rootWidget = window.get();
    }
    ~DialogEngine() {
        e.context->rootWidget = nullptr;
        window.reset();
        e.run();
    }
    EngineContext& context() { return *e.context; }
    void run() {
        e.run();
        QCoreApplication::processEvents();
        e.run();
    }
    // The texts of the toasts now shown over the window.
    std::vector<std::string> toasts() const {
        std::vector<std::string> out;
        for (auto* t : window->findChildren<QLabel*>("toast"))
            if (t->isVisible()) out.push_back(t->text().toStdString());
        return out;
    }
    void advance(std::chrono::milliseconds by) {
        e.process->scheduler.advance(by);
        QCoreApplication::processEvents();
    }
};

}  // namespace app::testing
