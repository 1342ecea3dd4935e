#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/frame_core.h"
#include "common/platform_ffi.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;
class OverlayDialogManager;

// The core's generic keyed calls that the update road makes: the core
// verifies, downloads and installs; the UI only drives and shows it.
// Failure contract: every call reports a failure as its error text.
class UpdateCore {
public:
    virtual ~UpdateCore() = default;
    virtual QCoro::Task<CoreResult<std::string>> mainGetCommon(std::string key) = 0;
    virtual CoreResult<std::string> mainGetCommonSync(const std::string& key) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetCommon(std::string key, std::string value) = 0;
};

// The engine's update core: one put in its registry (tests), else the bridge's.
std::shared_ptr<UpdateCore> updateCoreOf(EngineContext& context);

// One progress reply of "download-data-<id>", decoded.
struct DownloadData {
    std::optional<std::int64_t> totalSize;
    std::int64_t downloadedSize = 0;
    bool finished = false;
    std::optional<std::string> error;  // "error:" replies and a non-null "error"
};
// The reply's fields, or why it cannot be read.
std::expected<DownloadData, std::string> parseDownloadData(const std::string& reply);
// The bar's value: 0 while the total is unknown, full for a total of 0.
double downloadFraction(std::optional<std::int64_t> totalSize, std::int64_t downloadedSize);

namespace update_progress {

inline constexpr std::chrono::milliseconds kPollInterval{300};
inline constexpr int kCancelPolls = 10;
inline constexpr int kInstallCountDown = 5;  // seconds
inline constexpr int kMaxUnreadableReplies = 3;
inline constexpr const char* kVerifyingTag = "verifying-update";
inline constexpr const char* kFailureTag = "custom-nocancel-nook-hasclose-Error-Error";
inline constexpr const char* kDownloaderGone = "error:Downloader not found";

// The update from the new-version card: verifying dialog, verified address,
// download dialog. Runs by itself; the dialogs go on the given manager.
void handleUpdate(OverlayDialogManager& manager, const std::string& updateUrl);
QCoro::Task<> handleUpdateTask(OverlayDialogManager& manager, std::string updateUrl);
void _showUpdateError(OverlayDialogManager& manager, const std::string& updateUrl, const std::string& error);
void _handleUpdateMe(OverlayDialogManager& manager, const std::string& updateUrl, const GlobalEvent& event);

}  // namespace update_progress

// The state of one download: it starts the download in the core, polls its
// progress, reports failures with a retry and, when the file is complete,
// asks to install it. It outlives a rebuild of the dialog's view; dispose()
// (the download dialog closing) ends it.
class UpdateProgressState : public std::enable_shared_from_this<UpdateProgressState> {
public:
    UpdateProgressState(OverlayDialogManager& manager, std::string updateUrl, std::string downloadUrl,
                        std::shared_ptr<std::string> downloaderId, std::shared_ptr<std::function<void()>> onCanceled);
    ~UpdateProgressState();

    void initState();
    void handleDownloadNewVersion(const GlobalEvent& event);
    void _updateDownloadData();
    void cancelQueryTimer();
    void _onError(const std::string& error);
    void updateMsgBox();
    void dispose();

    double value() const { return downloadFraction(totalSize, downloadedSize); }
    bool polling() const { return queryTimer.has_value(); }
    // Redraws the view (set by the view shown now).
    std::function<void()> redraw;

    std::optional<ui_engine::TimerId> queryTimer;
    std::optional<std::int64_t> totalSize;
    std::int64_t downloadedSize = 0;
    bool finished = false;
    int dataErrorCount = 0;

private:
    OverlayDialogManager& manager_;
    EngineContext& context_;
    std::weak_ptr<bool> managerAlive_;
    std::string updateUrl_;
    std::string downloadUrl_;
    std::shared_ptr<std::string> downloaderId_;
    std::shared_ptr<std::function<void()>> onCanceled_;
    bool disposed_ = false;
};

// The bar of the download dialog: 20 high with rounded ends, a light grey
// track and a blue value.
class UpdateProgress final : public QWidget {
    Q_OBJECT

public:
    UpdateProgress(std::shared_ptr<UpdateProgressState> state, QWidget* parent = nullptr);
    ~UpdateProgress() override;
    const std::shared_ptr<UpdateProgressState>& state() const { return state_; }
    QSize sizeHint() const override { return {400, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<UpdateProgressState> state_;
};

}  // namespace app
