/*
 * Holds session page logic that needs no widget: reading the window argument, deciding whether a
 * closing page ends its session, and running deferred work. The two updaters hand callbacks to a
 * scheduler and share an alive flag with them, so a callback that fires after destruction returns
 * before it touches a member. The keyboard normalizer is a coroutine and relies on the page's
 * mounted check after each wait instead. State sits in plain members without locks.
 */
#include "desktop/pages/remote_page_rules.h"

#include <atomic>
#include <cmath>

#include <QUuid>

#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/session_services.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

// Typed access to the members of one JSON object. An absent or null member gives nullopt without
// an error; a wrong type gives nullopt and records one. The first error is kept, so the caller can
// read everything and check once at the end. The JSON is held by reference and must outlive the
// reader.
struct ArgReader {
    const json& a;
    std::string error;

    const json* member(const char* key) {
        auto it = a.find(key);
        return it == a.end() || it->is_null() ? nullptr : &*it;
    }
    void wrong(const char* key) {
        if (error.empty()) error = std::string("window argument \"") + key + "\" has the wrong type";
    }
    std::optional<std::string> text(const char* key) {
        const json* m = member(key);
        if (!m) return std::nullopt;
        if (!m->is_string()) return wrong(key), std::nullopt;
        return m->get<std::string>();
    }
    std::optional<int> integer(const char* key) {
        const json* m = member(key);
        if (!m) return std::nullopt;
        // The stored type decides, not the value, so 2.0 is refused as well.
        if (!m->is_number_integer()) return wrong(key), std::nullopt;
        return m->get<int>();
    }
    std::optional<bool> boolean(const char* key) {
        const json* m = member(key);
        if (!m) return std::nullopt;
        if (!m->is_boolean()) return wrong(key), std::nullopt;
        return m->get<bool>();
    }
};

}  // namespace

std::expected<SessionPageArgs, std::string> parseSessionPageArgs(const json& argument, bool isViewCamera) {
    if (!argument.is_object()) return std::unexpected(std::string("window argument is not a map"));
    ArgReader r{argument, {}};
    SessionPageArgs args;
    args.id = r.text("id").value_or("");
    if (auto sid = r.text("session_id")) {
        // isNull is true for text that does not parse and also for the all-zero UUID, so both are
        // refused.
        const QUuid uuid = QUuid::fromString(QString::fromStdString(*sid));
        if (uuid.isNull()) return std::unexpected(std::string("window argument \"session_id\" is no UUID"));
        // QUuid accepts braces and upper case, so the text is rebuilt in one form and equal ids
        // compare equal as strings.
        args.sessionId = uuid.toString(QUuid::WithoutBraces).toLower().toStdString();
    }
    args.tabWindowId = r.integer("tab_window_id");
    args.display = r.integer("display");
    if (const json* list = r.member("displays")) {
        if (!list->is_array()) {
            r.wrong("displays");
        } else {
            std::vector<int> displays;
            for (const auto& d : *list) {
                if (!d.is_number_integer()) {
                    r.wrong("displays");
                    break;
                }
                displays.push_back(d.get<int>());
            }
            args.displays = std::move(displays);
        }
    }
    args.password = r.text("password");
    args.loginMethod = r.text("loginMethod").value_or("");
    args.isSharedPassword = r.boolean("isSharedPassword");
    args.forceRelay = r.boolean("forceRelay");
    if (isViewCamera) {
        args.connToken = r.text("connToken");
    } else {
        args.switchUuid = r.text("switch_uuid");
    }
    // Type errors are reported first: a numeric "id" also leaves args.id empty and would otherwise
    // be reported as a missing peer.
    if (!r.error.empty()) return std::unexpected(r.error);
    if (args.id.empty()) return std::unexpected(std::string("window argument names no peer"));
    return args;
}

// With {"42": false}, the first call for "42" returns false and the next returns true, so an entry
// covers one disposal.
bool takeCloseSessionOnDispose(std::map<std::string, bool>& map, const std::string& peerId) {
    auto it = map.find(peerId);
    if (it == map.end()) return true;
    const bool close = it->second;
    map.erase(it);
    return close;
}

void ToolbarImageHook::set(int key, std::function<void(bool)> callback) {
    key_ = key;
    callback_ = std::move(callback);
}

// The key check keeps a late clean-up from removing a newer registration: after set(1), set(2),
// clean(1), the callback of 2 stays.
void ToolbarImageHook::clean(int key) {
    if (key_ != key) return;
    key_.reset();
    callback_ = nullptr;
}

