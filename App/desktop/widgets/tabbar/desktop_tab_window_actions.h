#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

#include "consts/window_roles.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;
class DesktopTabController;

// The window-event half of a tab frame: keeps the window-wide state in step
// with minimise, maximise, focus and full screen, stores the window's frame
// and decides what a close request does. One per window, living with its frame.
class DesktopTabWindowActions {
public:
    using CloseButtonAction = std::function<QCoro::Task<std::optional<bool>>()>;
    static constexpr std::chrono::milliseconds kMaximizedQueryDelay{500};
    static constexpr std::chrono::milliseconds kClosePollPeriod{30};
    static constexpr int kClosePollLimit = 29;
    static constexpr std::chrono::milliseconds kCloseAfterFullScreen{700};

    DesktopTabWindowActions(EngineContext& context, DesktopTabType type, DesktopTabController* controller,
                            CloseButtonAction onWindowCloseButton = {});
    ~DesktopTabWindowActions();
    DesktopTabWindowActions(const DesktopTabWindowActions&) = delete;
    DesktopTabWindowActions& operator=(const DesktopTabWindowActions&) = delete;

    // Called after a maximised state came in, so the frame redraws.
    std::function<void()> onRebuild;

    QCoro::Task<> onWindowClose();
    bool closeSequenceRunning() const { return pollTimer_.has_value() || closeTimer_.has_value(); }

private:
    void onEvent(int event);
    QCoro::Task<> saveFrame(bool flush);
    void setMaximized(bool value);
    // Polls the full-screen check every 30 ms; the first answer out of full
    // screen (or the 30th poll) ends the polling and closes 700 ms later.
    void runCloseSequence(std::function<bool()> stillFullScreen, std::function<void()> close);
    void sessionWindowClose();
    void mainWindowHide();

    EngineContext& context_;
    DesktopTabType type_;
    DesktopTabController* controller_;
    CloseButtonAction onWindowCloseButton_;
    std::uint64_t listener_ = 0;
    std::optional<ui_engine::TimerId> maximizedQuery_;
    std::optional<ui_engine::TimerId> pollTimer_;
    std::optional<ui_engine::TimerId> closeTimer_;
    int pollCounter_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The close button of the connection-manager window's title row: it asks the
// window manager to close the window, which comes back as a close request.
QWidget* makeConnectionManagerCloseButton(EngineContext& context, QWidget* parent = nullptr);

// Asks before a session window closes all its tabs; true when confirmed.
QCoro::Task<bool> closeConfirmDialog(EngineContext& context);

}  // namespace app
