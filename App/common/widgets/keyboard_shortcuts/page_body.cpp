#include "common/widgets/keyboard_shortcuts/page_body.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/keyboard_shortcuts/display.h"
#include "common/widgets/keyboard_shortcuts/recording_dialog.h"
#include "common/widgets/keyboard_shortcuts/shortcut_utils.h"
#include "models/input_core.h"
#include "models/shortcut_model.h"
#include "ui_engine/task_result.h"

namespace app {

using json = nlohmann::ordered_json;
using shortcut_actions::KeyboardShortcutActionEntry;
using shortcut_actions::KeyboardShortcutActionGroup;
using shortcut_actions::KeyboardShortcutActionSubgroup;

namespace {

constexpr const char* kOption = "keyboard-shortcuts";
constexpr int kStep = 16;

QString trText(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

// The row icons, drawn so that they follow the text colour.
QIcon pencilIcon(const QColor& colour) {
    QPixmap pm(36, 36);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(QPolygonF({QPointF(8, 28), QPointF(9.5, 21.5), QPointF(24, 7), QPointF(29, 12), QPointF(14.5, 26.5)}));
    p.drawLine(QPointF(21, 10), QPointF(26, 15));
    return QIcon(pm);
}

QIcon crossIcon(const QColor& colour) {
    QPixmap pm(36, 36);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(26, 26));
    p.drawLine(QPointF(26, 10), QPointF(10, 26));
    return QIcon(pm);
}

QToolButton* iconButton(const QIcon& icon, const QString& tooltip, const QString& name, std::function<void()> onPressed) {
    auto* b = new QToolButton();
    b->setObjectName(name);
    b->setIcon(icon);
    b->setIconSize(QSize(18, 18));
    b->setToolTip(common::plainToolTip(tooltip));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(32, 32);
    QObject::connect(b, &QToolButton::clicked, b, [onPressed = std::move(onPressed)] { onPressed(); });
    return b;
}

// The stored object as the page edits it: the default object for an empty
// or broken text; "enabled" false and "bindings" [] when missing or null.
json readConfig(const std::function<std::string()>& read) {
    json config = json::object();
    const std::string raw = read();
    if (!raw.empty()) {
        auto decoded = json::parse(raw, nullptr, false);
        if (!decoded.is_discarded() && decoded.is_object()) config = std::move(decoded);
    }
    if (!config.contains("enabled") || config["enabled"].is_null()) config["enabled"] = false;
    if (!config.contains("bindings") || config["bindings"].is_null()) config["bindings"] = json::array();
    return config;
}

// Stores the object and has the core reload it; a failed store ends the
// change, and the page shows what is stored. Rebuilds only a page still shown.
QCoro::Task<> store(std::shared_ptr<InputCore> input, json config, std::weak_ptr<bool> alive, KeyboardShortcutsPageBody* self) {
    auto done = co_await input->mainSetLocalOption(kOption, config.dump());
    if (!done) co_return;
    input->mainReloadKeyboardShortcuts();
    if (auto a = alive.lock(); a && *a) self->rebuild();
}

}  // namespace

struct KeyboardShortcutsPageBody::Queue {
    std::deque<Op> ops;
    bool running = false;
};

KeyboardShortcutsPageBody::KeyboardShortcutsPageBody(EngineContext& context, std::function<std::string()> read,
                                                     std::shared_ptr<InputCore> input, OverlayDialogManager* dialogs,
                                                     KeyboardShortcutsPageBodyOptions options, QWidget* parent)
    : QWidget(parent),
      context_(context),
      read_(std::move(read)),
      input_(std::move(input)),
      dialogs_(dialogs),
      options_(std::move(options)),
      queue_(std::make_shared<Queue>()) {
    setObjectName("keyboardShortcutsPageBody");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 12, 24, 24);
    column->setSpacing(8);
    if (options_.header) column->addWidget(options_.header);
    list_ = new QWidget(content);
    list_layout_ = new QVBoxLayout(list_);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(2);
    column->addWidget(list_);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    rebuild();
}

KeyboardShortcutsPageBody::~KeyboardShortcutsPageBody() { *alive_ = false; }

bool KeyboardShortcutsPageBody::busy() const { return queue_->running || !queue_->ops.empty(); }

void KeyboardShortcutsPageBody::enqueue(Op op) {
    queue_->ops.push_back(std::move(op));
    if (!queue_->running) ui_engine::spawn(pump(queue_));
}

