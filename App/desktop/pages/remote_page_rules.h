#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "ui_engine/scheduler.h"

namespace app {

class FFI;

// What a remote-desktop or view-camera tab is opened with, read from the
// window argument (or a "new_remote_desktop"/"new_view_camera" call).
struct SessionPageArgs {
    std::string id;
    // Lower-cased and checked as a UUID; none for a new session.
    std::optional<std::string> sessionId;
    std::optional<int> tabWindowId;
    std::optional<int> display;
    std::optional<std::vector<int>> displays;
    std::optional<std::string> password;
    std::string loginMethod;
    std::optional<bool> isSharedPassword;
    std::optional<bool> forceRelay;
    // The remote-desktop tab reads "switch_uuid", the camera tab "connToken".
    std::optional<std::string> switchUuid;
    std::optional<std::string> connToken;
};

// A member of the wrong type, a "session_id" that is no UUID or a missing
// "id" is an error (the text names the member, never its value).
std::expected<SessionPageArgs, std::string> parseSessionPageArgs(const nlohmann::ordered_json& argument, bool isViewCamera);

// The page of a peer leaves the native session open when its entry in the
// page kind's map is false (its tab moved to another window). Taking the
// entry removes it; a missing entry means close.
bool takeCloseSessionOnDispose(std::map<std::string, bool>& map, const std::string& peerId);

// The toolbar's hook for the pointer entering and leaving the image: one
// registration, the latest key and callback win.
class ToolbarImageHook {
public:
    void set(int key, std::function<void(bool)> callback);
    // Clears the registration only when it was made under `key`.
    void clean(int key);
    // Calls the registered callback; what it throws is swallowed.
    void call(bool entered) const;
    bool registered() const { return static_cast<bool>(callback_); }

private:
    std::optional<int> key_;
    std::function<void(bool)> callback_;
};

// A privacy-mode toggle more than 3 s ago (exactly 3 s is not enough) lets
// the page dismiss the session's dialogs and take a fresh overlay state.
constexpr std::int64_t kPrivacyToggleSettleMicros = 3'000'000;
bool privacyToggleSettled(std::int64_t nowMicros, std::int64_t toggledAtMicros);

// Asks for one view-style update per turn of the event loop however many
// layout passes report a new size or pixel ratio; sizes that are not finite
// are ignored.
class ViewStyleUpdater {
public:
    using Update = std::function<void(double width, double height)>;
    ViewStyleUpdater(ui_engine::Scheduler& scheduler, Update update);
    ~ViewStyleUpdater();
    ViewStyleUpdater(const ViewStyleUpdater&) = delete;
    ViewStyleUpdater& operator=(const ViewStyleUpdater&) = delete;

    void layout(double width, double height, double devicePixelRatio);

private:
    ui_engine::Scheduler& scheduler_;
    Update update_;
    std::optional<std::pair<double, double>> lastSize_;
    std::optional<double> lastRatio_;
    bool scheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// In relative mouse mode the pointer-lock centre follows the window: every
// request (the window moved, was resized, restored or maximised) replaces the
// pending one, and the update runs 100 ms after the last request if relative
// mouse mode is still on. Outside relative mouse mode a request does nothing.
class PointerLockCenterUpdater {
public:
    static constexpr std::chrono::milliseconds kDelay{100};
    PointerLockCenterUpdater(ui_engine::Scheduler& scheduler, std::function<bool()> relativeMouseActive,
                             std::function<void()> update);
    ~PointerLockCenterUpdater();
    PointerLockCenterUpdater(const PointerLockCenterUpdater&) = delete;
    PointerLockCenterUpdater& operator=(const PointerLockCenterUpdater&) = delete;

    void request();
    // Forgets the pending update (relative mouse mode ended, the page goes).
    void cancel();
    bool pending() const { return timer_.has_value(); }

private:
    ui_engine::Scheduler& scheduler_;
    std::function<bool()> active_;
    std::function<void()> update_;
    std::optional<ui_engine::TimerId> timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Peers on Wayland get the keyboard mode "map" once per page; one run at a
// time, and a peer that cannot take "map" is asked again on its next peer
// information.
class WaylandKeyboardNormalizer {
public:
    WaylandKeyboardNormalizer(std::shared_ptr<FFI> ffi, std::function<bool()> mounted,
                              std::function<void(const std::string&)> log);
    QCoro::Task<> run();
    bool normalized() const { return normalized_; }
    bool running() const { return normalizing_; }

private:
    QCoro::Task<> attempt();

    std::weak_ptr<FFI> ffi_;
    std::function<bool()> mounted_;
    std::function<void(const std::string&)> log_;
    bool normalized_ = false;
    bool normalizing_ = false;
};

}  // namespace app
