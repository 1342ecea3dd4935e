/*
 * Stands in for the core and the window of the connection manager, so that its models run in a
 * test without either. Tests set public fields to choose the answers, let the model act, then
 * compare the text lines that both fakes append to their own call logs. Writes to options and to
 * the voice device go back into the fields the matching reads use, so a later read sees them.
 * CmFixture joins both fakes with a scheduler whose time moves when a test advances it.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/cm_core.h"
#include "models/cm_services.h"
#include "ui_engine/scheduler.h"

namespace app::testing {

// A core that answers at once from its fields and records every call.
class FakeCmCore final : public CmCore {
public:
    // Lines stand in call order with their arguments, such as "cm_login_res 1 true". Reads such as
    // mainGetOption leave no line, nor do mainStartService and cmCheckClickTime, so a test can't
    // look for those here.
    std::vector<std::string> calls;
    std::map<std::string, std::string> options;  // main options
    std::optional<std::string> lengthAnswer;     // cm_check_clients_length: nullopt = counts equal
    std::string clientsState = "[]";
    std::string connectStatus = R"({"status_num":1})";
    std::string password = "123456";
    bool failSwitchPermission = false;
    bool customClient = false;
    bool loopback = false;
    std::vector<std::string> soundInputs;
    std::chrono::milliseconds soundDelay{0};  // with `scheduler`: the device list answers this much later
    std::string voiceDevice;
    double clickTime = 0;
    // A slow core: the status answers this much later on the scheduler.
    ui_engine::Scheduler* scheduler = nullptr;
    // Takes effect only with `scheduler` set as well; with either at its default the status is
    // answered without a wait.
    std::chrono::milliseconds statusDelay{0};

    CoreResult<bool> cmCanElevate() override { return false; }
    // operator[] adds an empty entry for an unknown key, so an option nobody set reads as "" and
    // not as an error.
    CoreResult<std::string> mainGetLocalOption(const std::string& k) override { return local[k]; }
    CoreResult<std::string> mainGetBuildinOption(const std::string&) override { return std::string(); }
    CoreResult<std::string> mainSupportedPrivacyModeImpls() override { return std::string("[]"); }
    CoreResult<bool> mainAudioSupportLoopback() override { return loopback; }
    CoreResult<std::string> getLocalUiOption(const std::string& k) override { return ui[k]; }
    CoreResult<bool> isCustomClient() override { return customClient; }

    QCoro::Task<CoreResult<bool>> optionSynced() override { co_return true; }
    QCoro::Task<CoreResult<std::string>> mainGetConnectStatus() override {
        // Logged before the wait, so these lines count polls that started, also ones still waiting
        // for their answer.
        calls.push_back("main_get_connect_status");
        if (scheduler && statusDelay.count() > 0) co_await ui_engine::sleep_for(*scheduler, statusDelay);
        co_return std::string(connectStatus);  // a copy: g++ 12 moves from members named in co_return
    }
    QCoro::Task<CoreResult<std::string>> mainGetTemporaryPassword() override { co_return std::string(password); }
    QCoro::Task<Done> mainUpdateTemporaryPassword() override {
        calls.push_back("main_update_temporary_password");
        co_return true;
    }
    // A copy: the task's co_return moves what it is given, and would empty the stored value.
    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override { co_return std::string(options[key]); }
    QCoro::Task<Done> mainSetOption(std::string key, std::string value) override {
        calls.push_back("main_set_option " + key + "=" + value);
        // Stored under the key that mainGetOption reads, so a model that reads its option back
        // gets the new value.
        options[key] = value;
        co_return true;
    }
    QCoro::Task<Done> mainStartService() override { co_return true; }
    QCoro::Task<CoreResult<std::string>> mainGetMyId() override { co_return std::string("123456789"); }
    // The caller's count is ignored: lengthAnswer decides the outcome whatever the model has
    // listed.
    QCoro::Task<CoreResult<std::optional<std::string>>> cmCheckClientsLength(std::uint64_t) override {
        calls.push_back("cm_check_clients_length");
        co_return std::optional<std::string>(lengthAnswer);
    }
    QCoro::Task<CoreResult<std::string>> cmGetClientsState() override { co_return std::string(clientsState); }
    // A fixed 0, independent of the records in clientsState.
    QCoro::Task<CoreResult<std::uint64_t>> cmGetClientsLength() override { co_return std::uint64_t{0}; }
    QCoro::Task<Done> cmLoginRes(std::int32_t id, bool res) override { return record("cm_login_res " + std::to_string(id) + (res ? " true" : " false")); }
    QCoro::Task<Done> cmCloseConnection(std::int32_t id) override { return record("cm_close_connection " + std::to_string(id)); }
    QCoro::Task<Done> cmRemoveDisconnectedConnection(std::int32_t id) override { return record("cm_remove " + std::to_string(id)); }
    QCoro::Task<Done> cmSwitchPermission(std::int32_t id, std::string name, bool on) override {
        calls.push_back("cm_switch_permission " + std::to_string(id) + " " + name + (on ? " true" : " false"));
        // The attempt is in the log already when the error goes back, so a test can check both the
        // call and how the caller takes the refusal.
        if (failSwitchPermission) co_return std::unexpected(std::string("refused"));
        co_return true;
    }
    QCoro::Task<Done> cmElevatePortable(std::int32_t id) override { return record("cm_elevate " + std::to_string(id)); }
    QCoro::Task<Done> cmSwitchBack(std::int32_t id) override { return record("cm_switch_back " + std::to_string(id)); }
    QCoro::Task<Done> cmHandleIncomingVoiceCall(std::int32_t id, bool a) override { return record("cm_voice " + std::to_string(id) + (a ? " true" : " false")); }
    QCoro::Task<Done> cmCloseVoiceCall(std::int32_t id) override { return record("cm_close_voice " + std::to_string(id)); }
    QCoro::Task<Done> cmSendChat(std::int32_t id, std::string msg) override { return record("cm_send_chat " + std::to_string(id) + " " + msg); }
    QCoro::Task<Done> cmCheckClickTime(std::int32_t) override { co_return true; }
    QCoro::Task<CoreResult<double>> cmGetClickTime() override { co_return double(clickTime); }
    QCoro::Task<Done> sessionSendChat(std::string, std::string text) override { return record("session_send_chat " + text); }
    QCoro::Task<Done> setLocalUiOption(std::string k, std::string v) override {
        // Keeps the value for getLocalUiOption; the log line joins key and value with "=", and
        // tests compare that text exactly.
        ui[k] = v;
        return record("set_local_ui_option " + k + "=" + v);
    }
    QCoro::Task<CoreResult<std::vector<std::string>>> mainGetSoundInputs() override {
        // soundInputs is read after the wait, so the answer holds the list as it is when the delay
        // ends, not when the call was made.
        if (scheduler && soundDelay.count() > 0) co_await ui_engine::sleep_for(*scheduler, soundDelay);
        co_return std::vector<std::string>(soundInputs);
    }
    QCoro::Task<CoreResult<std::string>> getVoiceCallInputDevice(bool) override { co_return std::string(voiceDevice); }
    QCoro::Task<Done> setVoiceCallInputDevice(bool, std::string d) override {
        // The bool argument is ignored here and in the getter, so one device is kept for both of
        // its values.
        voiceDevice = d;
        return record("set_voice_device " + d);
    }

    // No method of the fake stores a value here, unlike options and ui: a test fills it directly,
    // before the code that reads it runs.
    std::map<std::string, std::string> local;
    std::map<std::string, std::string> ui;

private:
    // The line is taken by value, so it lives in the coroutine's frame and not in the caller's
    // temporary. A QCoro task starts running when it is called, so the line is logged even if the
    // caller never awaits the result.
    QCoro::Task<Done> record(std::string line) {
        calls.push_back(std::move(line));
        co_return true;
    }
};

// A window that records what was asked of it.
class FakeCmHost : public CmHost {
public:
    bool cm = true;
    std::vector<std::string> calls;
    // Not changed by minimizeWindow, which only logs: a test sets it to play a minimised window.
    bool minimized = false;
    bool isCm() const override { return cm; }
    QCoro::Task<> showCmWindow() override {
        calls.push_back("show");
        co_return;
    }
    QCoro::Task<> hideCmWindow() override {
        calls.push_back("hide");
        co_return;
    }
    void windowOnTop(std::optional<int>) override { calls.push_back("on_top"); }
    void minimizeWindow() override { calls.push_back("minimize"); }
    void closeWindow() override { calls.push_back("close"); }
    bool isMinimized() override { return minimized; }
    QCoro::Task<> showAndResizeTopRight(int w, int h) override {
        calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
        co_return;
    }
    void showToast(const std::string& t) override { calls.push_back("toast " + t); }
    // Compares whole lines: a call logged with arguments must be given in full, as "resize
    // 300x490"; "resize" alone counts nothing.
    std::size_t count(const std::string& what) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c == what;
        return n;
    }
};

struct CmFixture {
    ui_engine::ManualScheduler scheduler;
    FakeCmCore core;
    FakeCmHost host;
    // Declared last because its initialiser uses the three members above: they are constructed
    // before it and destroyed after it.
    std::shared_ptr<CmServices> services = std::make_shared<CmServices>(CmServices{core, scheduler, host});
};

// A client record as the core sends it; `extra` overrides keys.
std::string clientJson(int id, const std::string& peer, bool authorized, const std::string& extra = "");

}  // namespace app::testing