QCoro::Task<> KeyboardShortcutsPageBody::pump(std::shared_ptr<Queue> queue) {
    queue->running = true;
    while (!queue->ops.empty()) {
        Op op = std::move(queue->ops.front());
        queue->ops.pop_front();
        co_await op();
    }
    queue->running = false;
}

json KeyboardShortcutsPageBody::readJson() const { return readConfig(read_); }

KeyboardShortcutsPageBody::Op KeyboardShortcutsPageBody::setBinding(std::string actionId, std::optional<json> binding,
                                                                    std::optional<std::string> clearActionId) const {
    auto* self = const_cast<KeyboardShortcutsPageBody*>(this);
    auto read = read_;
    auto input = input_;
    std::weak_ptr<bool> alive = alive_;
    return [self, read, input, alive, actionId, binding, clearActionId] {
        return [](KeyboardShortcutsPageBody* body, std::function<std::string()> reader, std::shared_ptr<InputCore> core,
                  std::weak_ptr<bool> a, std::string id, std::optional<json> added,
                  std::optional<std::string> cleared) -> QCoro::Task<> {
            // Read when the change runs, not when it was asked for: an earlier
            // queued change has been stored by then.
            json config = readConfig(reader);
            json kept = json::array();
            for (auto& b : shortcut_utils::shortcutBindingMapsFrom(config["bindings"])) {
                const auto& action = b["action"];
                if (action == id || (cleared && action == *cleared)) continue;
                kept.push_back(std::move(b));
            }
            if (added) kept.push_back(*added);
            config["bindings"] = std::move(kept);
            co_await store(core, std::move(config), a, body);
        }(self, read, input, alive, actionId, binding, clearActionId);
    };
}

void KeyboardShortcutsPageBody::onEdit(const KeyboardShortcutActionEntry& entry) {
    if (!dialogs_) return;
    const auto current = shortcut_utils::shortcutBindingMapsFrom(readJson()["bindings"]);
    ui_engine::spawn([](KeyboardShortcutsPageBody* self, std::weak_ptr<bool> alive, OverlayDialogManager& dialogs, std::string id,
                        std::string label, json bindings) -> QCoro::Task<> {
        auto labelOf = [self, alive](const std::string& action) {
            auto a = alive.lock();
            return a && *a ? self->labelFor(action) : action;
        };
        auto result = co_await showRecordingDialog(dialogs, id, label, labelOf, std::move(bindings));
        auto a = alive.lock();
        if (!result || !a || !*a) co_return;
        self->enqueue(self->setBinding(id, result->binding, result->conflictActionId));
    }(this, alive_, *dialogs_, entry.actionId, common::translate(context_, entry.label), current));
}

void KeyboardShortcutsPageBody::onClear(const std::string& actionId) { enqueue(setBinding(actionId, std::nullopt, std::nullopt)); }

void KeyboardShortcutsPageBody::setShortcutsEnabled(bool value) { enqueue(setFlag(&ShortcutModel::setEnabled, value)); }

void KeyboardShortcutsPageBody::setShortcutsPassThrough(bool value) { enqueue(setFlag(&ShortcutModel::setPassThrough, value)); }

KeyboardShortcutsPageBody::Op KeyboardShortcutsPageBody::setFlag(FlagSetter setter, bool value) {
    auto read = read_;
    auto input = input_;
    std::weak_ptr<bool> alive = alive_;
    return [read, input, alive, self = this, setter, value] {
        return [](std::function<std::string()> reader, std::shared_ptr<InputCore> core, std::weak_ptr<bool> a,
                  KeyboardShortcutsPageBody* body, FlagSetter set, bool on) -> QCoro::Task<> {
            co_await set(reader, *core, on);
            if (auto live = a.lock(); live && *live) body->rebuild();
        }(read, input, alive, self, setter, value);
    };
}

void KeyboardShortcutsPageBody::resetToDefaults() {
    auto read = read_;
    auto input = input_;
    std::weak_ptr<bool> alive = alive_;
    EngineContext* context = &context_;
    enqueue([self = this, read, input, alive, context] {
        return [](KeyboardShortcutsPageBody* body, std::function<std::string()> reader, std::shared_ptr<InputCore> core,
                  std::weak_ptr<bool> a, EngineContext* c) -> QCoro::Task<> {
            auto defaults = json::parse(core->mainGetDefaultKeyboardShortcuts(), nullptr, false);
            if (defaults.is_discarded() || !defaults.is_array()) {
                // Nothing is stored; the user learns why nothing changed.
                c->log("keyboard shortcuts: the default bindings are not a JSON list, nothing was reset");
                if (auto live = a.lock(); live && *live) common::showToast(*c, common::translate(*c, "shortcut-defaults-unreadable-tip"));
                co_return;
            }
            json config = readConfig(reader);
            config["bindings"] =
                shortcut_utils::filterDefaultBindingsForPlatform(defaults, ShortcutModel::currentPlatformCapabilities());
            co_await store(core, std::move(config), a, body);
        }(self, read, input, alive, context);
    });
}

