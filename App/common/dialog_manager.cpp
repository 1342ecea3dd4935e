#include "common/dialog_manager.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_core.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/circular_progress.h"
#include "common/widgets/custom_alert_dialog.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

constexpr const char* kShowMobileActions = "showMobileActions";

// One overlay entry: fills its host, paints the mask and centres the dialog.
// It is a child widget of the host, so it moves, hides and goes with it.
class DialogOverlay final : public QWidget {
public:
    DialogOverlay(QWidget* host, QColor mask) : QWidget(host), mask_(mask) {
        setObjectName("dialogOverlay");
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::NoFocus);
        layout_ = new QGridLayout(this);
        layout_->setContentsMargins(24, 24, 24, 24);
        layout_->setRowStretch(0, 1);
        layout_->setRowStretch(2, 1);
        layout_->setColumnStretch(0, 1);
        layout_->setColumnStretch(2, 1);
        host->installEventFilter(this);
        setGeometry(host->rect());
    }

    void setDialog(QWidget* dialog) {
        if (dialog_) {
            layout_->removeWidget(dialog_);
            dialog_->hide();
            dialog_->deleteLater();
        }
        dialog_ = dialog;
        if (!dialog) return;
        if (dialog->isWindow() || dialog->parentWidget() != this) {
            // A dialog frame is a window by default; here it is embedded.
            dialog->setParent(this, Qt::Widget);
        }
        dialog->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        layout_->addWidget(dialog, 1, 1);
        dialog->show();
        if (!qobject_cast<CustomAlertDialog*>(dialog)) dialog->setFocus();
    }
    QWidget* dialog() const { return dialog_.data(); }

    std::function<void()> onMaskRelease;
    std::function<void()> onBack;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), mask_);
    }
    void mousePressEvent(QMouseEvent* event) override {
        pressed_on_mask_ = !insideDialog(event->position().toPoint());
        if (event->button() == Qt::BackButton && onBack) onBack();
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release is the dialog's when the press or the release was inside it.
        bool mask = pressed_on_mask_ && !insideDialog(event->position().toPoint());
        pressed_on_mask_ = false;
        event->accept();
        if (mask && onMaskRelease) onMaskRelease();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Back && onBack) {
            onBack();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    bool insideDialog(QPoint pos) const { return dialog_ && dialog_->geometry().contains(pos); }

    QColor mask_;
    QGridLayout* layout_ = nullptr;
    QPointer<QWidget> dialog_;
    bool pressed_on_mask_ = false;
};

}  // namespace

struct OverlayDialogManager::Record {
    std::string tag;
    std::uint64_t serial = 0;
    std::function<void()> completeEmpty;
    QPointer<DialogOverlay> overlay;
    ui_engine::InterceptorId interceptor = 0;
    BuildFn build;
    RebuildFn rebuild;
};

QWidget* OverlayKeyState::state(EngineContext& context) const {
    if (host_) return host_.data();
    return context.rootWidget;
}

std::shared_ptr<ui_engine::BackInterceptorChain> backInterceptors(EngineContext& context) {
    if (auto found = context.registry().find<ui_engine::BackInterceptorChain>()) return found;
    auto made = std::make_shared<ui_engine::BackInterceptorChain>();
    context.registry().put<ui_engine::BackInterceptorChain>(made, /*tag=*/{}, /*permanent=*/true);
    return made;
}

OverlayDialogManager::OverlayDialogManager(EngineContext& context)
    : context_(context), chain_(backInterceptors(context)) {}

OverlayDialogManager::~OverlayDialogManager() {
    *alive_ = false;
    alive_.reset();
    dismissAll();
    // Dialogs whose tag a newer one took still wait for their openers.
    auto orphans = std::move(orphans_);
    orphans_.clear();
    for (auto& r : orphans) remove(std::move(r));
}

ui_engine::Scheduler& OverlayDialogManager::scheduler() { return context_.scheduler(); }

std::string OverlayDialogManager::takeCounterTag() { return std::to_string(tag_counter_++); }

OverlayDialogManager::Record* OverlayDialogManager::find(const std::string& tag) const {
    for (const auto& r : dialogs_)
        if (r->tag == tag) return r.get();
    return nullptr;
}

std::optional<std::string> OverlayDialogManager::open(std::optional<std::string> tag, bool clickMaskDismiss,
                                                      bool backDismiss, std::function<void()> completeEmpty,
                                                      BuildFn build) {
    QWidget* host = overlay_state_.state(context_);
    if (!host) {
        context_.log(kNoOverlayError);
        return std::string(kNoOverlayError);
    }
    std::string key = tag ? *tag : takeCounterTag();

    // A newer dialog under a tag in use takes the tag over: the older one
    // stays on screen and keeps its own close, but the tag (dismissByTag,
    // existing, dismissAll) reaches only the newer one from now on.
    for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it) {
        if ((*it)->tag == key) {
            orphans_.push_back(std::move(*it));
            dialogs_.erase(it);
            break;
        }
    }

    auto record = std::make_unique<Record>();
    record->tag = key;
    record->serial = next_serial_++;
    record->completeEmpty = std::move(completeEmpty);
    record->build = std::move(build);
    std::uint64_t serial = record->serial;

    bool dark = MyTheme::currentThemeMode(context_) == ThemeMode::dark;
    auto* overlay = new DialogOverlay(host, QColor(0, 0, 0, dark ? 115 : 31));  // 45 % and 12 % of 255
    record->overlay = overlay;

    std::weak_ptr<bool> alive = alive_;
    if (clickMaskDismiss)
        overlay->onMaskRelease = [this, alive, serial] {
            if (!alive.expired()) finish(serial);
        };
    overlay->onBack = [this, alive] {
        if (!alive.expired()) handleBack();
    };
    record->interceptor = chain_->add(key, [this, alive, serial, backDismiss] {
        if (backDismiss && !alive.expired()) finish(serial);
        return true;  // the back action never reaches the page under an open dialog
    });

    record->rebuild = [this, alive, serial] {
        if (alive.expired()) return;
        if (Record* r = bySerial(serial); r && r->overlay) r->overlay->setDialog(r->build(r->rebuild, serial, r->overlay));
    };
    Record* stored = record.get();
    dialogs_.push_back(std::move(record));
    stored->overlay->show();
    stored->overlay->raise();
    stored->overlay->setDialog(stored->build(stored->rebuild, serial, stored->overlay));
    return std::nullopt;
}

