/*
 * Replaces the core, the input core, the window and the HTTP service around a session, so that it
 * runs without a peer and in virtual time. A test prepares answers and errors, the session's calls
 * are stored as short texts, and the test compares or searches those texts. Events travel the
 * other way, through the callback that the session hands over when it starts. SessionHarness owns
 * all the fakes and the session, and queued work runs only when the test drives the scheduler.
 */
#pragma once

#include <coroutine>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "../qt_app.h"

#include "models/input_core.h"
#include "models/input_services.h"
#include "models/local_keyboard.h"
#include "models/model.h"
#include "models/session_core.h"
#include "models/session_services.h"
#include "ui_engine/custom_cursor.h"
#include "ui_engine/host_channel.h"
#include "ui_engine/instance_registry.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"
#include "utils/session_screens.h"

namespace app::testing {

// Records every call as "name arg…"; answers from `answers` by call name
// (or "name arg" for keyed getters); async getters answer nothing unless set.
class FakeSessionCore final : public SessionCore {
public:
    // In call order. Many plain getters, such as mainGetLocalOption, answer without adding an
    // entry, so a missing entry does not prove that they were not called.
    std::vector<std::string> calls;
    // A missing key and a key with empty text differ for the optional getters: the first gives no
    // value, the second gives an empty one.
    std::map<std::string, std::string> answers;
    // For actions the key is the call name alone. For the text getters it is the whole recorded
    // text, so one option can fail while others work, as in "session_get_option " followed by the
    // option's name.
    std::map<std::string, std::string> errors;  // async calls that fail with this text
    // Set by a successful sessionStart; until then pushed items are dropped.
    std::function<void(EventToUI&&)> onItem;
    std::function<void(std::optional<std::string>)> onEnd;
    // Makes sessionStart fail before it stores the callbacks.
    std::optional<std::string> startError;
    // The frame buffer handed out per display, and the views given.
    std::map<int, std::vector<std::uint8_t>> frames;
    // Kept for comparing addresses only: replacing a display's buffer in frames can leave older
    // pointers dangling.
    std::vector<const std::uint8_t*> views;
    std::map<std::string, CursorShape> cursorShapes;
    // The toggle-option reads answer only at releaseHeld() (a core that hangs).
    bool silentToggles = false;
    int toggleReads = 0;  // calls of "session_get_toggle_option"
    // With holdUiOptions, "session_set_ui_option" waits until releaseHeld(); so
    // does "session_get_view_style" with holdViewStyle.
    bool holdUiOptions = false;
    bool holdViewStyle = false;
    std::vector<std::coroutine_handle<>> heldCalls;
    // The list is moved out before anything is resumed. A resumed call may wait again and add
    // itself to heldCalls, which would upset a loop over that same vector; such a call stays for
    // the next release.
    void releaseHeld() {
        auto held = std::move(heldCalls);
        heldCalls.clear();
        for (auto h : held) h.resume();
    }
    // Suspends the awaiting coroutine every time and files its handle. It keeps a reference to the
    // list, so the fake must outlive the calls it holds.
    struct Held {
        std::vector<std::coroutine_handle<>>& into;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const { into.push_back(h); }
        void await_resume() const noexcept {}
    };

    bool called(const std::string& prefix) const;
    int count(const std::string& prefix) const;
    // The fallback applies only when the key is missing; a stored empty text is returned as it is.
    std::string answer(const std::string& key, const std::string& fallback = {}) const {
        auto it = answers.find(key);
        return it == answers.end() ? fallback : it->second;
    }
    std::optional<std::string> optAnswer(const std::string& key) const {
        auto it = answers.find(key);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }
    // Does nothing before a session has started, so a test must start one first or its events are
    // lost.
    void push(EventToUI item) {
        if (onItem) onItem(std::move(item));
    }
    // The event is turned into text, so the session has to parse it as it would a real one.
    void pushEvent(const nlohmann::json& e) { push(EventToUI{EventToUI::Event{e.dump()}}); }