QCoro::Task<> KeyboardShortcutsPageBody::resetToDefaultsWithConfirm() {
    if (!dialogs_) co_return;
    EngineContext& context = context_;
    OverlayDialogManager::Builder<bool> builder = [&context](OverlayDialogManager::RebuildFn, OverlayDialogManager::CloseFn<bool> close,
                                                             QWidget*) -> QWidget* {
        auto* text = common::plainLabel(trText(context, "shortcut-reset-confirm-tip"));
        text->setWordWrap(true);
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(false); }, common::DialogButtonOptions::outlined());
        auto* ok = common::dialogButton(context, "OK", [close] { close(true); });
        ok->setObjectName("shortcutResetOk");
        CustomAlertDialog::Options o;
        o.title = trText(context, "Reset to defaults");
        o.content = text;
        o.actions = {cancel, ok};
        o.onSubmit = [close] { close(true); };
        o.onCancel = [close] { close(false); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("shortcutResetDialog");
        return dialog;
    };
    std::weak_ptr<bool> alive = alive_;
    auto answer = co_await dialogs_->show<bool>(std::move(builder), std::string("shortcut-reset"), /*clickMaskDismiss=*/true);
    auto a = alive.lock();
    if (!a || !*a || !answer || !*answer) co_return;
    resetToDefaults();
}

std::string KeyboardShortcutsPageBody::labelFor(const std::string& actionId) const {
    for (const auto& e : shortcut_actions::allActionEntries(shortcut_actions::kKeyboardShortcutActionGroups())) {
        if (e.actionId == actionId) return common::translate(context_, e.label);
    }
    return actionId;
}

std::vector<KeyboardShortcutActionGroup> KeyboardShortcutsPageBody::groupsForCurrentPlatform() const {
    return shortcut_actions::filterKeyboardShortcutActionGroupsForPlatform(ShortcutModel::currentPlatformCapabilities());
}

void KeyboardShortcutsPageBody::rebuild() {
    // The old rows leave the page at once (a button of theirs may be running
    // its click) and go on the next loop turn.
    if (rows_) {
        rows_->hide();
        rows_->setParent(nullptr);
        rows_->deleteLater();
    }
    rows_ = new QWidget(list_);
    rows_layout_ = new QVBoxLayout(rows_);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(2);
    list_layout_->addWidget(rows_);
    const auto& theme = MyTheme::data(MyTheme::modeOf(this));
    const json config = readJson();
    const bool enabled = config["enabled"].is_boolean() && config["enabled"].get<bool>();
    const bool passThrough = config.contains("pass_through") && config["pass_through"].is_boolean() && config["pass_through"].get<bool>();
    if (options_.showToggles) {
        rows_layout_->addWidget(toggleRow("Enable keyboard shortcuts in remote session", enabled, [this](bool v) { setShortcutsEnabled(v); }));
        if (enabled) rows_layout_->addWidget(toggleRow("Pass-through to remote", passThrough, [this](bool v) { setShortcutsPassThrough(v); }));
    }
    auto* description = common::plainLabel(trText(context_, "shortcut-page-description"));
    description->setObjectName("shortcutPageDescription");
    description->setWordWrap(true);
    description->setStyleSheet(QString("color:%1;").arg(theme.hint.name()));
    description->setContentsMargins(0, 0, 0, 8);
    rows_layout_->addWidget(description);
    if (!enabled) return;
    for (const auto& group : groupsForCurrentPlatform()) rows_layout_->addWidget(buildGroup(group));
}

QWidget* KeyboardShortcutsPageBody::buildGroup(const KeyboardShortcutActionGroup& group) {
    auto* block = new QWidget();
    block->setObjectName(QString::fromStdString("shortcutGroup:" + group.title));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 10, 0, 4);
    column->setSpacing(0);
    column->addWidget(buildHeading(group.title, false));
    for (const auto& child : group.children) {
        if (const auto* entry = std::get_if<KeyboardShortcutActionEntry>(&child)) {
            column->addWidget(buildRow(*entry, kStep));
            continue;
        }
        const auto& sub = std::get<KeyboardShortcutActionSubgroup>(child);
        column->addWidget(buildHeading(sub.title, true));
        for (const auto& entry : sub.entries) column->addWidget(buildRow(entry, 2 * kStep));
    }
    return block;
}