void OverlayDialogManager::remove(std::unique_ptr<Record> record) {
    chain_->remove(record->interceptor);
    if (record->overlay) {
        record->overlay->hide();
        record->overlay->deleteLater();
    }
    if (record->completeEmpty) record->completeEmpty();
}

void OverlayDialogManager::finish(std::uint64_t serial) {
    for (auto* list : {&dialogs_, &orphans_}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if ((*it)->serial == serial) {
                auto record = std::move(*it);
                list->erase(it);
                remove(std::move(record));
                return;
            }
        }
    }
    // Gone already: it was dismissed, and its entry and interceptor went
    // with it. A later close touches nothing newer.
}

OverlayDialogManager::Record* OverlayDialogManager::bySerial(std::uint64_t serial) const {
    for (const auto* list : {&dialogs_, &orphans_})
        for (const auto& r : *list)
            if (r->serial == serial) return r.get();
    return nullptr;
}

void OverlayDialogManager::dismissAll() {
    auto records = std::move(dialogs_);
    dialogs_.clear();
    for (auto& r : records) remove(std::move(r));
}

void OverlayDialogManager::dismissByTag(const std::string& tag) {
    for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it) {
        if ((*it)->tag == tag) {
            auto record = std::move(*it);
            dialogs_.erase(it);
            remove(std::move(record));
            return;
        }
    }
    chain_->remove_named(tag);
}

bool OverlayDialogManager::existing(const std::string& tag) const { return find(tag) != nullptr; }

void OverlayDialogManager::rebuildByTag(const std::string& tag) {
    if (Record* r = find(tag); r && r->rebuild) {
        auto rebuild = r->rebuild;  // the record's own function may see the record replaced
        rebuild();
    }
}

std::vector<std::string> OverlayDialogManager::tags() const {
    std::vector<std::string> out;
    for (const auto& r : dialogs_) out.push_back(r->tag);
    return out;
}

QWidget* OverlayDialogManager::overlayOf(const std::string& tag) const {
    Record* r = find(tag);
    return r ? r->overlay.data() : nullptr;
}

QWidget* OverlayDialogManager::dialogOf(const std::string& tag) const {
    Record* r = find(tag);
    return r && r->overlay ? r->overlay->dialog() : nullptr;
}

bool OverlayDialogManager::handleBack() { return chain_->dispatch(); }

std::string OverlayDialogManager::showLoading(const std::string& text, std::function<void()> onCancel) {
    std::string tag = takeCounterTag();
    std::weak_ptr<bool> alive = alive_;
    auto cancel = [this, alive, onCancel] {
        if (alive.expired()) return;
        dismissAll();
        if (onCancel) onCancel();
    };
    EngineContext& context = context_;
    Builder<bool> builder = [&context, text, cancel](RebuildFn, CloseFn<bool>, QWidget*) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName("loadingContent");
        content->setMaximumWidth(240);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addSpacing(30);
        auto* spinner = new CircularProgress(context.scheduler(), content);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addSpacing(20);
        auto* label = common::plainLabel(QString::fromStdString(common::translate(context, text)), content);
        label->setObjectName("loadingText");
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(15);
        label->setFont(font);
        column->addWidget(label);
        column->addSpacing(20);
        auto* button = common::dialogButton(context, "Cancel", cancel);
        column->addWidget(button, 0, Qt::AlignHCenter);

        CustomAlertDialog::Options o;
        o.content = content;
        o.maxContentWidth = 500;
        o.onCancel = cancel;
        return new CustomAlertDialog(std::move(o));
    };
    ui_engine::spawn(show<bool>(std::move(builder), tag));
    return tag;
}

void OverlayDialogManager::setMobileActionsOverlayVisible(bool visible, bool store) {
    if (store) ui_engine::spawn(dialogCore(context_).setLocalUiOption(kShowMobileActions, visible ? "Y" : "N"));
    mobile_actions_visible_.set(visible);
}

void OverlayDialogManager::loadMobileActionsOverlayVisible() {
    auto value = dialogCore(context_).getLocalUiOption(kShowMobileActions);
    mobile_actions_visible_.set(!(value && *value == "N"));
}

void OverlayDialogManager::hideMobileActionsOverlay(bool store) {
    if (!mobile_actions_entry_) return;
    mobile_actions_entry_->hide();
    mobile_actions_entry_->deleteLater();
    mobile_actions_entry_ = nullptr;
    setMobileActionsOverlayVisible(false, store);
}

}  // namespace app
