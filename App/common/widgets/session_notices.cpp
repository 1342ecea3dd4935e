#include "common/widgets/session_notices.h"

#include <coroutine>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/circular_progress.h"
#include "common/widgets/custom_alert_dialog.h"
#include "models/session_services.h"
#include "ui_engine/save_file_dialog.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

// A label that goes when clicked.
class ClickToClose final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            if (auto* w = qobject_cast<QWidget*>(watched)) {
                w->hide();
                w->deleteLater();
            }
            return true;
        }
        return false;
    }
};

// The text toast; its colours are the theme's when it paints, so a theme
// change while it shows reaches it too.
class SessionToast final : public QLabel {
public:
    SessionToast(const QString& text, bool error, QWidget* parent) : QLabel(parent), error_(error) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setContentsMargins(18, 10, 18, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto colors = MyTheme::color(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colors.toastBg);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setPen(error_ ? QColor(0xff, 0x52, 0x52) : colors.toastText);
        p.setFont(font());
        p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, text());
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
        QLabel::changeEvent(event);
    }

private:
    bool error_;
};

void place(QWidget* toast, QWidget* host) {
    QSize free = host->size() - toast->size();
    toast->move(std::max(0, free.width()) / 2, static_cast<int>(0.9 * std::max(0, free.height())));
    toast->show();
    toast->raise();
}

void hideLater(EngineContext& context, QWidget* toast, int ms) {
    QPointer<QWidget> guard(toast);
    context.scheduler().call_after(std::chrono::milliseconds(ms), [guard] {
        if (!guard) return;
        guard->hide();
        guard->deleteLater();
    });
}

}  // namespace

void showTextToast(EngineContext& context, const std::string& text, bool error, int durationMs) {
    QWidget* host = context.rootWidget;
    if (!host) return;
    // One text toast at a time: a newer one takes the older one's place.
    for (auto* old : host->findChildren<QLabel*>("sessionToast", Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    auto* toast = new SessionToast(QString::fromStdString(text), error, host);
    toast->setObjectName("sessionToast");
    toast->setProperty("error", error);
    toast->setAlignment(Qt::AlignCenter);
    toast->setWordWrap(true);
    QFont font = toast->font();
    font.setPixelSize(16);
    toast->setFont(font);
    const int natural = QFontMetrics(font).horizontalAdvance(toast->text()) + 2 * 18 + 4;
    toast->setFixedWidth(std::min(natural, std::max(120, host->width() - 48)));
    toast->setFixedHeight(toast->heightForWidth(toast->width()));
    toast->installEventFilter(new ClickToClose(toast));
    place(toast, host);
    hideLater(context, toast, durationMs);
}

void showLoadingToast(EngineContext& context, int durationMs) {
    QWidget* host = context.rootWidget;
    if (!host) return;
    auto* toast = new QWidget(host);
    toast->setObjectName("loadingToast");
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(toast);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(new CircularProgress(context.scheduler(), toast), 0, Qt::AlignCenter);
    toast->setStyleSheet("QWidget#loadingToast { background: rgba(0, 0, 0, 150); border-radius: 8px; }");
    toast->adjustSize();
    place(toast, host);
    hideLater(context, toast, durationMs);
}

void showScreenshotChoice(OverlayDialogManager& manager, const std::string& tag, ScreenshotChoice choice) {
    EngineContext& context = manager.context();
    OverlayDialogManager::Builder<bool> builder = [&context, choice](OverlayDialogManager::RebuildFn, OverlayDialogManager::CloseFn<bool>,
                                                                     QWidget*) -> QWidget* {
        const std::string type = "custom-nook-nocancel-hasclose";
        CustomAlertDialog::Options o;
        auto* content = common::msgboxContent(context, type, "Take screenshot", "screenshot-action-tip");
        for (auto* label : content->findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        o.content = content;
        // The button translates its label again, as every dialog button does.
        o.actions.push_back(common::dialogButton(context, common::translate(context, "Save as") + "...", choice.saveAs));
        o.actions.push_back(common::dialogButton(context, "Copy to clipboard", choice.copy));
        o.actions.push_back(common::dialogButton(context, "Cancel", choice.cancel));
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("screenshotDialog");
        return dialog;
    };
    ui_engine::spawn([](OverlayDialogManager* m, OverlayDialogManager::Builder<bool> b, std::string t) -> QCoro::Task<> {
        try {
            co_await m->show<bool>(std::move(b), std::move(t));
        } catch (const OverlayDialogError&) {
        }
    }(&manager, std::move(builder), tag));
}

ui_engine::SaveFileDialog& saveFileDialog(EngineContext& context) {
    if (auto found = context.registry().find<ui_engine::SaveFileDialog>()) return *found;
    auto made = std::make_shared<ui_engine::QtSaveFileDialog>();
    context.registry().put<ui_engine::SaveFileDialog>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

QCoro::Task<std::optional<std::string>> askSaveFile(EngineContext& context, std::string title, std::string suggestedName,
                                                    std::vector<std::string> extensions) {
    struct Wait {
        std::optional<std::optional<std::string>> answer;
        ui_engine::WaitId waiter = 0;
    };
    auto wait = std::make_shared<Wait>();
    ui_engine::Scheduler* scheduler = &context.scheduler();
    saveFileDialog(context).ask(ui_engine::SaveFileRequest{title, suggestedName, extensions},
                                [wait, scheduler](std::optional<std::string> path) {
                                    wait->answer = std::move(path);
                                    if (wait->waiter) scheduler->post([id = std::exchange(wait->waiter, 0)] { ui_engine::Waits::resume(id); });
                                });
    struct Awaiter {
        std::shared_ptr<Wait> w;
        ui_engine::WaitSlot slot{};
        bool await_ready() const noexcept { return w->answer.has_value(); }
        bool await_suspend(std::coroutine_handle<> h) {
            if (!slot.suspend(h)) return false;
            w->waiter = slot.id;
            return true;
        }
        std::optional<std::string> await_resume() {
            slot.check();
            return std::move(*w->answer);
        }
    };
    // Named: g++ 12 destroys a braced temporary of a co_await twice.
    Awaiter awaiter{wait, {}};
    auto answer = co_await awaiter;
    co_return answer;
}

}  // namespace app
