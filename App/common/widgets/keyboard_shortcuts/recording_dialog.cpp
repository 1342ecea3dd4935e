#include "common/widgets/keyboard_shortcuts/recording_dialog.h"

#include <memory>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/keyboard_shortcuts/display.h"
#include "common/widgets/keyboard_shortcuts/shortcut_utils.h"
#include "desktop/pages/remote_input.h"
#include "models/input_keys.h"

namespace app {

namespace {
constexpr std::uint64_t kEscape = logical_key::escape;
}  // namespace

bool ShortcutRecorder::isModifierOrLockKey(std::uint64_t k) {
    // Shift, Control, Alt, Meta (each side and the side-less ids), Super,
    // Caps Lock, Num Lock, Scroll Lock, Fn and Fn Lock.
    static const std::set<std::uint64_t> keys = {
        logical_key::controlLeft, logical_key::controlRight, logical_key::shiftLeft, logical_key::shiftRight,
        logical_key::altLeft,     logical_key::altRight,     logical_key::metaLeft,  logical_key::metaRight,
        logical_key::super,       0x2000001F0,               0x2000001F2,            0x2000001F4,
        0x2000001F6,              0x100000104,               0x10000010A,            0x10000010C,
        0x100000012,              0x100000013};
    return keys.contains(k);
}

ShortcutRecorder::Outcome ShortcutRecorder::onKey(const RecordingKey& key) {
    if (key.kind == RecordingKey::Kind::down && key.logicalKey == kEscape) return Outcome::cancel;
    // Releases and repeats leave the last combination on show.
    if (key.kind != RecordingKey::Kind::down) return Outcome::keep;
    mods_ = key.mods;
    key_name_ = shortcut_utils::physicalKeyName(key.physicalKey);
    unsupported_label_.reset();
    if (!key_name_ && !isModifierOrLockKey(key.logicalKey)) unsupported_label_ = key.label.empty() ? "this key" : key.label;
    return Outcome::keep;
}

std::optional<std::string> ShortcutRecorder::conflictActionId() const {
    if (!key_name_ || mods_.empty()) return std::nullopt;
    for (const auto& b : existing_) {
        auto action = b.find("action");
        if (action == b.end() || !action->is_string() || *action == action_id_) continue;
        auto key = b.find("key");
        if (key == b.end() || *key != *key_name_) continue;
        std::set<std::string> mods;
        if (auto m = b.find("mods"); m != b.end() && m->is_array()) {
            for (const auto& x : *m) {
                if (x.is_string()) mods.insert(x.get<std::string>());
            }
        }
        if (mods == mods_) return action->get<std::string>();
    }
    return std::nullopt;
}

ShortcutRecorder::Status ShortcutRecorder::status() const {
    if (unsupported_label_) return Status::notSupported;
    if (key_name_ && hasRequiredPrefix()) return conflictActionId() ? Status::conflict : Status::valid;
    if (key_name_) return Status::needsModifier;
    return Status::pressKeys;
}

std::string ShortcutRecorder::combo() const { return shortcut_display::comboText(mods_, key_name_); }

std::optional<RecordingResult> ShortcutRecorder::result() const {
    if (!canSave()) return std::nullopt;
    nlohmann::ordered_json binding = nlohmann::ordered_json::object();
    binding["action"] = action_id_;
    binding["mods"] = shortcut_utils::canonicalShortcutModsForSave(mods_);
    binding["key"] = *key_name_;
    return RecordingResult{std::move(binding), conflictActionId()};
}

namespace {

QString trText(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

QString replaced(QString text, const QString& value) { return text.replace("{}", value); }

// The small status marks, drawn so that they follow the status colour.
QPixmap statusMark(ShortcutRecorder::Status status, const QColor& colour) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (status) {
    case ShortcutRecorder::Status::valid:
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4.5)}));
        break;
    case ShortcutRecorder::Status::conflict:
        p.drawPolygon(QPolygonF({QPointF(8, 2), QPointF(14.5, 14), QPointF(1.5, 14)}));
        p.drawLine(QPointF(8, 6.5), QPointF(8, 10));
        p.drawPoint(QPointF(8, 12.2));
        break;
    default:
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    return pm;
}

QColor statusColour(ShortcutRecorder::Status status, const QColor& hint) {
    switch (status) {
    case ShortcutRecorder::Status::valid: return QColor(0x2E, 0x9D, 0x4A);
    case ShortcutRecorder::Status::conflict: return QColor(0xE0, 0x8A, 0x00);
    case ShortcutRecorder::Status::notSupported:
    case ShortcutRecorder::Status::needsModifier: return QColor(0xD3, 0x2F, 0x2F);
    case ShortcutRecorder::Status::pressKeys: break;
    }
    return hint;
}

