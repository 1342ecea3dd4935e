#include "desktop/widgets/update_progress.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "common/bridge_frame_core.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/widgets/custom_alert_dialog.h"
#include "generated_bridge/kestrova_impl.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using bridge::KestrovaImpl;

class BridgeUpdateCore final : public UpdateCore {
public:
    explicit BridgeUpdateCore(EngineContext& context) : context_(context) {}

    QCoro::Task<CoreResult<std::string>> mainGetCommon(std::string key) override {
        return bridgeCall<&KestrovaImpl::mainGetCommon>(context_.core(), key);
    }
    CoreResult<std::string> mainGetCommonSync(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetCommonSync>(context_.core(), key);
    }
    QCoro::Task<CoreResult<bool>> mainSetCommon(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::mainSetCommon>(context_.core(), key, value);
    }

private:
    EngineContext& context_;
};

std::string textOf(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

QString trKey(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

}  // namespace

std::shared_ptr<UpdateCore> updateCoreOf(EngineContext& context) {
    auto found = context.registry().find<UpdateCore>();
    if (!found) {
        found = std::make_shared<BridgeUpdateCore>(context);
        context.registry().put<UpdateCore>(found, {}, /*permanent=*/true);
    }
    return found;
}

std::expected<DownloadData, std::string> parseDownloadData(const std::string& reply) {
    DownloadData out;
    if (reply.starts_with("error:")) {
        out.error = reply.substr(6);
        return out;
    }
    const auto j = nlohmann::json::parse(reply, nullptr, false);
    if (j.is_discarded()) return std::unexpected("FormatException: the reply is no JSON: " + reply.substr(0, 200));
    if (!j.is_object()) return std::unexpected("TypeError: the reply is no object: " + reply.substr(0, 200));
    // Taken whole or not at all: a reply with a field of the wrong type changes nothing.
    for (const auto& [key, value] : j.items()) {
        if (key == "total_size") {
            if (value.is_number_integer()) out.totalSize = value.get<std::int64_t>();
        } else if (key == "downloaded_size") {
            if (!value.is_number_integer()) return std::unexpected("TypeError: downloaded_size is no integer: " + value.dump());
            out.downloadedSize = value.get<std::int64_t>();
        } else if (key == "finished") {
            if (!value.is_boolean()) return std::unexpected("TypeError: finished is no bool: " + value.dump());
            out.finished = value.get<bool>();
        } else if (key == "error") {
            if (!value.is_null()) out.error = textOf(value);
        }
    }
    return out;
}

double downloadFraction(std::optional<std::int64_t> totalSize, std::int64_t downloadedSize) {
    if (!totalSize) return 0.0;
    if (*totalSize == 0) return 1.0;
    return std::clamp(static_cast<double>(downloadedSize) / static_cast<double>(*totalSize), 0.0, 1.0);
}

// ---- the state of one download

UpdateProgressState::UpdateProgressState(OverlayDialogManager& manager, std::string updateUrl, std::string downloadUrl,
                                         std::shared_ptr<std::string> downloaderId,
                                         std::shared_ptr<std::function<void()>> onCanceled)
    : manager_(manager),
      context_(manager.context()),
      managerAlive_(manager.aliveToken()),
      updateUrl_(std::move(updateUrl)),
      downloadUrl_(std::move(downloadUrl)),
      downloaderId_(std::move(downloaderId)),
      onCanceled_(std::move(onCanceled)) {}

UpdateProgressState::~UpdateProgressState() { cancelQueryTimer(); }

void UpdateProgressState::initState() {
    std::weak_ptr<UpdateProgressState> weak = weak_from_this();
    *onCanceled_ = [weak] {
        if (auto self = weak.lock()) self->cancelQueryTimer();
    };
    context_.platformFFI().registerEventHandler(
        "download-new-version", "download-new-version",
        [weak](GlobalEvent event) {
            return [](std::weak_ptr<UpdateProgressState> w, GlobalEvent e) -> QCoro::Task<HandlerError> {
                if (auto self = w.lock(); self && !self->disposed_) self->handleDownloadNewVersion(e);
                co_return HandlerError{};
            }(weak, std::move(event));
        },
        /*replace=*/true);
    ui_engine::spawn(updateCoreOf(context_)->mainSetCommon("download-new-version", downloadUrl_));
}

void UpdateProgressState::handleDownloadNewVersion(const GlobalEvent& event) {
    if (event.is_object() && event.contains("id")) {
        *downloaderId_ = textOf(event["id"]);
        cancelQueryTimer();
        std::weak_ptr<UpdateProgressState> weak = weak_from_this();
        queryTimer = context_.scheduler().call_every(update_progress::kPollInterval, [weak] {
            if (auto self = weak.lock()) self->_updateDownloadData();
        });
        return;
    }
    const bool hasError = event.is_object() && event.contains("error");
    _onError(hasError ? textOf(event["error"]) : event.dump());
}

void UpdateProgressState::_updateDownloadData() {
    auto reply = updateCoreOf(context_)->mainGetCommonSync("download-data-" + *downloaderId_);
    std::optional<std::string> error;
    auto data = reply ? parseDownloadData(*reply) : std::expected<DownloadData, std::string>(std::unexpected(reply.error()));
    if (!data) {
        // An unreadable reply is only counted: the download goes on until too many came.
        ++dataErrorCount;
        context_.log("Failed to get download data " + downloadUrl_ + ", error " + data.error());
        if (dataErrorCount > update_progress::kMaxUnreadableReplies) error = data.error();
    } else {
        if (data->error) {
            error = data->error;
        } else {
            if (data->totalSize) totalSize = data->totalSize;
            downloadedSize = data->downloadedSize;
            finished = data->finished;
        }
    }
    if (error) {
        _onError(*error);
        return;
    }
    if (finished && totalSize && downloadedSize >= *totalSize) {
        cancelQueryTimer();
        ui_engine::spawn(updateCoreOf(context_)->mainSetCommon("remove-downloader", *downloaderId_));
        if (*totalSize != 0) {
            if (redraw) redraw();
            updateMsgBox();
        } else {
            _onError("The download file size is 0.");
        }
        return;
    }
    if (redraw) redraw();
}

void UpdateProgressState::cancelQueryTimer() {
    if (queryTimer) context_.scheduler().cancel(*queryTimer);
    queryTimer.reset();
}

void UpdateProgressState::_onError(const std::string& error) {
    cancelQueryTimer();
    context_.log("Download new version error: " + error);
    if (managerAlive_.expired()) return;
    OverlayDialogManager& manager = manager_;
    EngineContext& context = context_;
    const std::string updateUrl = updateUrl_;
    manager.dismissAll();
    OverlayDialogManager::Builder<bool> builder = [&context, &manager, updateUrl](OverlayDialogManager::RebuildFn,
                                                                                  OverlayDialogManager::CloseFn<bool> close,
                                                                                  QWidget*) -> QWidget* {
        const std::string type = "custom-nocancel-nook-hasclose";
        auto* content = common::msgboxContent(context, type, "Error", "download-new-version-failed-tip");
        for (auto* label : content->findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        CustomAlertDialog::Options o;
        o.content = content;
        o.maxContentWidth = 500;
        std::weak_ptr<bool> alive = manager.aliveToken();
        auto* download = common::dialogButton(context, "Download", [&context, &manager, alive, updateUrl] {
            (void)context.facilities().urlLauncher.open(updateUrl);
            if (!alive.expired()) manager.dismissAll();
        });
        download->setObjectName("updateErrorDownload");
        auto* retry = common::dialogButton(context, "Retry", [&manager, alive, updateUrl] {
            if (alive.expired()) return;
            manager.dismissAll();
            update_progress::handleUpdate(manager, updateUrl);
        });
        retry->setObjectName("updateErrorRetry");
        auto* closeButton = common::dialogButton(context, "Close", [close] { close(false); });
        closeButton->setObjectName("updateErrorClose");
        o.actions = {download, retry, closeButton};
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("updateErrorDialog");
        return dialog;
    };
    ui_engine::spawn(manager.show<bool>(std::move(builder), std::string(update_progress::kFailureTag)));
}

void UpdateProgressState::updateMsgBox() {
    if (managerAlive_.expired()) return;
    OverlayDialogManager& manager = manager_;
    EngineContext& context = context_;
    const std::string name = common::appName(context);
    common::MsgBoxOptions o;
    o.submitTimeout = update_progress::kInstallCountDown;
    // The user started the update: the box installs by itself when left alone.
    o.onSubmit = [&context, &manager, alive = manager.aliveToken(), updateUrl = updateUrl_, downloadUrl = downloadUrl_] {
        context.log("Downloaded, update to new version now");
        context.platformFFI().registerEventHandler(
            "update-me", "update-me",
            [&manager, alive, updateUrl](GlobalEvent event) {
                return [](OverlayDialogManager& m, std::weak_ptr<bool> a, std::string update,
                          GlobalEvent e) -> QCoro::Task<HandlerError> {
                    if (!a.expired()) update_progress::_handleUpdateMe(m, update, e);
                    co_return HandlerError{};
                }(manager, alive, updateUrl, std::move(event));
            },
            /*replace=*/true);
        ui_engine::spawn([](EngineContext& c, OverlayDialogManager& m, std::weak_ptr<bool> a, std::string update,
                            std::string download) -> QCoro::Task<> {
            auto sent = co_await updateCoreOf(c)->mainSetCommon("update-me", download);
            if (sent || a.expired()) co_return;
            c.platformFFI().unregisterEventHandler("update-me", "update-me");
            update_progress::_showUpdateError(m, update, sent.error());
        }(context, manager, alive, updateUrl, downloadUrl));
    };
    common::msgBox("", "custom-nocancel", "{" + name + "} Update", "{" + name + "}-to-update-tip", "", manager, std::move(o));
}

void UpdateProgressState::dispose() {
    if (disposed_) return;
    disposed_ = true;
    cancelQueryTimer();
    context_.platformFFI().unregisterEventHandler("download-new-version", "download-new-version");
    context_.platformFFI().unregisterEventHandler("update-me", "update-me");
}

// ---- the bar

UpdateProgress::UpdateProgress(std::shared_ptr<UpdateProgressState> state, QWidget* parent)
    : QWidget(parent), state_(std::move(state)) {
    setObjectName("updateProgress");
    setFixedHeight(20);
    setMinimumWidth(300);
    state_->redraw = [this] { update(); };
}

UpdateProgress::~UpdateProgress() {
    if (state_) state_->redraw = nullptr;
}

void UpdateProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const double r = track.height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFFE0E0E0));
    p.drawRoundedRect(track, r, r);
    const double v = state_->value();
    if (v <= 0.0) return;
    QRectF bar = track;
    bar.setWidth(track.width() * v);
    // The value is clipped to the track's rounded shape, so a short value stays round at the left.
    QPainterPath shape;
    shape.addRoundedRect(track, r, r);
    p.setClipPath(shape);
    p.setBrush(QColor::fromRgba(0xFF2196F3));
    p.drawRoundedRect(bar, r, r);
}

