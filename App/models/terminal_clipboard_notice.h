#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui_engine/observable.h"
#include "ui_engine/subscription.h"

namespace app {

// A clipboard write of a terminal program that waits for the user: either
// for the permission itself ("Enable" / "Decline") or for a copy by hand
// ("Copy to clipboard" / "Dismiss").
template <typename Source>
struct TerminalClipboardNoticeRequest {
    Source source;
    std::string text;
    bool asksPermission = false;
};

// The state of a window's one clipboard notice: which write it acts on,
// whether it is shown and whether an action or a close is under way.
// Listeners hear of a claim, a release and a begun close; `clear` is silent.
template <typename Source>
class TerminalClipboardNoticeCoordinator {
public:
    using Request = TerminalClipboardNoticeRequest<Source>;

    const std::optional<Request>& current() const { return current_; }
    bool isVisible() const { return visible_; }
    bool isBusy() const { return busy_; }
    // Both buttons work only while this holds.
    bool actionsEnabled() const { return visible_ && !busy_ && current_.has_value(); }

    // A request is returned only when a notice is to be shown now; an open
    // notice keeps its texts and acts on the newest write from then on.
    std::optional<Request> recordBlocked(const std::function<bool(const Source&)>& canWrite,
                                         const std::string& permissionValue, const Source& source,
                                         const std::string& text) {
        if (!canWrite || !canWrite(source)) return std::nullopt;
        if (!permissionValue.empty() && permissionValue != "Y") return std::nullopt;
        if (visible_ && busy_) return std::nullopt;
        bool asks = permissionValue.empty();
        if (visible_ && current_) asks = current_->asksPermission;
        current_ = Request{source, text, asks};
        if (visible_) return std::nullopt;
        visible_ = true;
        return current_;
    }

    std::optional<Request> claimCurrentAction() {
        if (!actionsEnabled()) return std::nullopt;
        busy_ = true;
        listeners_->notify();
        return current_;
    }

    void releaseAction() {
        if (!busy_) return;
        busy_ = false;
        listeners_->notify();
    }

    bool beginClose() {
        if (!visible_) return false;
        busy_ = true;
        listeners_->notify();
        return true;
    }

    std::optional<Request> currentForSource(const Source& source) const {
        if (current_ && current_->source == source) return current_;
        return std::nullopt;
    }

    void clear() {
        current_.reset();
        visible_ = false;
        busy_ = false;
    }

    ui_engine::ListenerId listen(std::function<void()> fn) { return listeners_->add(std::move(fn)); }
    // Outlives the coordinator harmlessly: the notice's banner may go after the page.
    [[nodiscard]] ui_engine::Subscription subscribe(std::function<void()> fn) {
        return ui_engine::Subscription(listeners_, std::move(fn));
    }
    void unlisten(ui_engine::ListenerId id) { listeners_->remove(id); }

private:
    std::optional<Request> current_;
    bool visible_ = false;
    bool busy_ = false;
    std::shared_ptr<ui_engine::Listeners> listeners_ = std::make_shared<ui_engine::Listeners>();
};

}  // namespace app