// The recorder's view: takes every key event of its dialog while it is open.
class RecorderView final : public QWidget {
public:
    RecorderView(EngineContext& context, std::shared_ptr<ShortcutRecorder> recorder,
                 std::function<std::string(const std::string&)> labelOf, std::function<void()> onCancel,
                 std::function<void()> onChanged, QWidget* parent = nullptr)
        : QWidget(parent),
          context_(context),
          recorder_(std::move(recorder)),
          label_of_(std::move(labelOf)),
          on_cancel_(std::move(onCancel)),
          on_changed_(std::move(onChanged)) {
        setObjectName("shortcutRecorder");
        setFocusPolicy(Qt::StrongFocus);
        setMinimumWidth(380);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto* instruction = common::plainLabel(trText(context_, "shortcut-recording-instruction"), this);
        instruction->setWordWrap(true);
        column->addWidget(instruction);
        box_ = common::plainLabel(this);
        box_->setObjectName("shortcutRecorderCombo");
        box_->setAlignment(Qt::AlignCenter);
        box_->setMinimumHeight(56);
        QFont f = box_->font();
        f.setPixelSize(18);
        f.setWeight(QFont::DemiBold);
        box_->setFont(f);
        column->addWidget(box_);
        auto* statusRow = new QHBoxLayout();
        statusRow->setSpacing(6);
        mark_ = common::plainLabel(this);
        mark_->setFixedSize(16, 16);
        status_ = common::plainLabel(this);
        status_->setObjectName("shortcutRecorderStatus");
        status_->setWordWrap(true);
        statusRow->addWidget(mark_, 0, Qt::AlignTop);
        statusRow->addWidget(status_, 1);
        column->addLayout(statusRow);
        refresh();
    }

    void refresh() {
        const auto& theme = MyTheme::data(MyTheme::modeOf(this));
        const QColor hint = theme.hint;
        const bool recorded = recorder_->keyName().has_value();
        const std::string combo = recorder_->combo();
        box_->setText(combo.empty() ? trText(context_, "shortcut-recording-press-keys-tip") : QString::fromStdString(combo));
        const QColor text = theme.textColor.isValid() ? theme.textColor : palette().color(QPalette::WindowText);
        box_->setStyleSheet(QString("QLabel{border:1px solid %1;border-radius:8px;padding:12px;color:%2;}")
                                .arg(theme.color.border.name(), (recorded ? text : hint).name()));
        const auto status = recorder_->status();
        const QColor colour = statusColour(status, hint);
        QString line;
        switch (status) {
        case ShortcutRecorder::Status::notSupported:
            line = replaced(trText(context_, "shortcut-key-not-supported"), QString::fromStdString(*recorder_->unsupportedLabel()));
            break;
        case ShortcutRecorder::Status::conflict:
            line = trText(context_, "shortcut-already-bound-to") + " \"" +
                   QString::fromStdString(label_of_(*recorder_->conflictActionId())) + "\"";
            break;
        case ShortcutRecorder::Status::valid: line = trText(context_, "Valid"); break;
        case ShortcutRecorder::Status::needsModifier:
            line = replaced(trText(context_, "shortcut-must-include-modifiers"), kFormatPrefix);
            break;
        case ShortcutRecorder::Status::pressKeys: line = trText(context_, "shortcut-recording-press-keys-tip"); break;
        }
        status_->setText(line);
        status_->setStyleSheet(QString("color:%1;").arg(colour.name()));
        const bool marked = status != ShortcutRecorder::Status::pressKeys;
        mark_->setPixmap(marked ? statusMark(status, colour) : QPixmap());
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // After the frame is shown, so this filter runs before the dialog's own.
        QTimer::singleShot(0, this, [this] {
            if (filtering_ || !isVisible()) return;
            qApp->installEventFilter(this);
            filtering_ = true;
            setFocus(Qt::OtherFocusReason);
        });
    }
    void hideEvent(QHideEvent* event) override {
        stopFiltering();
        QWidget::hideEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease && event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        auto* target = qobject_cast<QWidget*>(watched);
        QWidget* frame = window() == this ? this : parentWidget();
        while (frame && !qobject_cast<CustomAlertDialog*>(frame)) frame = frame->parentWidget();
        if (!target || !frame || (target != frame && !frame->isAncestorOf(target))) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        handle(*static_cast<QKeyEvent*>(event));
        return true;
    }

private:
    void stopFiltering() {
        if (!filtering_) return;
        qApp->removeEventFilter(this);
        filtering_ = false;
    }

