#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"
#include "ui_engine/task_result.h"

namespace app {

// The native-core calls of the input side of a session (keys, mouse, touch,
// the shortcut option and the local cursor), by the session ID's text. One
// object per window engine over its bridge; tests hand a fake.
//
// Failure contract as SessionCore: the fire-and-forget sends (`send…`) log a
// failure and go on, because input is never awaited by its sender; the
// awaited forms answer the bridge's error text.
class InputCore {
public:
    using Done = CoreResult<bool>;
    virtual ~InputCore() = default;

    virtual void sessionHandleUiKeyEvent(const std::string& sessionId, const std::string& character, int usbHid,
                                         int lockModes, bool down) = 0;
    virtual void sessionHandleUiRawKeyEvent(const std::string& sessionId, const std::string& name, int platformCode,
                                            int positionCode, int lockModes, bool down) = 0;
    virtual QCoro::Task<Done> sessionInputKey(std::string sessionId, std::string name, bool down, bool press, bool alt,
                                              bool ctrl, bool shift, bool command) = 0;
    virtual QCoro::Task<Done> sessionSendMouse(std::string sessionId, std::string msg) = 0;
    // The same without a waiter: the message leaves now, a failure is logged.
    virtual void sendMouseUnawaited(const std::string& sessionId, std::string msg);
    virtual void sessionSendPointer(const std::string& sessionId, const std::string& msg) = 0;
    virtual void sessionEnterOrLeave(const std::string& sessionId, bool enter) = 0;
    virtual void setCurSessionId(const std::string& sessionId) = 0;
    virtual QCoro::Task<CoreResult<std::optional<int>>> sessionGetTrackpadSpeed(std::string sessionId) = 0;
    virtual bool mainSetCursorPosition(int x, int y) = 0;
    virtual QCoro::Task<Done> mainSetLocalOption(std::string key, std::string value) = 0;
    virtual void mainReloadKeyboardShortcuts() = 0;
    virtual std::string mainGetDefaultKeyboardShortcuts() = 0;
    virtual std::string getLocalKbLayoutType() = 0;
    virtual QCoro::Task<Done> setLocalKbLayoutType(std::string value) = 0;
};

// Sends nothing and answers the unset values: the input of a window whose
// bridge is not bound.
class NullInputCore final : public InputCore {
public:
    void sessionHandleUiKeyEvent(const std::string&, const std::string&, int, int, bool) override {}
    void sessionHandleUiRawKeyEvent(const std::string&, const std::string&, int, int, int, bool) override {}
    QCoro::Task<Done> sessionInputKey(std::string, std::string, bool, bool, bool, bool, bool, bool) override { co_return true; }
    QCoro::Task<Done> sessionSendMouse(std::string, std::string) override { co_return true; }
    void sessionSendPointer(const std::string&, const std::string&) override {}
    void sessionEnterOrLeave(const std::string&, bool) override {}
    void setCurSessionId(const std::string&) override {}
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetTrackpadSpeed(std::string) override { co_return std::nullopt; }
    bool mainSetCursorPosition(int, int) override { return false; }
    QCoro::Task<Done> mainSetLocalOption(std::string, std::string) override { co_return true; }
    void mainReloadKeyboardShortcuts() override {}
    std::string mainGetDefaultKeyboardShortcuts() override { return "[]"; }
    std::string getLocalKbLayoutType() override { return {}; }
    QCoro::Task<Done> setLocalKbLayoutType(std::string) override { co_return true; }
};

NullInputCore& nullInputCore();

inline void InputCore::sendMouseUnawaited(const std::string& sessionId, std::string msg) {
    auto run = [](InputCore& core, std::string sid, std::string m) -> QCoro::Task<> { co_await core.sessionSendMouse(std::move(sid), std::move(m)); };
    ui_engine::spawn(run(*this, sessionId, std::move(msg)));
}

}  // namespace app
