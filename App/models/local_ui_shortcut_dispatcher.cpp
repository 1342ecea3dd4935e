/*
 * Turns key events into local shortcut actions and tells the caller whether an event was consumed.
 * A matching press is noted in state shared between dispatchers, and its action runs either at
 * once or when the key is released. Both ways go through the coroutine `trigger`, which first
 * waits for the preparation, then lets go of keys already forwarded, and only then reports the
 * action. `Completion` lets several coroutines wait for one piece of work. Because the dispatcher
 * may be cleared or destroyed during those waits, an alive flag and a generation counter are
 * checked after them.
 */
#include "models/local_ui_shortcut_dispatcher.h"

#include <exception>

#include "models/input_keys.h"
#include "ui_engine/task_result.h"

namespace app {

// Only the first call counts. The state is set and the waiter list moved out before anyone is
// resumed, so a resumed waiter finds the result in place and cannot disturb the loop.
void Completion::finish(std::optional<std::string> error) {
    if (done_) return;
    done_ = true;
    error_ = std::move(error);
    auto waiters = std::move(waiters_);
    for (auto id : waiters) ui_engine::Waits::resume(id);
}

namespace {
// An exception from the work is kept as text in the completion, so those waiting still get resumed
// and can check `error()`.
QCoro::Task<> runInto(LocalUiShortcutDispatcher::Work work, std::shared_ptr<Completion> done) {
    std::optional<std::string> error;
    try {
        co_await work();
    } catch (const std::exception& e) {
        error = e.what();
    }
    done->finish(error);
}

// A work that waits for the completion; the completion is a parameter, so the
// waiting frame keeps it.
LocalUiShortcutDispatcher::Work awaitCompletion(std::shared_ptr<Completion> completion) {
    return [completion] {
        return [](std::shared_ptr<Completion> c) -> QCoro::Task<> { co_await *c; }(completion);
    };
}
}  // namespace

LocalUiShortcutDispatcher::LocalUiShortcutDispatcher(std::shared_ptr<LocalShortcutStatics> statics,
                                                     std::function<void(const std::string&)> onAction,
                                                     std::function<void(const std::string&)> log)
    : statics_(std::move(statics)), onAction_(std::move(onAction)), log_(std::move(log)) {}

// Coroutines still waiting see the flag and stop. The shared maps hold bare pointers to this
// dispatcher, so its entries must go too.
LocalUiShortcutDispatcher::~LocalUiShortcutDispatcher() {
    *alive_ = false;
    std::erase_if(statics_->keyUpActions, [this](const auto& e) { return e.second.first == this; });
    std::erase_if(statics_->clipboardModifierReleases, [this](const auto& e) { return e.second.first == this; });
}

bool LocalUiShortcutDispatcher::isKeyUpAction(const std::string& a) {
    return a == "close_tab" || a == "switch_tab_next" || a == "switch_tab_prev" || a == "restart_remote" ||
           a == "switch_sides" || a == "toggle_chat" || a == "send_clipboard_keystrokes";
}

// Actions before which keys already forwarded are released; this takes in every key-up action.
bool LocalUiShortcutDispatcher::releasesPressedKeys(const std::string& a) {
    return a == "toggle_view_only" || a == "toggle_show_my_cursor" || a == "keyboard_mode_map" ||
           a == "keyboard_mode_translate" || a == "keyboard_mode_legacy" || isKeyUpAction(a);
}

bool LocalUiShortcutDispatcher::tryDispatch(std::uint32_t key, bool down, bool up, const Match& match, bool viewOnly) {
    return dispatch(key, down, up, match, {}, viewOnly);
}

bool LocalUiShortcutDispatcher::tryDispatchRaw(std::uint32_t key, bool down, bool up, const Match& match,
                                               const Work& releaseModifiers, bool viewOnly) {
    return dispatch(key, down, up, match, releaseModifiers, viewOnly);
}

bool LocalUiShortcutDispatcher::dispatch(std::uint32_t key, bool down, bool up, const Match& match, const Work& release,
                                         bool viewOnly) {
    auto& s = *statics_;
    if (up) {
        // Only the release of a key whose press fired a shortcut is consumed; other releases are
        // left to the caller.
        if (!s.firedKeys.erase(key)) return false;
        std::optional<std::pair<LocalUiShortcutDispatcher*, std::string>> upAction;
        std::shared_ptr<Completion> clipboard;
        if (auto it = s.keyUpActions.find(key); it != s.keyUpActions.end()) {
            upAction = it->second;
            s.keyUpActions.erase(it);
        }
        if (auto it = s.clipboardModifierReleases.find(key); it != s.clipboardModifierReleases.end()) {
            clipboard = it->second.second;
            s.clipboardModifierReleases.erase(it);
        }
        // The entry names the dispatcher that took the press, which may be another one than this,
        // and the action runs there.
        if (upAction) {
            Work prep;
            // The action waits for the modifier release begun at the press, even if the key comes
            // up before that has finished.
            if (clipboard) prep = awaitCompletion(clipboard);
            ui_engine::spawn(upAction->first->trigger(upAction->second, std::move(prep)));
        }
        return true;
    }
    // Repeats of a fired key are swallowed without matching again, so holding it runs the action
    // once. This stands before the `down` test to catch repeats that are not flagged as a press.
    if (s.firedKeys.contains(key)) return true;
    if (!down) return false;
    if (!match) return false;
    auto action = match();
    if (!action) return false;
    s.firedKeys.insert(key);
    if (viewOnly) firedInViewOnly_ = true;
    const bool keyUp = isKeyUpAction(*action);
    if (keyUp) {
        s.keyUpActions[key] = {this, *action};
    } else {
        s.keyUpActions.erase(key);
    }
    // The release starts now and its completion is stored under the key, so the key-up action
    // waits for this same release instead of starting a second one.
    if (*action == "send_clipboard_keystrokes" && release) {
        auto done = std::make_shared<Completion>();
        ui_engine::spawn(runInto(release, done));
        s.clipboardModifierReleases[key] = {this, done};
        ui_engine::spawn(trigger(std::nullopt, awaitCompletion(done)));
    } else if (keyUp) {
        // No action is passed: the press only runs the modifier release, and the action follows
        // from `keyUpActions` when the key comes up.
        ui_engine::spawn(trigger(std::nullopt, release));
    } else {
        ui_engine::spawn(trigger(*action, release));
    }
    return true;
}

QCoro::Task<> LocalUiShortcutDispatcher::trigger(std::optional<std::string> action, Work preparation) {
    // A copy of the shared pointer keeps the flag readable after the dispatcher is gone.
    auto alive = alive_;
    const auto generation = generation_;
    try {
        if (preparation) {
            auto done = std::make_shared<Completion>();
            co_await runInto(preparation, done);
            if (done->error()) throw std::runtime_error(*done->error());
        }
        // `*alive` must be tested first, since `generation_` is a member. A generation changed by
        // `clear()` during the wait drops the action.
        if (!*alive || !action || generation_ != generation) co_return;
        if (releasesPressedKeys(*action) && !forwardedKeys_.empty()) {
            // Taken out before the first wait, so keys forwarded meanwhile gather in a fresh map
            // and no other trigger releases these again.
            auto releases = std::move(forwardedKeys_);
            forwardedKeys_.clear();
            std::vector<std::shared_ptr<Completion>> all;
            // All releases are started before any is awaited. One that failed then skips the
            // action and is logged below.
            for (auto& [k, fn] : releases) {
                auto done = std::make_shared<Completion>();
                ui_engine::spawn(runInto(fn, done));
                all.push_back(done);
            }
            for (auto& d : all) {
                co_await *d;
                if (d->error()) throw std::runtime_error(*d->error());
            }
            if (!*alive) co_return;
        }
        if (generation_ == generation) onAction_(*action);
    } catch (const std::exception& e) {
        if (*alive && log_) log_("Local shortcut failed for " + action.value_or("") + ": " + e.what() + "\n");
    }
}

void LocalUiShortcutDispatcher::recordForwardedKey(std::uint32_t key, bool down, Work release) {
    if (hid::isModifier(key)) return;
    if (down) {
        // A repeated press keeps the release recorded first.
        forwardedKeys_.try_emplace(key, std::move(release));
    } else {
        forwardedKeys_.erase(key);
    }
}

// Modifiers no longer pressed are dropped on every call, even one that returns nothing. The rest
// are handed out once: with Ctrl and Shift stored and Shift let go, the next ordinary key press
// gets Ctrl, the one after it nothing.
std::vector<std::uint32_t> LocalUiShortcutDispatcher::takeModifiersToRestore(std::uint32_t key, bool downOrRepeat,
                                                                             const std::set<std::uint32_t>& pressed) {
    std::erase_if(modifiersToRestore_, [&](std::uint32_t k) { return !pressed.contains(k); });
    if (!downOrRepeat || hid::isModifier(key)) return {};
    std::vector<std::uint32_t> out(modifiersToRestore_.begin(), modifiersToRestore_.end());
    modifiersToRestore_.clear();
    return out;
}

// Answers true once after a shortcut fired in view-only mode, and stores the modifiers still held,
// except `key` itself, for `takeModifiersToRestore`.
bool LocalUiShortcutDispatcher::resumeModifiersAfterViewOnly(std::uint32_t key, const std::set<std::uint32_t>& pressed) {
    if (!firedInViewOnly_) return false;
    firedInViewOnly_ = false;
    for (auto k : pressed) {
        if (hid::isModifier(k) && k != key) modifiersToRestore_.insert(k);
    }
    return true;
}

// `firedKeys` is left alone, so the release of a key that already fired is still consumed, but
// runs no action. The new generation stops triggers that are still waiting.
void LocalUiShortcutDispatcher::clear() {
    std::erase_if(statics_->keyUpActions, [this](const auto& e) { return e.second.first == this; });
    std::erase_if(statics_->clipboardModifierReleases, [this](const auto& e) { return e.second.first == this; });
    modifiersToRestore_.clear();
    forwardedKeys_.clear();
    firedInViewOnly_ = false;
    ++generation_;
}

}  // namespace app
