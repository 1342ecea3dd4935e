#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ui_engine/waits.h"

namespace app {

class LocalUiShortcutDispatcher;

// A started piece of work that several may wait for (the modifier release
// begun at a key-down, awaited by the action at its key-up).
class Completion {
public:
    void finish(std::optional<std::string> error = std::nullopt);
    bool done() const { return done_; }
    const std::optional<std::string>& error() const { return error_; }
    auto operator co_await() {
        struct Awaiter {
            Completion& c;
            ui_engine::WaitSlot wait{};
            bool await_ready() const noexcept { return c.done_; }
            bool await_suspend(std::coroutine_handle<> h) {
                if (!wait.suspend(h)) return false;
                c.waiters_.push_back(wait.id);
                return true;
            }
            void await_resume() const { wait.check(); }
        };
        return Awaiter{*this, {}};
    }

private:
    bool done_ = false;
    std::optional<std::string> error_;
    std::vector<ui_engine::WaitId> waiters_;
};

// What the dispatchers of one window engine share: keys whose down fired a
// shortcut, actions that fire at key-up, and clipboard modifier releases.
struct LocalShortcutStatics {
    std::set<std::uint32_t> firedKeys;
    std::map<std::uint32_t, std::pair<LocalUiShortcutDispatcher*, std::string>> keyUpActions;
    std::map<std::uint32_t, std::pair<LocalUiShortcutDispatcher*, std::shared_ptr<Completion>>> clipboardModifierReleases;
};

// Fires local shortcuts of one session's input and keeps the peer's key
// state consistent around them. Physical keys are USB HID usages.
class LocalUiShortcutDispatcher {
public:
    using Match = std::function<std::optional<std::string>()>;
    using Work = std::function<QCoro::Task<>()>;

    LocalUiShortcutDispatcher(std::shared_ptr<LocalShortcutStatics> statics, std::function<void(const std::string&)> onAction,
                              std::function<void(const std::string&)> log = {});
    ~LocalUiShortcutDispatcher();
    LocalUiShortcutDispatcher(const LocalUiShortcutDispatcher&) = delete;
    LocalUiShortcutDispatcher& operator=(const LocalUiShortcutDispatcher&) = delete;

    // The key path: down is a key-down (not a repeat), up a key-up.
    bool tryDispatch(std::uint32_t physicalKey, bool down, bool up, const Match& match = {}, bool viewOnly = false);
    // The raw path: down is a raw key-down that is not a repeat.
    bool tryDispatchRaw(std::uint32_t physicalKey, bool down, bool up, const Match& match = {},
                        const Work& releaseModifiers = {}, bool viewOnly = false);

    void recordForwardedKey(std::uint32_t physicalKey, bool down, Work release);
    // downOrRepeat: a key-down or repeat (the raw path: any raw key-down).
    std::vector<std::uint32_t> takeModifiersToRestore(std::uint32_t physicalKey, bool downOrRepeat,
                                                      const std::set<std::uint32_t>& pressed);
    bool resumeModifiersAfterViewOnly(std::uint32_t physicalKey, const std::set<std::uint32_t>& pressed);
    void clear();

    static bool isKeyUpAction(const std::string& action);
    static bool releasesPressedKeys(const std::string& action);
    std::size_t forwardedKeyCount() const { return forwardedKeys_.size(); }

private:
    bool dispatch(std::uint32_t key, bool down, bool up, const Match& match, const Work& releaseModifiers, bool viewOnly);
    QCoro::Task<> trigger(std::optional<std::string> action, Work preparation);

    std::shared_ptr<LocalShortcutStatics> statics_;
    std::function<void(const std::string&)> onAction_;
    std::function<void(const std::string&)> log_;
    std::set<std::uint32_t> modifiersToRestore_;
    std::map<std::uint32_t, Work> forwardedKeys_;
    bool firedInViewOnly_ = false;
    std::int64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
