#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui_engine/waits.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "ui_engine/back_interceptors.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;

// Where dialogs appear: the overlay host attached to this key (a page that
// hosts its own dialogs, such as a session page inside its tab), else the
// window's root overlay, else nowhere.
class OverlayKeyState {
public:
    OverlayKeyState() = default;
    explicit OverlayKeyState(QWidget* host) : host_(host) {}

    void attach(QWidget* host) { host_ = host; }
    QWidget* key() const { return host_.data(); }
    // The attached host while it exists, else the window's root widget.
    QWidget* state(EngineContext& context) const;

private:
    QPointer<QWidget> host_;
};

// The failed result of show() when there is no overlay to show it on.
class OverlayDialogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kNoOverlayError =
    "[OverlayDialogManager] Failed to show dialog, _overlayState is null, call [setOverlayState] first";

namespace detail {

// The result of one shown dialog: completed at most once, with a value or
// with nothing. The waiting coroutine resumes on the next turn of the
// engine's loop, so a close never runs the opener's code inside itself.
template <typename T>
class DialogCompletion {
public:
    explicit DialogCompletion(ui_engine::Scheduler& scheduler) : scheduler_(scheduler) {}

    // Answers false when the dialog was completed before (nothing changes).
    bool complete(std::optional<T> value) {
        if (done_) return false;
        done_ = true;
        value_ = std::move(value);
        if (waiter_) {
            auto id = std::exchange(waiter_, 0);
            scheduler_.post([id] { ui_engine::Waits::resume(id); });
        }
        return true;
    }
    bool done() const { return done_; }

    struct Awaiter {
        DialogCompletion& c;
        ui_engine::WaitSlot wait{};
        bool await_ready() const noexcept { return c.done_; }
        bool await_suspend(std::coroutine_handle<> handle) {
            if (!wait.suspend(handle)) return false;
            c.waiter_ = wait.id;
            return true;
        }
        std::optional<T> await_resume() {
            wait.check();
            return std::move(c.value_);
        }
    };
    Awaiter wait() { return Awaiter{*this, {}}; }

private:
    ui_engine::Scheduler& scheduler_;
    bool done_ = false;
    std::optional<T> value_;
    ui_engine::WaitId waiter_ = 0;
};

}  // namespace detail

// The dialog host of one session (each FFI has one) or of a window's
// process-wide FFI. Dialogs are kept by text tag in insertion order; each is
// a child widget over the overlay host: a mask with the dialog frame inside,
// so session dialogs stay inside their tab and never become windows.
//
// All of it runs on the engine's event loop. A manager that goes away
// completes its open dialogs with nothing; their openers resume on the next
// loop turn and must not use the manager after that unless they own it.
class OverlayDialogManager {
public:
    using RebuildFn = std::function<void()>;
    template <typename T>
    using CloseFn = std::function<void(std::optional<T>)>;
    // Builds the dialog (usually a CustomAlertDialog) for the overlay; called
    // again on every rebuild, and the new widget takes the old one's place.
    template <typename T>
    using Builder = std::function<QWidget*(RebuildFn rebuild, CloseFn<T> close, QWidget* overlay)>;

    explicit OverlayDialogManager(EngineContext& context);
    ~OverlayDialogManager();
    OverlayDialogManager(const OverlayDialogManager&) = delete;
    OverlayDialogManager& operator=(const OverlayDialogManager&) = delete;

    EngineContext& context() { return context_; }
    // Expires when the manager goes: for callbacks and awaits that outlive a dialog.
    std::weak_ptr<bool> aliveToken() const { return alive_; }

    // Shows a dialog and answers the value its close function was given, or
    // nothing (dismissed, mask click, back action). A newer dialog under the
    // same tag takes the tag over; the older one stays on screen, reachable
    // only by its own close (and the manager's end). Without an overlay the task fails at once
    // with OverlayDialogError (kNoOverlayError), which is also logged.
    template <typename T>
    QCoro::Task<std::optional<T>> show(Builder<T> builder, std::optional<std::string> tag = std::nullopt,
                                       bool clickMaskDismiss = false, bool backDismiss = false);

    // Completes every open dialog with nothing and removes it.
    void dismissAll();
    // The same for one tag; a tag not open only drops the back interceptor of that name.
    void dismissByTag(const std::string& tag);
    bool existing(const std::string& tag) const;
    // Builds an open dialog again from its builder (its state lives with its
    // opener), as after a change of the window's theme or language.
    void rebuildByTag(const std::string& tag);