    std::string sessionAddSync(const std::string&, const std::string& id, bool ft, bool vc, bool pf, bool rdp, bool term,
                               const std::string&, bool forceRelay, const std::string&, bool, const std::optional<std::string>&,
                               const std::string&) override {
        // The five flags form one group of digits in the order of the parameters: a call with only
        // ft set and no relay ends in "10000 relay=0".
        calls.push_back("session_add_sync " + id + " " + std::to_string(ft) + std::to_string(vc) + std::to_string(pf) +
                        std::to_string(rdp) + std::to_string(term) + " relay=" + std::to_string(forceRelay));
        return "";
    }
    std::string sessionAddExistedSync(const std::string& id, const std::string&, const std::vector<int>& displays, bool) override {
        std::string list;
        // A comma follows each number, the last one too, so displays 0 and 2 give "0,2,".
        for (int d : displays) list += std::to_string(d) + ",";
        calls.push_back("session_add_existed_sync " + id + " " + list);
        return answer("session_add_existed_sync");
    }
    Done sessionStart(const std::string&, const std::string& id, std::optional<std::vector<int>> displays,
                      std::function<void(EventToUI&&)> item, std::function<void(std::optional<std::string>)> end) override {
        // Recorded before the error check, so a refused start shows in the calls as well. The name
        // tells whether a display list was given, even an empty one.
        calls.push_back(std::string(displays ? "session_start_with_displays " : "session_start ") + id);
        if (startError) return std::unexpected(*startError);
        onItem = std::move(item);
        onEnd = std::move(end);
        return true;
    }
    // The callbacks stay in place, which lets a test push events that arrive after the close.
    QCoro::Task<Done> sessionClose(std::string) override { co_return record("session_close"); }

    std::uint64_t rgbaSize(const std::string&, int display) override {
        auto it = frames.find(display);
        // Zero stands for a display without a frame.
        return it == frames.end() ? 0 : it->second.size();
    }
    std::optional<std::span<const std::uint8_t>> rgba(const std::string&, int display, std::size_t size) override {
        auto it = frames.find(display);
        if (it == frames.end()) return std::nullopt;
        views.push_back(it->second.data());
        // The view is cut to the smaller of the two sizes, so it never runs past the stored
        // buffer. It borrows from frames and lasts only until that display's vector is changed.
        return std::span<const std::uint8_t>(it->second.data(), std::min(size, it->second.size()));
    }
    void nextRgba(const std::string&, int display) override { calls.push_back("session_next_rgba " + std::to_string(display)); }
    bool mainHasGpuTextureRender() override { return answer("main_has_gpu_texture_render") == "true"; }
    bool mainGetUseTextureRender() override { return answer("main_get_use_texture_render") == "true"; }
    int nextTextureKey = 1;
    // Hands out 1, 2, 3 and so on, so no two textures of one fake share a key.
    int getNextTextureKey() override { return nextTextureKey++; }
    // Registered sink pointers by display (0 withdraws one).
    std::map<int, std::uintptr_t> pixelbufferSinks;
    void sessionRegisterPixelbufferTexture(const std::string&, int display, std::uintptr_t ptr) override {
        calls.push_back("session_register_pixelbuffer_texture " + std::to_string(display) + (ptr ? " sink" : " 0"));
        // Withdrawing stores 0 and keeps the entry, so a check has to look at the value and not at
        // whether the key exists.
        pixelbufferSinks[display] = ptr;
    }
    // Registered GPU outputs by display (0 withdraws one); an error "session_register_gpu_texture" refuses them.
    std::map<int, std::uintptr_t> gpuOutputs;
    Done sessionRegisterGpuTexture(const std::string&, int display, std::uintptr_t ptr) override {
        calls.push_back("session_register_gpu_texture " + std::to_string(display) + (ptr ? " output" : " 0"));
        // The attempt is already recorded at this point. A refused registration leaves gpuOutputs
        // as it was.
        if (auto it = errors.find("session_register_gpu_texture"); it != errors.end()) return std::unexpected(it->second);
        gpuOutputs[display] = ptr;
        return true;
    }