// ---- the road

namespace update_progress {

namespace {

// Completes when the verifying dialog closes (Close, Esc, or another dialog taking over).
QCoro::Task<> _showVerifyingUpdate(OverlayDialogManager& manager) {
    EngineContext& context = manager.context();
    manager.dismissAll();
    OverlayDialogManager::Builder<bool> builder = [&context](OverlayDialogManager::RebuildFn,
                                                             OverlayDialogManager::CloseFn<bool> close, QWidget*) -> QWidget* {
        auto* bar = new QProgressBar;
        bar->setObjectName("verifyingProgress");
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setMinimumWidth(300);
        CustomAlertDialog::Options o;
        o.title = trKey(context, "Preparing for installation ...");
        o.content = bar;
        o.maxContentWidth = 500;
        auto* closeButton = common::dialogButton(context, "Close", [close] { close(false); },
                                                 common::DialogButtonOptions::outlined());
        closeButton->setObjectName("verifyingClose");
        o.actions = {closeButton};
        o.onCancel = [close] { close(false); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("verifyingDialog");
        return dialog;
    };
    (void)co_await manager.show<bool>(std::move(builder), std::string(kVerifyingTag));
}

// The download dialog's Cancel: stop polling, cancel in the core, then give
// the core up to ten polls to forget the download before the dialog closes.
QCoro::Task<> cancelDownload(EngineContext& context, std::shared_ptr<std::string> downloaderId,
                             std::shared_ptr<std::function<void()>> onCanceled, OverlayDialogManager::CloseFn<bool> close,
                             std::weak_ptr<bool> alive) {
    if (*onCanceled) (*onCanceled)();
    auto core = updateCoreOf(context);
    const std::string id = *downloaderId;
    (void)co_await core->mainSetCommon("cancel-downloader", id);
    for (int i = 0; i < kCancelPolls; ++i) {
        if (alive.expired()) co_return;
        co_await ui_engine::sleep_for(context.scheduler(), kPollInterval);
        if (alive.expired()) co_return;
        auto answer = co_await core->mainGetCommon("download-data-" + id);
        if (answer && *answer == kDownloaderGone) break;
    }
    if (!alive.expired()) close(false);
}

void showDownloadDialog(OverlayDialogManager& manager, const std::string& updateUrl, const std::string& downloadUrl) {
    EngineContext& context = manager.context();
    auto downloaderId = std::make_shared<std::string>();
    auto onCanceled = std::make_shared<std::function<void()>>([] {});
    auto state = std::make_shared<UpdateProgressState>(manager, updateUrl, downloadUrl, downloaderId, onCanceled);
    auto cancelling = std::make_shared<bool>(false);
    manager.dismissAll();
    OverlayDialogManager::Builder<bool> builder = [&context, state, downloaderId, onCanceled, cancelling,
                                                   alive = manager.aliveToken()](OverlayDialogManager::RebuildFn,
                                                                                 OverlayDialogManager::CloseFn<bool> close,
                                                                                 QWidget*) -> QWidget* {
        CustomAlertDialog::Options o;
        o.title = QString::fromStdString(common::translate(context, "Downloading {" + common::appName(context) + "}"));
        o.content = new UpdateProgress(state);
        o.maxContentWidth = 500;
        auto* cancel = common::dialogButton(context, "Cancel", [&context, downloaderId, onCanceled, cancelling, close, alive] {
            if (*cancelling) return;  // one cancel at a time; the dialog closes when it is done
            *cancelling = true;
            ui_engine::spawn(cancelDownload(context, downloaderId, onCanceled, close, alive));
        }, common::DialogButtonOptions::outlined());
        cancel->setObjectName("downloadCancel");
        o.actions = {cancel};
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("downloadDialog");
        return dialog;
    };
    auto shown = manager.show<bool>(std::move(builder));
    state->initState();
    ui_engine::spawn([](QCoro::Task<std::optional<bool>> closed, std::shared_ptr<UpdateProgressState> s) -> QCoro::Task<> {
        (void)co_await std::move(closed);
        s->dispose();
    }(std::move(shown), state));
}

}  // namespace

void handleUpdate(OverlayDialogManager& manager, const std::string& updateUrl) {
    ui_engine::spawn(handleUpdateTask(manager, updateUrl));
}

QCoro::Task<> handleUpdateTask(OverlayDialogManager& manager, std::string updateUrl) {
    EngineContext& context = manager.context();
    std::weak_ptr<bool> alive = manager.aliveToken();
    auto closed = std::make_shared<bool>(false);
    ui_engine::spawn([](OverlayDialogManager& m, std::weak_ptr<bool> a, std::shared_ptr<bool> c) -> QCoro::Task<> {
        co_await _showVerifyingUpdate(m);
        if (!a.expired()) *c = true;
    }(manager, alive, closed));
    auto answer = co_await updateCoreOf(context)->mainGetCommon("verified-download-url-" + updateUrl);
    // The user closed the verifying dialog first: the answer is not wanted any more.
    if (alive.expired() || *closed) co_return;
    if (!answer) {
        _showUpdateError(manager, updateUrl, answer.error());
        co_return;
    }
    if (answer->starts_with("error:")) {
        _showUpdateError(manager, updateUrl, answer->substr(6));
        co_return;
    }
    showDownloadDialog(manager, updateUrl, *answer);
}

void _showUpdateError(OverlayDialogManager& manager, const std::string& updateUrl, const std::string& error) {
    manager.context().log("Update error: " + error);
    manager.dismissAll();
    common::msgBox("", "custom-nocancel-nook-hasclose", "Error", error, updateUrl, manager);
}

void _handleUpdateMe(OverlayDialogManager& manager, const std::string& updateUrl, const GlobalEvent& event) {
    manager.context().platformFFI().unregisterEventHandler("update-me", "update-me");
    if (event.is_object() && event.contains("error")) _showUpdateError(manager, updateUrl, textOf(event["error"]));
}

}  // namespace update_progress

}  // namespace app