QWidget* KeyboardShortcutsPageBody::buildHeading(const std::string& title, bool sub) {
    const auto& theme = MyTheme::data(MyTheme::modeOf(this));
    auto* heading = new QWidget();
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(sub ? kStep : 0, sub ? 8 : 4, 0, 4);
    row->setSpacing(10);
    auto* label = common::plainLabel(trText(context_, title));
    QFont f = label->font();
    f.setWeight(sub ? QFont::Medium : QFont::DemiBold);
    label->setFont(f);
    const QColor colour = sub ? theme.hint : theme.primary;
    label->setStyleSheet(QString("color:%1;").arg(colour.name()));
    row->addWidget(label);
    auto* rule = new QFrame();
    rule->setFixedHeight(1);
    QColor ruleColour = colour;
    // A half-pixel rule is drawn as a lighter one-pixel line.
    if (sub) ruleColour.setAlphaF(0.5);
    rule->setStyleSheet(QString("background:%1;").arg(ruleColour.name(QColor::HexArgb)));
    row->addWidget(rule, 1, Qt::AlignVCenter);
    return heading;
}

QWidget* KeyboardShortcutsPageBody::buildRow(const KeyboardShortcutActionEntry& entry, int indent) {
    const auto& theme = MyTheme::data(MyTheme::modeOf(this));
    const QString id = QString::fromStdString(entry.actionId);
    auto* rowWidget = new QWidget();
    rowWidget->setObjectName("shortcutRow:" + id);
    const auto shown = ShortcutDisplay::of(context_.registry()).formatFor(read_(), entry.actionId, false);
    auto* label = common::plainLabel(trText(context_, entry.label));
    label->setObjectName("shortcutLabel:" + id);
    auto* combo = common::plainLabel(shown ? QString::fromStdString(*shown) : QString::fromUtf8("\u2014"));
    combo->setObjectName("shortcutCombo:" + id);
    if (shown) {
        combo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    } else {
        combo->setStyleSheet(QString("color:%1;").arg(theme.hint.name()));
    }
    const QColor iconColour = theme.textColor.isValid() ? theme.textColor : palette().color(QPalette::WindowText);
    const QString editTip = options_.editTooltip ? QString::fromStdString(*options_.editTooltip) : trText(context_, "Edit");
    auto* edit = iconButton(pencilIcon(iconColour), editTip, "shortcutEdit:" + id, [this, entry] { onEdit(entry); });
    QWidget* clear = nullptr;
    if (shown) {
        const std::string actionId = entry.actionId;
        clear = iconButton(crossIcon(iconColour), trText(context_, "Clear"), "shortcutClear:" + id, [this, actionId] { onClear(actionId); });
    }
    if (options_.compact) {
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(indent, 1, 0, 1);
        row->setSpacing(8);
        row->addWidget(label, 5);
        row->addWidget(combo, 4);
        row->addWidget(edit);
        // The clear button's place stays when there is none, so edit buttons line up.
        auto* slot = new QWidget();
        slot->setFixedWidth(40);
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        if (clear) slotLayout->addWidget(clear);
        row->addWidget(slot);
        return rowWidget;
    }
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(indent, 4, 0, 4);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    text->addWidget(label);
    text->addWidget(combo);
    row->addLayout(text, 1);
    row->addWidget(edit);
    if (clear) {
        row->addWidget(clear);
    } else {
        row->addSpacing(48);
    }
    return rowWidget;
}

QWidget* KeyboardShortcutsPageBody::toggleRow(const std::string& labelKey, bool value, std::function<void(bool)> onChange) {
    auto* rowWidget = new QWidget();
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 2, 0, 2);
    auto* box = new QCheckBox();
    box->setObjectName(QString::fromStdString("shortcutToggle:" + labelKey));
    box->setChecked(value);
    QObject::connect(box, &QCheckBox::toggled, box, [onChange](bool v) { onChange(v); });
    auto* label = new QPushButton(trText(context_, labelKey));
    label->setFlat(true);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QPushButton::clicked, label, [onChange, value] { onChange(!value); });
    row->addWidget(box);
    row->addWidget(label);
    row->addStretch(1);
    return rowWidget;
}

}  // namespace app