void ToolbarImageHook::call(bool entered) const {
    if (!callback_) return;
    try {
        callback_(entered);
    } catch (...) {
        // The toolbar's trouble must not stop the page's own enter and leave work.
    }
}

bool privacyToggleSettled(std::int64_t nowMicros, std::int64_t toggledAtMicros) {
    return nowMicros - toggledAtMicros > kPrivacyToggleSettleMicros;
}


ViewStyleUpdater::ViewStyleUpdater(ui_engine::Scheduler& scheduler, Update update)
    : scheduler_(scheduler), update_(std::move(update)) {}

ViewStyleUpdater::~ViewStyleUpdater() { *alive_ = false; }

void ViewStyleUpdater::layout(double width, double height, double devicePixelRatio) {
    if (!std::isfinite(width) || !std::isfinite(height)) return;
    const std::pair<double, double> size{width, height};
    // Both optionals start empty and compare unequal to any value, so the first finite size gets
    // through.
    if (lastSize_ == size && lastRatio_ == devicePixelRatio) return;
    lastSize_ = size;
    lastRatio_ = devicePixelRatio;
    // The posted callback reads lastSize_ when it runs, so 800x600 followed by 810x600 before that
    // gives one update with 810x600.
    if (scheduled_) return;
    scheduled_ = true;
    scheduler_.post([this, alive = alive_] {
        if (!*alive) return;
        // Cleared before the update, so that a layout caused by update_ itself can post another
        // pass.
        scheduled_ = false;
        if (lastSize_ && update_) update_(lastSize_->first, lastSize_->second);
    });
}

PointerLockCenterUpdater::PointerLockCenterUpdater(ui_engine::Scheduler& scheduler, std::function<bool()> relativeMouseActive,
                                                   std::function<void()> update)
    : scheduler_(scheduler), active_(std::move(relativeMouseActive)), update_(std::move(update)) {}

PointerLockCenterUpdater::~PointerLockCenterUpdater() {
    *alive_ = false;
    cancel();
}

void PointerLockCenterUpdater::request() {
    if (!active_ || !active_()) return;
    cancel();
    timer_ = scheduler_.call_after(kDelay, [this, alive = alive_] {
        if (!*alive) return;
        // The id is dropped before update_ runs, so a request made from inside it starts a new
        // wait instead of cancelling a timer that has fired.
        timer_.reset();
        if (active_() && update_) update_();
    });
}

void PointerLockCenterUpdater::cancel() {
    if (timer_) scheduler_.cancel(*timer_);
    timer_.reset();
}

WaylandKeyboardNormalizer::WaylandKeyboardNormalizer(std::shared_ptr<FFI> ffi, std::function<bool()> mounted,
                                                     std::function<void(const std::string&)> log)
    : ffi_(ffi), mounted_(std::move(mounted)), log_(std::move(log)) {}

// attempt() sets normalized_ on success. After a failure just normalizing_ is cleared, so the next
// call tries again.
QCoro::Task<> WaylandKeyboardNormalizer::run() {
    if (!mounted_() || normalized_ || normalizing_) co_return;
    normalizing_ = true;
    // The page owns this object and outlives no wait unchecked: every await
    // is followed by the mounted check before a member is touched.
    auto mounted = mounted_;
    auto* self = this;
    co_await attempt();
    if (mounted()) self->normalizing_ = false;
}

QCoro::Task<> WaylandKeyboardNormalizer::attempt() {
    auto ffi = ffi_.lock();
    if (!ffi || !ffi->hasServices()) co_return;
    const auto& pi = *ffi->ffiModel->pi;
    if (pi.platform != "Linux" || !pi.isWayland()) co_return;
    auto& core = ffi->services().core;
    const std::string sid = ffi->sessionId();
    if (!core.sessionIsKeyboardModeSupported(sid, "map")) co_return;
    // Copies in the coroutine frame stay valid if this object goes during a wait; the locked ffi
    // is held the same way.
    auto mounted = mounted_;
    auto log = log_;
    auto* self = this;
    auto mode = co_await core.sessionGetKeyboardMode(sid);
    if (!mounted()) co_return;
    if (!mode) {
        log("Failed to normalize Wayland keyboard mode: " + mode.error());
        co_return;
    }
    if (*mode && **mode == "map") {
        self->normalized_ = true;
        co_return;
    }
    auto set = co_await core.sessionSetKeyboardMode(sid, "map");
    if (!mounted()) co_return;
    if (!set) {
        log("Failed to normalize Wayland keyboard mode: " + set.error());
        co_return;
    }
    co_await ffi->inputModel->updateKeyboardMode();
    if (mounted()) self->normalized_ = true;
}

}  // namespace app