    // A box with a progress indicator, the translated text and Cancel.
    // Cancel (or Esc) dismisses all dialogs, then runs onCancel. Answers the
    // box's tag, with which the caller removes it (dismissByTag).
    std::string showLoading(const std::string& text, std::function<void()> onCancel = {});

    void setOverlayState(OverlayKeyState state) { overlay_state_ = std::move(state); }
    const OverlayKeyState& overlayState() const { return overlay_state_; }

    // The floating mobile action bar: its visibility is the UI option
    // "showMobileActions" ("N" hides it).
    void setMobileActionsOverlayVisible(bool visible, bool store = true);
    void loadMobileActionsOverlayVisible();
    void hideMobileActionsOverlay(bool store = true);
    ui_engine::Observable<bool>& mobileActionsOverlayVisible() { return mobile_actions_visible_; }
    // The bar's overlay entry while the manager itself shows one.
    void setMobileActionsOverlayEntry(QWidget* entry) { mobile_actions_entry_ = entry; }
    QWidget* mobileActionsOverlayEntry() const { return mobile_actions_entry_.data(); }

    // Open tags in insertion order, and the overlay widget of one (tests, layout).
    std::vector<std::string> tags() const;
    QWidget* overlayOf(const std::string& tag) const;
    // The dialog widget currently built for a tag.
    QWidget* dialogOf(const std::string& tag) const;
    // Runs the engine's back action through the interceptor chain; answers
    // whether a dialog consumed it.
    bool handleBack();

    // The tag counter: gives tags to dialogs shown without one.
    int nextTagNumber() const { return tag_counter_; }
    std::string takeCounterTag();

private:
    struct Record;
    using BuildFn = std::function<QWidget*(RebuildFn rebuild, std::uint64_t serial, QWidget* overlay)>;

    // The untyped part of show(): places the entry and stores the record, or
    // answers the error text. completeEmpty completes the typed result with nothing.
    std::optional<std::string> open(std::optional<std::string> tag, bool clickMaskDismiss, bool backDismiss,
                                    std::function<void()> completeEmpty, BuildFn build);
    // Removes the dialog with this serial: its map entry and interceptor only
    // while they are its own, its overlay entry in any case.
    void finish(std::uint64_t serial);
    void remove(std::unique_ptr<Record> record);
    Record* find(const std::string& tag) const;
    // The dialog with this serial, stored under its tag or taken over.
    Record* bySerial(std::uint64_t serial) const;
    ui_engine::Scheduler& scheduler();

    EngineContext& context_;
    // Held, so that a manager going away with its engine can still leave the chain.
    std::shared_ptr<ui_engine::BackInterceptorChain> chain_;
    OverlayKeyState overlay_state_;
    std::vector<std::unique_ptr<Record>> dialogs_;  // insertion order, one per tag
    std::vector<std::unique_ptr<Record>> orphans_;  // still shown, their tag taken by a newer dialog
    int tag_counter_ = 0;
    std::uint64_t next_serial_ = 1;
    QPointer<QWidget> mobile_actions_entry_;
    ui_engine::Observable<bool> mobile_actions_visible_{true};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The back-navigation chain of an engine (made on first use, kept in the
// engine's registry).
std::shared_ptr<ui_engine::BackInterceptorChain> backInterceptors(EngineContext& context);

template <typename T>
QCoro::Task<std::optional<T>> OverlayDialogManager::show(Builder<T> builder, std::optional<std::string> tag,
                                                         bool clickMaskDismiss, bool backDismiss) {
    auto completion = std::make_shared<detail::DialogCompletion<T>>(scheduler());
    std::weak_ptr<bool> alive = alive_;
    OverlayDialogManager* self = this;
    auto error = open(
        std::move(tag), clickMaskDismiss, backDismiss, [completion] { completion->complete(std::nullopt); },
        [builder = std::move(builder), completion, alive, self](RebuildFn rebuild, std::uint64_t serial,
                                                               QWidget* overlay) -> QWidget* {
            CloseFn<T> close = [completion, alive, self, serial](std::optional<T> value) {
                completion->complete(std::move(value));
                if (!alive.expired()) self->finish(serial);
            };
            return builder(std::move(rebuild), std::move(close), overlay);
        });
    if (error) throw OverlayDialogError(*error);
    auto awaiter = completion->wait();
    auto result = co_await awaiter;
    co_return result;
}

}  // namespace app