    std::string mainUriPrefixSync() override { return answer("main_uri_prefix_sync", "kestrova://"); }
    bool isSupportMultiUiSession(const std::string&) override { return answer("is_support_multi_ui_session") == "true"; }
    // One session is assumed unless a test says otherwise. The answer must be a number, since
    // std::stoi throws on other text.
    int peerGetSessionsCount(const std::string&, int) override { return std::stoi(answer("peer_get_sessions_count", "1")); }
    std::string mainGetLocalOption(const std::string& key) override { return answer("main_get_local_option " + key); }
    // Uses its own keys, apart from those of the asynchronous toggle getter; a test that needs
    // both to agree sets both. A missing answer reads as false.
    bool sessionGetToggleOptionSync(const std::string&, const std::string& arg) override {
        return answer("session_get_toggle_option_sync " + arg) == "true";
    }
    std::optional<std::string> sessionGetUseAllMyDisplaysForTheRemoteSession(const std::string&) override {
        return optAnswer("use_all_my_displays");
    }
    // Modes the peer cannot take ("translate" unless a test says otherwise);
    // an answer "unsupported_keyboard_modes" names them instead.
    std::set<std::string> unsupportedModes{"translate"};
    bool sessionIsKeyboardModeSupported(const std::string&, const std::string& mode) override {
        // The answer replaces the set completely and is searched as plain text: "map translate"
        // refuses map and translate and accepts legacy.
        if (answers.contains("unsupported_keyboard_modes"))
            return answer("unsupported_keyboard_modes").find(mode) == std::string::npos;
        return !unsupportedModes.contains(mode);
    }
    bool isDisableAccount() override { return answer("is_disable_account") == "true"; }
    std::string sessionGetAuditServerSync(const std::string&, const std::string& typ) override {
        return answer("session_get_audit_server_sync " + typ);
    }
    std::string sessionGetAuditGuid(const std::string&) override { return answer("session_get_audit_guid"); }
    std::string sessionGetConnSessionId(const std::string&) override { return answer("session_get_conn_session_id", "c0"); }
    bool sessionGetIsRecording(const std::string&) override { return false; }
    std::string getLocalUiOption(const std::string& key) override { return answer("get_local_ui_option " + key); }

    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetOption(std::string, std::string arg) override {
        co_return optText("session_get_option " + arg);
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetKeyboardMode(std::string) override {
        co_return optText("session_get_keyboard_mode");
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetViewStyle(std::string) override {
        // Waits before the call is recorded and the answer is read, so a held call is not in the
        // list yet and the answer can still be changed during the hold.
        if (holdViewStyle) co_await Held{heldCalls};
        co_return optText("session_get_view_style");
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetScrollStyle(std::string) override {
        co_return optText("session_get_scroll_style");
    }
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetEdgeScrollEdgeThickness(std::string) override {
        // Not recorded and not affected by errors; an answer has to be a number.
        auto t = optAnswer("session_get_edge_scroll_edge_thickness");
        co_return t ? std::optional<int>(std::stoi(*t)) : std::nullopt;
    }
    QCoro::Task<CoreResult<std::optional<CursorShape>>> sessionGetCursorShape(std::string, std::string id) override;
    QCoro::Task<CoreResult<std::optional<bool>>> sessionGetToggleOption(std::string, std::string arg) override {
        // Counted first, so reads that fail or hang are included. A prepared error is returned
        // even when the toggles are silent, and the answer is looked up only after release.
        ++toggleReads;
        if (auto it = errors.find("session_get_toggle_option"); it != errors.end()) co_return std::unexpected(it->second);
        if (silentToggles) co_await Held{heldCalls};
        auto t = optAnswer("session_get_toggle_option " + arg);
        // Three results are possible: no value without an answer, true for "true", and false for
        // other text.
        co_return t ? std::optional<bool>(*t == "true") : std::nullopt;
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetCustomScalePercent(std::string) override {
        co_return optText("custom_scale_percent");
    }

    QCoro::Task<Done> sessionSetUiOption(std::string, std::string k, std::string v) override {
        // A held write appears in the calls only after its release, so a test can tell a pending
        // write from a finished one.
        if (holdUiOptions) co_await Held{heldCalls};
        co_return record("session_set_ui_option " + k + " " + v);
    }
    QCoro::Task<Done> setLocalUiOption(std::string k, std::string v) override {
        // Stored so that getLocalUiOption reads the new value back. This happens even when an
        // error is prepared for the call.
        answers["get_local_ui_option " + k] = v;
        co_return record("set_local_ui_option " + k + " " + v);
    }
    QCoro::Task<Done> sessionRequestNewDisplayInitMsgs(std::string, int d) override {
        co_return record("session_request_new_display_init_msgs " + std::to_string(d));
    }
    QCoro::Task<Done> sessionSwitchSides(std::string) override { co_return record("session_switch_sides"); }
    QCoro::Task<Done> mainLoadRecentPeers() override { co_return record("main_load_recent_peers"); }
    QCoro::Task<Done> sessionSwitchDisplay(std::string, std::vector<int> value) override {
        std::string list;
        // The closing comma keeps a search for display 1, "session_switch_display 1,", from also
        // matching display 10.
        for (int d : value) list += std::to_string(d) + ",";
        co_return record("session_switch_display " + list);
    }
    QCoro::Task<Done> sessionSetSize(std::string, int d, int w, int h) override {
        // Display 1 at 1280 by 720 is recorded as "session_set_size 1 1280x720".
        co_return record("session_set_size " + std::to_string(d) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    QCoro::Task<Done> sessionSetKeyboardMode(std::string, std::string v) override { co_return record("session_set_keyboard_mode " + v); }
    QCoro::Task<Done> sessionReconnect(std::string, bool relay) override {
        // A bool becomes 1 or 0 through std::to_string, here and in the records below.
        co_return record("session_reconnect " + std::to_string(relay));
    }
    // Only the name is recorded, so a test can see that a password was sent but not which one;
    // sessionLogin and sessionSend2Fa do the same.
    QCoro::Task<Done> sessionInputOsPassword(std::string, std::string) override { co_return record("session_input_os_password"); }
    QCoro::Task<Done> sessionOnWaitingForImageDialogShow(std::string) override {
        co_return record("session_on_waiting_for_image_dialog_show");
    }
    QCoro::Task<Done> sessionRecordScreen(std::string, bool start) override {
        co_return record("session_record_screen " + std::to_string(start));
    }
    QCoro::Task<Done> sessionSetAuditGuid(std::string, std::string guid) override { co_return record("session_set_audit_guid " + guid); }
    QCoro::Task<Done> sessionRefresh(std::string, int d) override { co_return record("session_refresh " + std::to_string(d)); }
    QCoro::Task<Done> sessionLogin(std::string, std::string, std::string, std::string, bool) override { co_return record("session_login"); }
    QCoro::Task<Done> sessionSend2Fa(std::string, std::string, bool) override { co_return record("session_send2fa"); }
    QCoro::Task<CoreResult<std::string>> sessionHandleScreenshot(std::string, std::string action) override {
        auto r = record("session_handle_screenshot " + action);
        // The result types differ, so the error has to be wrapped again; the prepared text is
        // returned only on success.
        if (!r) co_return std::unexpected(r.error());
        co_return answer("session_handle_screenshot " + action);
    }

    bool sessionIsMultiUiSession(const std::string&) override { return answer("session_is_multi_ui_session") == "true"; }
    std::optional<std::string> sessionGetDisplaysAsIndividualWindows(const std::string&) override {
        return optAnswer("session_get_displays_as_individual_windows");
    }
    std::optional<std::string> sessionGetReverseMouseWheelSync(const std::string&) override {
        return optAnswer("session_get_reverse_mouse_wheel_sync");
    }
    std::string mainGetUserDefaultOption(const std::string& key) override { return answer("main_get_user_default_option " + key); }
    // Flips "session_get_toggle_option <name>" as the core would, so a read-back sees it.
    QCoro::Task<Done> sessionToggleOption(std::string, std::string value) override {
        // The index operator creates a missing entry as empty text, which is not "true", so the
        // first toggle of an unset option switches it on.
        auto& v = answers["session_get_toggle_option " + value];
        v = v == "true" ? "false" : "true";
        co_return record("session_toggle_option " + value);
    }
    QCoro::Task<Done> sessionSetReverseMouseWheel(std::string, std::string value) override {
        co_return record("session_set_reverse_mouse_wheel " + value);
    }
    QCoro::Task<Done> sessionTogglePrivacyMode(std::string, std::string implKey, bool on) override {
        co_return record("session_toggle_privacy_mode " + implKey + " " + std::to_string(on));
    }
    QCoro::Task<Done> sessionToggleVirtualDisplay(std::string, int index, bool on) override {
        co_return record("session_toggle_virtual_display " + std::to_string(index) + " " + std::to_string(on));
    }
    QCoro::Task<Done> sessionRequestVoiceCall(std::string) override { co_return record("session_request_voice_call"); }
    QCoro::Task<Done> sessionCloseVoiceCall(std::string) override { co_return record("session_close_voice_call"); }

private:
    // Shared end of the actions. The call is recorded before the error lookup, so failed calls are
    // counted too.
    Done record(std::string call) {
        // Without a blank, find() returns npos and substr() takes the whole text. The name is
        // copied here because the next line moves the call away.
        const std::string name = call.substr(0, call.find(' '));
        calls.push_back(std::move(call));
        if (auto it = errors.find(name); it != errors.end()) return std::unexpected(it->second);
        return true;
    }
    // Shared end of the text getters. The key serves as record, error key and answer key at once,
    // argument included.
    CoreResult<std::optional<std::string>> optText(const std::string& key) {
        calls.push_back(key);
        if (auto it = errors.find(key); it != errors.end()) return std::unexpected(it->second);
        return optAnswer(key);
    }
};

// Records the input calls as compact texts ("key <char> <usage> <locks> <down>",
// "mouse <json>", "pointer <json>", "input_key <name> <down><press> <a><c><s><m>", ...).
class FakeInputCore final : public InputCore {
public:
    std::vector<std::string> calls;
    // Switching this off silences only the UI key and mouse records; raw keys, pointer messages
    // and the others are still stored.
    bool record = true;
    // The message is recorded first and then fails with this text.
    std::optional<std::string> mouseError;
    std::optional<int> trackpadSpeed;
    std::vector<bool> cursorAnswers;  // mainSetCursorPosition answers in turn; true when used up
    std::string defaults = "[]";
    std::string kbLayout;
    // When set, options written here are copied to that map; when null, they are only recorded.
    std::map<std::string, std::string>* localOptions = nullptr;

    // Returns the matching records without the prefix. Pass the blank after the name as well, or
    // it stays at the front of each result.
    std::vector<std::string> with(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size()));
        }
        return out;
    }
    void sessionHandleUiKeyEvent(const std::string&, const std::string& ch, int usb, int locks, bool down) override {
        // The usage is written in decimal: pressing g with usage 0x7000A and no locks gives "key g
        // 458762 0 1".
        if (record) calls.push_back("key " + ch + " " + std::to_string(usb) + " " + std::to_string(locks) + " " + (down ? "1" : "0"));
    }
    void sessionHandleUiRawKeyEvent(const std::string&, const std::string& name, int pc, int pos, int locks, bool down) override {
        calls.push_back("raw " + name + " " + std::to_string(pc) + " " + std::to_string(pos) + " " + std::to_string(locks) + " " +
                        (down ? "1" : "0"));
    }
    QCoro::Task<Done> sessionInputKey(std::string, std::string name, bool down, bool press, bool a, bool c, bool s, bool m) override {
        // The first digits are down and press, the last four a, c, s and m: down without press and
        // with only c set ends in "10 0100".
        calls.push_back("input_key " + name + " " + std::to_string(down) + std::to_string(press) + " " + std::to_string(a) +
                        std::to_string(c) + std::to_string(s) + std::to_string(m));
        co_return true;
    }
    QCoro::Task<Done> sessionSendMouse(std::string, std::string msg) override {
        if (record) calls.push_back("mouse " + msg);
        if (mouseError) co_return std::unexpected(*mouseError);
        co_return true;
    }
    void sessionSendPointer(const std::string&, const std::string& msg) override { calls.push_back("pointer " + msg); }
    void sessionEnterOrLeave(const std::string&, bool enter) override { calls.push_back(std::string("enter_or_leave ") + (enter ? "1" : "0")); }
    void setCurSessionId(const std::string&) override { calls.push_back("set_cur_session_id"); }
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetTrackpadSpeed(std::string) override { co_return trackpadSpeed; }
    bool mainSetCursorPosition(int x, int y) override {
        // Recorded before the answer is chosen, so failed attempts count too.
        calls.push_back("set_cursor " + std::to_string(x) + " " + std::to_string(y));
        if (cursorAnswers.empty()) return true;
        bool a = cursorAnswers.front();
        cursorAnswers.erase(cursorAnswers.begin());
        return a;
    }
    QCoro::Task<Done> mainSetLocalOption(std::string key, std::string value) override {
        calls.push_back("set_local_option " + key + " " + value);
        // Uses the key under which FakeSessionCore::mainGetLocalOption looks, so both fakes agree
        // on the option.
        if (localOptions) (*localOptions)["main_get_local_option " + key] = value;
        co_return true;
    }
    void mainReloadKeyboardShortcuts() override { calls.push_back("reload_keyboard_shortcuts"); }
    std::string mainGetDefaultKeyboardShortcuts() override { return defaults; }
    std::string getLocalKbLayoutType() override { return kbLayout; }
    QCoro::Task<Done> setLocalKbLayoutType(std::string v) override {
        calls.push_back("set_kb_layout " + v);
        // Kept so that the next read of the layout type returns it.
        kbLayout = v;
        co_return true;
    }
};

// Plays the window around a session. Its size and state are plain fields that a test changes
// directly, and requests to other windows or to close the connection are only noted down.
class FakeWindow final : public SessionWindow {
public:
    bool inputSourceUi = false;
    std::map<std::string, bool> relativeMouseState;
    bool isInputSourceUi() override { return inputSourceUi; }
    // An empty optional removes the peer's entry, so "withdrawn" can be told from "off", which is
    // stored as false.
    void setRelativeMouseModeState(const std::string& peer, std::optional<bool> on) override {
        if (on) {
            relativeMouseState[peer] = *on;
        } else {
            relativeMouseState.erase(peer);
        }
    }
    // The harness works out its physical view height from a fixed 700 and this ratio, so a change
    // of height alone does not reach it.
    double width = 1000, height = 700, ratio = 1;
    bool full = false;
    std::optional<DesktopType> type = DesktopType::remote;
    std::vector<std::string> sent;  // "window method argument"
    std::function<ui_engine::MethodResult(int, const std::string&, const nlohmann::ordered_json&)> reply;
    // An entry without a value is a close request that named no connection.
    std::vector<std::optional<std::string>> closed;

    std::optional<DesktopType> desktopType() const override { return type; }
    QCoro::Task<ui_engine::MethodResult> callWindow(int windowId, std::string method, nlohmann::ordered_json args) override {
        // The ordered JSON keeps its keys in the order they were added, which makes the recorded
        // text predictable. The request is noted even when no reply is set and the call fails.
        sent.push_back(std::to_string(windowId) + " " + method + " " + args.dump());
        if (reply) co_return reply(windowId, method, args);
        co_return ui_engine::MethodResult{false, nullptr, "no window"};
    }
    void closeConnection(std::optional<std::string> id) override { closed.push_back(id); }
    double viewWidth() override { return width; }
    double viewHeight() override { return height; }
    double devicePixelRatio() override { return ratio; }
    bool fullscreen() override { return full; }
    void setFullscreen(bool value) override { full = value; }

    // The window's screens as the engine wires them, over the window fakes (unset: no screens).
    SessionScreens* screens = nullptr;
    QCoro::Task<std::vector<Rect>> screenRects() override {
        // The pointer is not owned. Without it the window reports no screens, and the two requests
        // below do nothing.
        if (!screens) co_return std::vector<Rect>{};
        co_return co_await screens->screenRects();
    }
    QCoro::Task<> tryMoveToScreenAndSetFullscreen(Rect screen) override {
        if (screens) co_await screens->tryMoveToScreenAndSetFullscreen(screen);
    }
    void openMonitorInNewTabOrWindow(int display, const std::string& peerId, int count, std::optional<Rect> screen) override {
        if (screens) screens->openMonitorInNewTabOrWindow(display, peerId, count, screen);
    }
    // The session's other remote windows as the main window would list them.
    std::vector<RemoteWindowCoords> otherCoords;
    QCoro::Task<std::vector<RemoteWindowCoords>> otherRemoteWindowCoords() override { co_return otherCoords; }
};

// Answers requests from a script, one entry each and in order, and notes when each was made.
// Script entries can also be errors, which lets a test play a failure followed by a success.
class FakeHttp final : public HttpService {
public:
    struct Request {
        std::string uri;
        HttpHeaders headers;
        // Taken from the scheduler's virtual clock, so the pause between two tries can be checked
        // exactly.
        std::chrono::steady_clock::time_point at;
    };
    // Only a reference is kept, so the scheduler must outlive this object.
    explicit FakeHttp(ui_engine::Scheduler& s) : scheduler(s) {}
    ui_engine::Scheduler& scheduler;
    std::vector<Request> requests;
    std::deque<CoreResult<HttpResponse>> script;
    QCoro::Task<CoreResult<HttpResponse>> get(std::string uri, HttpHeaders headers, std::chrono::milliseconds) override {
        requests.push_back({std::move(uri), std::move(headers), scheduler.now()});
        // With the script used up, requests succeed with a body that parses as JSON but holds
        // nothing.
        if (script.empty()) co_return HttpResponse{200, "null"};
        auto r = script.front();
        script.pop_front();
        co_return r;
    }
    QCoro::Task<CoreResult<HttpResponse>> put(std::string uri, HttpHeaders headers, std::string, std::chrono::milliseconds) override {
        const std::chrono::milliseconds noLimit{};
        // Goes through get(), so it takes the next script entry and is listed like a get. Neither
        // the body nor the time limit is kept.
        co_return co_await get(std::move(uri), std::move(headers), noLimit);
    }
};

// A session object over the fakes, in virtual time.
struct SessionHarness {
    // The order of the members matters. Later ones are built from earlier ones, such as http from
    // the scheduler and inputServices from input, keyboard and host. Destruction runs backwards,
    // so the harness lets go of the session while the fakes it uses still exist.
    ui_engine::ManualScheduler scheduler;
    ui_engine::InstanceRegistry registry;
    FakeSessionCore core;
    FakeWindow window;
    FakeInputCore input;
    // Shared with the keyboard, so a test can change the lock states after the keyboard has been
    // built.
    std::shared_ptr<FixedLockStates> locks = std::make_shared<FixedLockStates>();
    LocalKeyboard keyboard{locks};
    ui_engine::FakeHostChannel host;
    // Read anew for each request, so a test can move or clear it at any time. The default size
    // equals that of FakeWindow, and its middle is (600, 400).
    std::optional<Rect> windowFrame = Rect::fromLTWH(100, 50, 1000, 700);
    std::vector<std::pair<std::string, bool>> toasts;
    // The empty places are callbacks that the constructor fills in before the session is created.
    InputServices inputServices{input, keyboard, &host, 1, {}, {}, {}};
    FakeHttp http{scheduler};
    ui_engine::CountingCustomCursors cursors;
    std::vector<std::string> log;
    LoggingSessionDialogs* dialogs = nullptr;
    std::shared_ptr<SessionServices> services;
    std::shared_ptr<FFI> ffi;
    HttpService* httpOverride = nullptr;

    // With null the session uses the harness's own FakeHttp; a service passed in stays with the
    // caller and must outlive the session.
    explicit SessionHarness(HttpService* httpService = nullptr);
    bool logged(const std::string& part) const;
    // Starts a remote-desktop session with peer 123456789 and its shared states.
    void start(SessionStart args = {});
    // A "peer_info" of the stand-in's shape with the given displays (width x height each, side by side).
    static nlohmann::json peerInfo(std::vector<std::pair<int, int>> displays, int current = 0, const std::string& platform = "Mac OS");
    void settle() {
        // Repeated so that work queued by one pass is picked up by the next. Work that waits for a
        // time needs scheduler.advance() instead.
        for (int i = 0; i < 5; ++i) scheduler.run_ready();
    }
};

}  // namespace app::testing
