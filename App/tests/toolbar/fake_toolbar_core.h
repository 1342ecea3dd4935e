#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/widgets/toolbar/toolbar_core.h"
#include "ui_engine/scheduler.h"

namespace app::testing {

// The toolbar's core calls over maps: answers by "call key" (or "call"),
// every call recorded. Asynchronous getters answer after `delay` of virtual
// time; those named in `silent` never answer. A call whose name (the text
// before its first blank) is in `failing` answers that error.
class FakeToolbarCore final : public ToolbarCore {
public:
    explicit FakeToolbarCore(ui_engine::Scheduler& scheduler) : scheduler_(scheduler) {}

    std::vector<std::string> calls;
    std::map<std::string, std::string> answers;
    std::set<std::string> silent;
    std::map<std::string, std::string> failing;
    std::chrono::milliseconds delay{0};

    bool called(const std::string& call) const {
        for (const auto& c : calls) {
            if (c == call) return true;
        }
        return false;
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::optional<std::string> optAnswer(const std::string& key) const {
        auto it = answers.find(key);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }
    std::string answer(const std::string& key) const { return optAnswer(key).value_or(""); }

    std::string mainGetLocalOption(const std::string& key) override { return answer("main_get_local_option " + key); }
    bool sessionGetToggleOptionSync(const std::string&, const std::string& arg) override {
        return answer("toggle " + arg) == "Y";
    }
    bool sessionIsMultiUiSession(const std::string&) override { return answer("session_is_multi_ui_session") == "true"; }
    std::string mainGetMainDisplay() override { return answer("main_get_main_display"); }
    std::optional<std::string> sessionGetCommonSync(const std::string&, const std::string& key) override {
        return optAnswer("session_get_common_sync " + key);
    }
    std::optional<std::string> sessionGetConnToken(const std::string&) override { return optAnswer("session_get_conn_token"); }
    int peerGetSessionsCount(const std::string&, int) override {
        auto a = optAnswer("peer_get_sessions_count");
        return a ? std::stoi(*a) : 1;
    }
    bool isDisableAccount() override { return answer("is_disable_account") == "true"; }
    bool mainHasFileClipboard() override { return answer("main_has_file_clipboard") != "false"; }
    std::string mainGetUserDefaultOption(const std::string& key) override { return answer("user_default " + key); }
    std::optional<std::string> sessionGetDisplaysAsIndividualWindows(const std::string&) override {
        return optAnswer("displays_as_individual_windows");
    }
    std::optional<std::string> sessionGetUseAllMyDisplaysForTheRemoteSession(const std::string&) override {
        return optAnswer("use_all_my_displays");
    }
    std::optional<std::string> sessionGetReverseMouseWheelSync(const std::string&) override { return optAnswer("reverse_mouse_wheel"); }
    bool sessionIsKeyboardModeSupported(const std::string&, const std::string& mode) override {
        return answer("keyboard_mode_supported " + mode) != "N";
    }
    std::string mainSupportedInputSource() override { return answer("main_supported_input_source"); }
    std::string mainGetPeerOptionSync(const std::string& id, const std::string& key) override {
        return answer("peer_option " + id + " " + key);
    }

    QCoro::Task<Text> sessionGetOption(std::string, std::string arg) override { co_return co_await text("session_get_option " + arg); }
    QCoro::Task<Text> sessionGetViewStyle(std::string) override { co_return co_await text("session_get_view_style"); }
    QCoro::Task<Text> sessionGetImageQuality(std::string) override { co_return co_await text("session_get_image_quality"); }
    QCoro::Task<CoreResult<std::string>> sessionAlternativeCodecs(std::string) override {
        auto t = co_await text("session_alternative_codecs");
        co_return t && *t ? **t : std::string();
    }
    QCoro::Task<Text> sessionGetCustomScalePercent(std::string) override { co_return co_await text("custom_scale_percent"); }
    QCoro::Task<Text> sessionGetKeyboardMode(std::string) override { co_return co_await text("session_get_keyboard_mode"); }
    QCoro::Task<Text> sessionGetScrollStyle(std::string) override { co_return co_await text("session_get_scroll_style"); }
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetEdgeScrollEdgeThickness(std::string) override {
        auto t = co_await text("edge_thickness");
        if (!t || !*t) co_return std::optional<int>();
        co_return std::optional<int>(std::stoi(**t));
    }

    QCoro::Task<Done> mainSetLocalOption(std::string k, std::string v) override {
        answers["main_get_local_option " + k] = v;
        co_return record("main_set_local_option " + k + " " + v);
    }
    QCoro::Task<Done> sessionToggleOption(std::string, std::string v) override {
        const std::string key = "toggle " + v;
        answers[key] = answer(key) == "Y" ? "N" : "Y";
        co_return record("session_toggle_option " + v);
    }
    QCoro::Task<Done> sessionPeerOption(std::string, std::string n, std::string v) override {
        answers["session_get_option " + n] = v;
        co_return record("session_peer_option " + n + " " + v);
    }
    QCoro::Task<Done> sessionSetViewStyle(std::string, std::string v) override {
        answers["session_get_view_style"] = v;
        co_return record("session_set_view_style " + v);
    }
    QCoro::Task<Done> sessionSetImageQuality(std::string, std::string v) override { co_return record("session_set_image_quality " + v); }
    QCoro::Task<Done> sessionChangePreferCodec(std::string) override { co_return record("session_change_prefer_codec"); }
    QCoro::Task<Done> sessionSetUiOption(std::string, std::string k, std::string v) override {
        co_return record("session_set_ui_option " + k + " " + v);
    }
    QCoro::Task<Done> sessionCtrlAltDel(std::string) override { co_return record("session_ctrl_alt_del"); }
    QCoro::Task<Done> sessionLockScreen(std::string) override { co_return record("session_lock_screen"); }
    QCoro::Task<Done> sessionTakeScreenshot(std::string, int d) override {
        co_return record("session_take_screenshot " + std::to_string(d));
    }
    QCoro::Task<Done> sessionChangeResolution(std::string, int d, int w, int h) override {
        co_return record("session_change_resolution " + std::to_string(d) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    QCoro::Task<Done> sessionTogglePrivacyMode(std::string, std::string k, bool on) override {
        co_return record("session_toggle_privacy_mode " + k + (on ? " on" : " off"));
    }
    QCoro::Task<Done> sessionToggleVirtualDisplay(std::string, int i, bool on) override {
        co_return record("session_toggle_virtual_display " + std::to_string(i) + (on ? " on" : " off"));
    }
    QCoro::Task<Done> sessionRequestVoiceCall(std::string) override { co_return record("session_request_voice_call"); }
    QCoro::Task<Done> sessionRecordScreen(std::string, bool s) override { co_return record(std::string("session_record_screen ") + (s ? "1" : "0")); }
    QCoro::Task<Done> sessionSwitchDisplay(std::string, int d) override { co_return record("session_switch_display " + std::to_string(d)); }
    QCoro::Task<Done> sessionInputString(std::string, std::string v) override { co_return record("session_input_string " + v); }
    QCoro::Task<Done> sessionInputOsPassword(std::string, std::string) override { co_return record("session_input_os_password"); }
    QCoro::Task<Done> sessionSetKeyboardMode(std::string, std::string v) override { co_return record("session_set_keyboard_mode " + v); }
    QCoro::Task<Done> sessionSetReverseMouseWheel(std::string, std::string v) override {
        co_return record("session_set_reverse_mouse_wheel " + v);
    }
    QCoro::Task<Done> sessionSetDisplaysAsIndividualWindows(std::string, std::string v) override {
        answers["displays_as_individual_windows"] = v;
        co_return record("session_set_displays_as_individual_windows " + v);
    }
    QCoro::Task<Done> sessionSetUseAllMyDisplaysForTheRemoteSession(std::string, std::string v) override {
        co_return record("session_set_use_all_my_displays " + v);
    }
    QCoro::Task<Done> sessionSetScrollStyle(std::string, std::string v) override {
        answers["session_get_scroll_style"] = v;
        co_return record("session_set_scroll_style " + v);
    }
    QCoro::Task<Done> sessionSetEdgeScrollEdgeThickness(std::string, int v) override {
        co_return record("session_set_edge_scroll_edge_thickness " + std::to_string(v));
    }
    // A failing write for keys listed in failingPeerOptions.
    std::set<std::string> failingPeerOptions;
    QCoro::Task<Done> mainSetPeerOption(std::string id, std::string k, std::string v) override {
        calls.push_back("main_set_peer_option " + k + " " + v);
        if (failingPeerOptions.contains(k)) co_return std::unexpected(std::string("refused"));
        answers["peer_option " + id + " " + k] = v;
        co_return true;
    }

private:
    Done record(std::string call) {
        const std::string name = call.substr(0, call.find(' '));
        calls.push_back(std::move(call));
        if (auto it = failing.find(name); it != failing.end()) return std::unexpected(it->second);
        return true;
    }
    QCoro::Task<Text> text(std::string key) {
        calls.push_back(key);
        if (auto it = failing.find(key); it != failing.end()) co_return std::unexpected(it->second);
        if (silent.contains(key)) co_await ui_engine::sleep_for(scheduler_, std::chrono::hours(24));
        if (delay.count() > 0) co_await ui_engine::sleep_for(scheduler_, delay);
        co_return optAnswer(key);
    }
    ui_engine::Scheduler& scheduler_;
};

}  // namespace app::testing
