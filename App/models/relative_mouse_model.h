#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/input_services.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"
#include "utils/relative_mouse_accumulator.h"

namespace app {

class RelativeMouseModel;

// What the relative mouse models of one window engine share: the host
// channel handler, installed once, and the model holding the native lock.
struct RelativeMouseStatics {
    ui_engine::HostChannel* hostChannel = nullptr;
    bool hostChannelInitialized = false;
    RelativeMouseModel* nativeOwner = nullptr;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// Relative mouse mode of one session: the pointer is captured and only
// movements and button changes reach the peer.
class RelativeMouseModel {
public:
    struct Callbacks {
        std::function<bool()> keyboardPerm;
        std::function<bool()> isViewCamera;
        std::function<std::optional<std::string>()> peerPlatform;
        std::function<std::string()> peerVersion;
        std::function<nlohmann::ordered_json(nlohmann::ordered_json)> decorateMessage;
        std::function<bool()> getPointerInsideImage;
        std::function<void(bool)> setPointerInsideImage;
    };

    static constexpr std::chrono::milliseconds kToggleDebounce{150};
    static constexpr std::chrono::milliseconds kFlushInterval{16};
    static constexpr std::chrono::milliseconds kRecenterPause{100};
    static constexpr int kRecenterAttempts = 3;

    RelativeMouseModel(std::string sessionId, std::shared_ptr<ui_engine::Observable<bool>> enabled, Callbacks callbacks,
                       InputServices& services, ui_engine::Scheduler& scheduler, std::shared_ptr<RelativeMouseStatics> statics,
                       std::function<std::string(const std::string&)> translate, std::function<void(const std::string&)> log);
    ~RelativeMouseModel();
    RelativeMouseModel(const RelativeMouseModel&) = delete;
    RelativeMouseModel& operator=(const RelativeMouseModel&) = delete;

    bool enabled() const { return enabled_->get(); }
    bool setRelativeMouseMode(bool on);
    void toggleRelativeMouseMode();
    bool isSupported() const;
    bool handleRelativeMouseMove(Point localPosition);
    QCoro::Task<> sendRelativeMouseButton(nlohmann::ordered_json event);
    void sendRelativeMouseMove(double dx, double dy);
    void updatePointerRegionTopLeftGlobal(Point windowPosition, Point localPosition);
    void updateImageWidgetSize(double width, double height);
    QCoro::Task<> updatePointerLockCenter();
    void onEnterOrLeaveImage(bool entered);
    void onWindowBlur();
    void onWindowFocus();
    bool handleKeyEvent(std::uint64_t logicalKey, bool keyDown, bool alt, bool command, bool ctrl);
    bool handleRawKeyEvent(std::uint64_t logicalKey, bool keyDown, bool meta);
    void dispose();
    void initHostChannel();
    void installHostHandler();

    std::function<void()> onDisabled;

    // For tests and the page: the centres and the image size.
    const std::optional<Point>& lockCenterGlobal() const { return lockCenterGlobal_; }
    const std::optional<Point>& lockCenterLocal() const { return lockCenterLocal_; }
    bool isNativeOwner() const { return statics_->nativeOwner == this; }
    const RelativeMouseAccumulator& accumulator() const { return accumulator_; }

private:
    QCoro::Task<> enableSequence(std::int64_t sequence);
    QCoro::Task<bool> enableNativeRelativeMouseMode();
    void completeEnableRelativeMouseMode();
    QCoro::Task<> disableNativeRelativeMouseMode();
    void disableWithCleanup();
    void performCleanupCore();
    void resetState();
    QCoro::Task<bool> sendMouseMessageToSession(nlohmann::ordered_json msg, bool bypassKeyboardPerm = false,
                                               bool disableRelativeOnError = true);
    void onNativeMouseDelta(int dx, int dy);
    QCoro::Task<> ensurePointerLockEngaged();
    QCoro::Task<> flushPendingDelta();
    QCoro::Task<> recenterIfNearEdge();
    QCoro::Task<> recenterMouse();
    double calculateEdgeThreshold() const;
    bool handleExitShortcut(std::uint64_t logicalKey, bool keyDown, bool meta);
    void fire(QCoro::Task<> task);
    void logLine(const std::string& line) const {
        if (log_) log_(line);
    }

    std::string sessionId_;
    std::shared_ptr<ui_engine::Observable<bool>> enabled_;
    Callbacks cb_;
    InputServices& services_;
    ui_engine::Scheduler& scheduler_;
    std::shared_ptr<RelativeMouseStatics> statics_;
    std::function<std::string(const std::string&)> translate_;
    std::function<void(const std::string&)> log_;

    RelativeMouseAccumulator accumulator_;
    std::optional<Point> lockCenterLocal_;
    std::optional<Point> lockCenterGlobal_;
    std::optional<Point> regionTopLeftGlobal_;
    std::optional<Point> lastPointerPosition_;
    bool isRecentering_ = false;
    std::int64_t enableSequence_ = 0;
    std::int64_t pendingDx_ = 0, pendingDy_ = 0;
    std::optional<ui_engine::TimerId> flushTimer_;
    std::optional<std::pair<double, double>> imageSize_;
    std::optional<std::chrono::steady_clock::time_point> lastToggleTime_;
    bool skipNextDelta_ = false;
    bool disposed_ = false;
    // Work that resumes after a wait checks that the model still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
