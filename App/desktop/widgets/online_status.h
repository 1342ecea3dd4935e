#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QLabel>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/builders.h"
#include "consts/window_roles.h"
#include "ui_engine/observable.h"

namespace app {

class EngineContext;
class EngineEndWatch;
class HomeCore;
class StateGlobal;

// What a status reply of the core says: the service status always, the
// number of video connections when it is there as an integer.
struct ConnectStatusReply {
    SvcStatus status = SvcStatus::notReady;
    std::optional<int> videoConnCount;
};
// A reply that is no JSON object, or whose "status_num" is missing or no
// integer, is an error naming the fault.
std::expected<ConnectStatusReply, std::string> parseConnectStatus(const std::string& text);

// What the line shows for the stopped flag, the status and the server in use.
struct StatusLook {
    QColor dot;
    std::string textKey;
    bool startServiceLink = false;
    bool serverHint = false;
};
StatusLook statusLook(bool serviceStopped, SvcStatus status, bool usingPublicServer);

inline constexpr QRgb kStatusOrange = 0xFFF5853B;
inline constexpr QRgb kStatusGreen = 0xFF32BEA6;
inline constexpr QRgb kStatusRed = 0xFFE04F5F;

// The status poll: once at once, then every second, one run at a time. It
// keeps the window's service status and video-connection count and the
// public-server flag current. It stops when it is dropped.
class StatusPoller {
public:
    static constexpr std::chrono::seconds kPeriod{1};
    StatusPoller(HomeCore& core, StateGlobal& state, ui_engine::Scheduler& scheduler, std::function<void(const std::string&)> log);
    ~StatusPoller();
    StatusPoller(const StatusPoller&) = delete;
    StatusPoller& operator=(const StatusPoller&) = delete;

    ui_engine::Observable<bool> usingPublicServer{true};
    QCoro::Task<> updateStatus();

private:
    HomeCore& core_;
    StateGlobal& state_;
    std::function<void(const std::string&)> log_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<common::PeriodicImmediate> timer_;
};

// Underlined text that runs an action when clicked.
class LinkText final : public QLabel {
    Q_OBJECT

public:
    LinkText(const QString& text, std::function<void()> onClick, QWidget* parent = nullptr);
    void click() { if (onClick_) onClick_(); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onClick_;
};

// The line that says whether this computer can be reached: a coloured dot,
// the status text, a link to start a stopped service and, on the public
// server, a hint that leads to setting up an own server.
class OnlineStatusWidget final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        bool incomingOnly = false;
        // Called each time the status text is built.
        std::function<void()> statusCallback;
        // The core calls; the bridge's when not given.
        std::shared_ptr<HomeCore> core;
    };
    OnlineStatusWidget(EngineContext& context, Options options, QWidget* parent = nullptr);
    ~OnlineStatusWidget() override;

    const StatusLook& look() const { return look_; }
    StatusPoller& poller() { return *poller_; }
    void onUsePublicServerGuide();
    // The natural height in incoming-only builds, else 42.
    std::optional<int> fixedHeight() const;

private:
    void refresh();
    void stop();

    EngineContext& context_;
    Options options_;
    std::shared_ptr<HomeCore> core_;
    std::shared_ptr<ui_engine::Observable<bool>> serviceStopped_;
    std::unique_ptr<StatusPoller> poller_;
    StatusLook look_;
    QWidget* dot_ = nullptr;
    QLabel* text_ = nullptr;
    LinkText* startService_ = nullptr;
    LinkText* serverHint_ = nullptr;
    std::vector<std::function<void()>> unlisten_;
    std::unique_ptr<EngineEndWatch> endWatch_;
};

// The pricing page the server hint opens (a setting of the build).
std::string pricingPageUrl();

}  // namespace app
