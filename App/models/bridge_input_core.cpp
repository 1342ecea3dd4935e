#include "models/bridge_input_core.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"
#include "ui_engine/task_result.h"

namespace app {

NullInputCore& nullInputCore() {
    static NullInputCore core;
    return core;
}

namespace {

QUuid uuidOf(const std::string& text) { return QUuid::fromString(QString::fromStdString(text)); }

class BridgeInputCore final : public InputCore {
public:
    BridgeInputCore(std::function<void(const std::string&)> log, bridge::KestrovaImpl& impl, std::shared_ptr<const bool> alive)
        : log_(std::move(log)), impl_(impl), alive_(std::move(alive)) {}

    void sessionHandleUiKeyEvent(const std::string& sessionId, const std::string& character, int usbHid, int lockModes,
                                 bool down) override {
        if (!*alive_) return;
        forget("session_handle_ui_key_event", impl_.sessionHandleUiKeyEvent(uuidOf(sessionId), character, usbHid, lockModes, down));
    }
    void sessionHandleUiRawKeyEvent(const std::string& sessionId, const std::string& name, int platformCode, int positionCode,
                                    int lockModes, bool down) override {
        if (!*alive_) return;
        forget("session_handle_ui_raw_key_event",
               impl_.sessionHandleUiRawKeyEvent(uuidOf(sessionId), name, platformCode, positionCode, lockModes, down));
    }
    QCoro::Task<Done> sessionInputKey(std::string sessionId, std::string name, bool down, bool press, bool alt, bool ctrl,
                                      bool shift, bool command) override {
        if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionInputKey(uuidOf(sessionId), name, down, press, alt, ctrl, shift, command));
    }
    QCoro::Task<Done> sessionSendMouse(std::string sessionId, std::string msg) override {
        if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionSendMouse(uuidOf(sessionId), msg));
    }
    void sendMouseUnawaited(const std::string& sessionId, std::string msg) override {
        if (!*alive_) return;
        forget("session_send_mouse", impl_.sessionSendMouse(uuidOf(sessionId), msg));
    }
    void sessionSendPointer(const std::string& sessionId, const std::string& msg) override {
        if (!*alive_) return;
        forget("session_send_pointer", impl_.sessionSendPointer(uuidOf(sessionId), msg));
    }
    void sessionEnterOrLeave(const std::string& sessionId, bool enter) override {
        if (!*alive_) return;
        auto r = impl_.sessionEnterOrLeave(uuidOf(sessionId), enter);
        if (!r) log_("session_enter_or_leave failed: " + r.error().to_string());
    }
    void setCurSessionId(const std::string& sessionId) override {
        if (!*alive_) return;
        forget("set_cur_session_id", impl_.setCurSessionId(uuidOf(sessionId)));
    }
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetTrackpadSpeed(std::string sessionId) override {
        if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        auto r = co_await impl_.sessionGetTrackpadSpeed(uuidOf(sessionId));
        if (!r) co_return std::unexpected(r.error().to_string());
        if (!*r) co_return std::nullopt;
        co_return static_cast<int>(**r);
    }
    bool mainSetCursorPosition(int x, int y) override {
        if (!*alive_) return false;
        auto r = impl_.mainSetCursorPosition(x, y);
        if (!r) {
            log_("main_set_cursor_position failed: " + r.error().to_string());
            return false;
        }
        return *r;
    }
    QCoro::Task<Done> mainSetLocalOption(std::string key, std::string value) override {
        if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.mainSetLocalOption(key, value));
    }
    void mainReloadKeyboardShortcuts() override {
        if (!*alive_) return;
        auto r = impl_.mainReloadKeyboardShortcuts();
        if (!r) log_("main_reload_keyboard_shortcuts failed: " + r.error().to_string());
    }
    std::string mainGetDefaultKeyboardShortcuts() override {
        if (!*alive_) return {};
        auto r = impl_.mainGetDefaultKeyboardShortcuts();
        if (!r) {
            log_("main_get_default_keyboard_shortcuts failed: " + r.error().to_string());
            return {};
        }
        return *r;
    }
    std::string getLocalKbLayoutType() override {
        if (!*alive_) return {};
        auto r = impl_.getLocalKbLayoutType();
        if (!r) {
            log_("get_local_kb_layout_type failed: " + r.error().to_string());
            return {};
        }
        return *r;
    }
    QCoro::Task<Done> setLocalKbLayoutType(std::string value) override {
        if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.setLocalKbLayoutType(value));
    }

private:
    // Input is not awaited: the call leaves now, a failure is logged later.
    void forget(const char* call, QCoro::Task<bridge::Result<void>> task) {
        ui_engine::spawn([](QCoro::Task<bridge::Result<void>> t, std::function<void(const std::string&)> log,
                            std::shared_ptr<const bool> alive, const char* name) -> QCoro::Task<> {
            auto r = co_await std::move(t);
            if (!r && *alive && log) log(std::string(name) + " failed: " + r.error().to_string());
        }(std::move(task), log_, alive_, call));
    }
    static Done done(bridge::Result<void> r) {
        if (!r) return std::unexpected(r.error().to_string());
        return true;
    }

    std::function<void(const std::string&)> log_;
    bridge::KestrovaImpl& impl_;
    std::shared_ptr<const bool> alive_;
};

}  // namespace

std::unique_ptr<InputCore> makeBridgeInputCore(EngineContext& context) {
    bridge::KestrovaImpl* impl = bridgeOf(context.core());
    if (!impl) return nullptr;
    return std::make_unique<BridgeInputCore>([&context](const std::string& l) { context.log(l); }, *impl, context.aliveToken());
}

std::unique_ptr<InputCore> makeBridgeInputCore(bridge::KestrovaImpl& impl, std::function<void(const std::string&)> log) {
    return std::make_unique<BridgeInputCore>(std::move(log), impl, std::make_shared<const bool>(true));
}

}  // namespace app