    void handle(const QKeyEvent& e) {
        const KeyEvent k = keyEventFromQt(e);
        RecordingKey key;
        key.kind = k.kind == KeyEvent::Kind::down     ? RecordingKey::Kind::down
                   : k.kind == KeyEvent::Kind::repeat ? RecordingKey::Kind::repeat
                                                      : RecordingKey::Kind::up;
        key.physicalKey = k.physicalKey;
        key.logicalKey = k.logicalKey;
        key.label = k.label;
        static const bool mac = QGuiApplication::platformName() == "cocoa";
        // The modifiers held now; a modifier key being pressed counts itself.
        const auto m = e.modifiers();
        const auto u = key.physicalKey;
        // Qt on macOS swaps Control and Meta; its Control flag is the Command key there.
        const bool command = mac ? m.testFlag(Qt::ControlModifier) : m.testFlag(Qt::MetaModifier);
        const bool control = mac ? m.testFlag(Qt::MetaModifier) : m.testFlag(Qt::ControlModifier);
        if (command || u == hid::metaLeft || u == hid::metaRight) key.mods.insert("primary");
        if (control || u == hid::controlLeft || u == hid::controlRight) key.mods.insert("ctrl");
        if (m.testFlag(Qt::AltModifier) || u == hid::altLeft || u == hid::altRight) key.mods.insert("alt");
        if (m.testFlag(Qt::ShiftModifier) || u == hid::shiftLeft || u == hid::shiftRight) key.mods.insert("shift");
        if (recorder_->onKey(key) == ShortcutRecorder::Outcome::cancel) {
            stopFiltering();
            on_cancel_();
            return;
        }
        if (key.kind == RecordingKey::Kind::down) {
            refresh();
            on_changed_();
        }
    }

    EngineContext& context_;
    std::shared_ptr<ShortcutRecorder> recorder_;
    std::function<std::string(const std::string&)> label_of_;
    std::function<void()> on_cancel_;
    std::function<void()> on_changed_;
    QLabel* box_ = nullptr;
    QLabel* mark_ = nullptr;
    QLabel* status_ = nullptr;
    bool filtering_ = false;
};

}  // namespace

QCoro::Task<std::optional<RecordingResult>> showRecordingDialog(OverlayDialogManager& manager, std::string actionId,
                                                                std::string actionLabel,
                                                                std::function<std::string(const std::string&)> labelOf,
                                                                nlohmann::ordered_json existingBindings) {
    EngineContext& context = manager.context();
    auto recorder = std::make_shared<ShortcutRecorder>(actionId, std::move(existingBindings));
    // The dialog hands the result over behind a pointer: an optional of the
    // json binding moved through the dialog's completion trips g++'s
    // maybe-uninitialized analysis in optimised builds.
    using Held = std::shared_ptr<RecordingResult>;
    OverlayDialogManager::Builder<Held> builder =
        [&context, recorder, actionLabel, labelOf](OverlayDialogManager::RebuildFn, OverlayDialogManager::CloseFn<Held> close,
                                                   QWidget*) -> QWidget* {
        auto cancel = [close] { close(std::nullopt); };
        auto onSave = [recorder, close] {
            if (auto r = recorder->result()) close(std::make_shared<RecordingResult>(std::move(*r)));
        };
        auto* cancelButton = common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined());
        cancelButton->setObjectName("shortcutRecorderCancel");
        auto* save = common::dialogButton(context, "Save", onSave);
        save->setObjectName("shortcutRecorderSave");
        QPointer<QPushButton> saveRef(save);
        auto update = [&context, recorder, saveRef] {
            if (!saveRef) return;
            saveRef->setText(QString::fromStdString(common::translate(context, recorder->conflictActionId() ? "Replace" : "Save")));
            saveRef->setEnabled(recorder->canSave());
        };
        auto* view = new RecorderView(context, recorder, labelOf, cancel, update);
        update();
        CustomAlertDialog::Options o;
        o.title = trText(context, "Set shortcut") + ": " + QString::fromStdString(actionLabel);
        o.content = view;
        o.actions = {cancelButton, save};
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("shortcutRecordingDialog");
        return dialog;
    };
    const auto held = co_await manager.show<Held>(std::move(builder), std::string("shortcut-recording"),
                                                  /*clickMaskDismiss=*/false);
    if (!held || !*held) co_return std::nullopt;
    co_return std::move(**held);
}

}  // namespace app
