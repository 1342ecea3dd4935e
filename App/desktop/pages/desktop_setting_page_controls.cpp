/*
 * Builds the widgets that settings pages are made of, and the paths by which a user's change
 * reaches the core. The option check box reads its key through settingsCore(), writes a click in a
 * spawned coroutine, then reads the key back, so a failed write undoes the tick. Radios and
 * buttons hold no option of their own and just call the handler they were given. Since an await
 * can outlast a widget, the coroutines copy an alive token before they wait and test it
 * afterwards. Lock asks for a PIN or the administrator prompt and then lets SettingsPage::unlock()
 * rebuild the page.
 */
#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/security_dialogs.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_setting_page_core.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app::settings {
namespace {

using namespace std::chrono_literals;

// Left margin in pixels of SubButton and SubLabeledWidget, shared so that both line up under the
// option above them.
constexpr int kSubIndent = 30;

// A shield outline, filled in the button's text colour.
QIcon shieldIcon(const QColor& colour) {
    QPixmap pixmap(20, 20);
    // A new QPixmap holds undefined pixels, so it is cleared before the shield is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The right half runs down to the tip at (10, 19) and the left half mirrors it about x = 10:
    // 18 pairs with 2, and 15 with 5. closeSubpath() adds the last edge, from (2, 4) back to the
    // top.
    path.moveTo(10, 1);
    path.lineTo(18, 4);
    path.cubicTo(18, 12, 15, 16, 10, 19);
    path.cubicTo(5, 16, 2, 12, 2, 4);
    path.closeSubpath();
    painter.fillPath(path, colour);
    return QIcon(pixmap);
}

}  // namespace

QString trText(EngineContext& context, const std::string& key) {
    return QString::fromStdString(common::translate(context, key));
}

// Null when no FFI is registered or it has no dialog manager, so callers test the result. The
// pointer is borrowed and must not be deleted.
OverlayDialogManager* dialogsOf(EngineContext& context) {
    auto ffi = context.registry().find<FFI>();
    return ffi && ffi->dialogManager ? ffi->dialogManager.get() : nullptr;
}

TapRow::TapRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), on_tap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
}

// Acts on the press, not the release. The callback comes last, so this method touches nothing of
// the row afterwards.
void TapRow::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && isEnabled() && on_tap_) on_tap_();
}

// ------------------------------------------------------------ tooltip icon

InfoTooltipIcon::InfoTooltipIcon(EngineContext& context, std::string tipKey, QWidget* parent)
    : QLabel(parent), context_(context), tip_key_(std::move(tipKey)) {
    common::makePlain(this);
    setObjectName("infoTooltipIcon");
    setText("?");
    setAlignment(Qt::AlignCenter);
    setFixedSize(16, 16);
}

// A question mark in a ring, in the hint colour of the theme in effect when it paints.
void InfoTooltipIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor hint = MyTheme::data(MyTheme::modeOf(this)).hint;
    painter.setPen(QPen(hint, 1));
    // The 1-pixel pen straddles its path, so the ring is inset by half a pixel: it runs from 0.5
    // to 15.5 in the 16-pixel square and its stroke is not cut at the edges.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    QFont f = font();
    f.setPixelSize(10);
    painter.setFont(f);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void InfoTooltipIcon::showTip() {
    QToolTip::showText(mapToGlobal(QPoint(0, -height())), common::plainToolTip(trText(context_, tip_key_)), this, {}, 6000);
}

void InfoTooltipIcon::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    // A timer still pending from an earlier entry is dropped first, so one hover gives one tip.
    // The callback holds a QPointer because the icon may be deleted within the 250 ms.
    if (hover_) context_.scheduler().cancel(*hover_);
    QPointer<InfoTooltipIcon> self(this);
    hover_ = context_.scheduler().call_after(250ms, [self] {
        if (!self) return;
        // The timer has fired; forgetting its id keeps leaveEvent() and the next enterEvent() from
        // cancelling one that is spent.
        self->hover_.reset();
        self->showTip();
    });
}

void InfoTooltipIcon::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    if (hover_) context_.scheduler().cancel(*std::exchange(hover_, std::nullopt));
}

void InfoTooltipIcon::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    showTip();
}

// ------------------------------------------------------------ writes

QCoro::Task<bool> writeOption(EngineContext& context, std::string key, std::string value, bool local) {
    // The token is taken before the await and tells afterwards whether context may still be used.
    // key and value are parameters by value, so the coroutine's frame owns them meanwhile.
    auto alive = context.aliveToken();
    auto& core = settingsCore(context);
    // Two plain awaits: an await inside a conditional expression is not safe with this compiler.
    CoreResult<bool> done = true;
    if (local) {
        done = co_await core.mainSetLocalOption(key, value);
    } else {
        done = co_await core.mainSetOption(key, value);
    }
    if (*alive && !done) common::showToast(context, common::translate(context, done.error()));
    // True means that the call came back without an error; the bool inside the core's answer plays
    // no part.
    co_return done.has_value();
}

// ------------------------------------------------------------ option check box

OptionCheckBox::OptionCheckBox(EngineContext& context, std::string label, std::string key, OptionCheckBoxArgs args,
                               QWidget* parent)
    : QWidget(parent), context_(context), key_(std::move(key)), args_(std::move(args)) {
    setObjectName(QString::fromStdString("option:" + key_));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    box_ = new QCheckBox(this);
    box_->setObjectName("optionBox");
    label_ = common::plainLabel(trText(context_, label), this);
    label_->setObjectName("optionLabel");
    label_->setWordWrap(true);
    row->addWidget(box_);
    row->addWidget(label_, 1);
    if (!args_.trailingTip.empty()) row->addWidget(new InfoTooltipIcon(context_, args_.trailingTip, this));
    // Asked once, here: a key that becomes fixed later shows as such only in a new box.
    fixed_ = settingsCore(context_).mainIsOptionFixed(key_).value_or(false);
    // setChecked() does not emit clicked, so refresh() can set the tick without starting a write.
    connect(box_, &QCheckBox::clicked, this, [this](bool checked) { change(checked); });
    refresh();
}

// A write() still waiting holds its own copy of the pointer and learns from it that the members
// are gone.
OptionCheckBox::~OptionCheckBox() { *alive_ = false; }

// Gives the stored meaning, before reverse is applied. A getter in args_ wins over both stores; a
// failed read goes on as empty text, whose meaning option2bool() decides for the key.
bool OptionCheckBox::read() {
    if (args_.optGetter) return args_.optGetter();
    auto& core = settingsCore(context_);
    auto value = args_.isServer ? core.mainGetOptionSync(key_) : core.mainGetLocalOption(key_);
    return option2bool(key_, value.value_or(std::string()));
}

bool OptionCheckBox::interactive() const { return args_.enabled && !args_.fakeValue && !fixed_; }

void OptionCheckBox::refresh() {
    // The != works as an exclusive or: with reverse set, a stored true shows unticked and a stored
    // false ticked. A fake value is shown as given, without the reversal.
    const bool shown = args_.fakeValue ? *args_.fakeValue : read() != args_.reverse;
    box_->setChecked(shown);
    const bool enabled = args_.enabled && !args_.fakeValue;
    box_->setEnabled(enabled && !fixed_);
    // A fixed key alone keeps the label's normal colour.
    label_->setEnabled(enabled);
}

void OptionCheckBox::setEnabledFlag(bool enabled) {
    args_.enabled = enabled;
    refresh();
}

// An empty optional drops the fake value and goes back to showing the store.
void OptionCheckBox::setFakeValue(std::optional<bool> fakeValue) {
    args_.fakeValue = fakeValue;
    refresh();
}

void OptionCheckBox::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !interactive()) return;
    // A press beside the box does by hand what Qt does for a click on it: flip the tick, then
    // report the new state. change() thus meets the same situation either way.
    box_->setChecked(!box_->isChecked());
    change(box_->isChecked());
}

void OptionCheckBox::change(bool shown) {
    if (!interactive()) {
        // The tick may have moved already; reading again puts it back.
        refresh();
        return;
    }
    // The same exclusive or turns the tick back into the stored meaning: with reverse set, ticking
    // the box writes false.
    ui_engine::spawn(write(shown != args_.reverse));
}

QCoro::Task<> OptionCheckBox::write(bool value) {
    auto alive = alive_;
    CoreResult<bool> done = true;
    if (args_.optSetter) {
        // Held by this frame: a setter that waits (a sign-in dialog) keeps its
        // closure even if the box goes meanwhile.
        auto setter = args_.optSetter;
        done = co_await setter(key_, value);
        if (*alive && !done) common::showToast(context_, common::translate(context_, done.error()));
    } else {
        const bool custom = settingsCore(context_).isCustomClient().value_or(false);
        // Writes to the store that read() reads: the main one for isServer, else the local one.
        // writeOption() reports its own failure, so no toast follows here.
        co_await writeOption(context_, key_, bool2option(key_, value, custom), !args_.isServer);
    }
    if (!*alive) co_return;
    // Qt ticked the box by itself: what shows now is what the store holds.
    const bool stored = read();
    // The update callback below gets stored, the meaning in the store and not the tick; after a
    // failed write that is the old value.
    refresh();
    // A copy: the page's answer to the change may rebuild what holds this box.
    if (auto update = args_.update) update(stored);
}

// ------------------------------------------------------------ radio

Radio::Radio(EngineContext& context, std::string value, std::string groupValue, std::string labelKey,
             std::function<void(const std::string&)> onChanged, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), on_changed_(std::move(onChanged)) {
    setObjectName(QString::fromStdString("radio:" + value_));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    button_ = new QRadioButton(this);
    // Qt's own exclusivity works among buttons of one parent, but here every button sits in its
    // own row, so setGroupValue() does the ticking and clearing.
    button_->setAutoExclusive(false);
    label_ = common::plainLabel(trText(context, labelKey), this);
    label_->setWordWrap(true);
    row->addWidget(button_);
    row->addWidget(label_, 1);
    connect(button_, &QRadioButton::clicked, this, [this] {
        button_->setChecked(!button_->isChecked());  // the group's value decides, not Qt
        if (on_changed_) on_changed_(value_);
    });
    setGroupValue(groupValue);
    refreshEnabled();
}

// A group is just a set of radios given the same groupValue: for "vp9", the radio whose value is
// "vp9" gets the tick and the others lose theirs.
void Radio::setGroupValue(const std::string& groupValue) { button_->setChecked(groupValue == value_); }

void Radio::setHandler(std::function<void(const std::string&)> onChanged) {
    on_changed_ = std::move(onChanged);
    refreshEnabled();
}

// No handler means read-only: DisplaySettingsPage passes an empty function for a fixed key, and
// the radio greys out.
void Radio::refreshEnabled() {
    button_->setEnabled(static_cast<bool>(on_changed_));
    label_->setEnabled(static_cast<bool>(on_changed_));
}

void Radio::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && on_changed_) on_changed_(value_);
}

// ------------------------------------------------------------ buttons and rows

Button::Button(EngineContext& context, std::string labelKey, std::function<void()> onPressed, bool enabled,
               std::string tip, QWidget* parent)
    : QPushButton(parent), context_(context), on_pressed_(std::move(onPressed)) {
    // The name keeps the first key; a later setLabelKey() changes the text alone.
    setObjectName(QString::fromStdString("button:" + labelKey));
    setProperty("raised", true);
    setLabelKey(labelKey);
    if (!tip.empty()) setToolTip(common::plainToolTip(trText(context_, tip)));
    setEnabled(enabled);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this] {
        if (isEnabled() && on_pressed_) on_pressed_();
    });
}

// A label may carry outside text (the account's name): its '&'s are shown.
void Button::setLabelKey(const std::string& labelKey) { setText(common::plainButtonText(trText(context_, labelKey))); }

SubButton::SubButton(EngineContext& context, std::string labelKey, std::function<void()> onPressed, bool enabled,
                     QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSubIndent, 2, 0, 2);
    button_ = new Button(context, std::move(labelKey), std::move(onPressed), enabled, {}, this);
    row->addWidget(button_);
    row->addStretch();
}

void SubButton::setEnabledFlag(bool enabled) { button_->setEnabled(enabled); }

SubLabeledWidget::SubLabeledWidget(EngineContext& context, std::string labelKey, QWidget* control, bool enabled,
                                   QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSubIndent, 2, 0, 2);
    label_ = common::plainLabel(trText(context, labelKey) + ": ", this);
    row->addWidget(label_);
    // The layout makes this row the control's parent, so the row deletes it. Null leaves just the
    // label.
    if (control) row->addWidget(control);
    row->addStretch();
    setEnabledFlag(enabled);
}

// Greys the label alone; whoever made the control has to enable or disable it.
void SubLabeledWidget::setEnabledFlag(bool enabled) { label_->setEnabled(enabled); }

CardFrame::CardFrame(QWidget* parent) : QWidget(parent) {
    // Equal limits fix the width, so cards line up whatever they hold.
    setMaximumWidth(kMaxWidth);
    setMinimumWidth(kMaxWidth);
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MyTheme::color(this).border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

Card::Card(EngineContext& context, std::string titleKey, std::vector<QWidget*> children, QWidget* parent)
    : CardFrame(parent) {
    setObjectName(QString::fromStdString("card:" + titleKey));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(12, 10, 12, 10);
    column_->setSpacing(2);
    title_ = common::plainLabel(trText(context, titleKey), this);
    title_->setObjectName("cardTitle");
    QFont f = title_->font();
    f.setPixelSize(16);
    f.setBold(true);
    title_->setFont(f);
    column_->addWidget(title_, 0, Qt::AlignLeft);
    for (QWidget* child : children) add(child);
}

void Card::add(QWidget* child) {
    // From here on the card owns child, which must not be null.
    child->setParent(this);
    column_->addWidget(child);
}

// ------------------------------------------------------------ lock

Lock::Lock(EngineContext& context, bool locked, std::string labelKey, std::function<void()> onUnlocked, QWidget* parent)
    : CardFrame(parent), context_(context), on_unlocked_(std::move(onUnlocked)) {
    setObjectName("settingsLock");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    button_ = new QPushButton(trText(context_, labelKey), this);
    button_->setObjectName("unlockButton");
    button_->setProperty("raised", true);
    // The shield in the raised button's text colour of the theme in effect.
    QPushButton* button = button_;
    auto paintShield = [button] { button->setIcon(shieldIcon(MyTheme::data(MyTheme::modeOf(button)).raisedText)); };
    paintShield();
    MyTheme::followTheme(button_, paintShield);
    button_->setMinimumHeight(36);
    row->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] {
        // The check may end long after the click, when this widget is gone; the copies let the
        // callback find that out without touching the widget.
        auto alive = alive_;
        auto unlocked = on_unlocked_;
        ui_engine::spawn(check(context_, [alive, unlocked] {
            if (*alive && unlocked) unlocked();
        }));
    });
    setLocked(locked);
}

// There are two ways through. A PIN that is set and not disabled brings up the dialog, which is
// handed the callback; otherwise the administrator prompt decides. A set PIN with
// disable-unlock-pin at "Y" therefore leads to the prompt.
QCoro::Task<> Lock::check(EngineContext& context, std::function<void()> onUnlocked) {
    auto& core = settingsCore(context);
    const std::string pin = core.mainGetUnlockPin().value_or(std::string());
    const bool pinDisabled = core.mainGetBuildinOption("disable-unlock-pin").value_or(std::string()) == "Y";
    if (!pin.empty() && !pinDisabled) {
        // With no dialog manager nothing can be asked: the callback is not run and the page stays
        // locked.
        if (auto ffi = context.registry().find<FFI>(); ffi && ffi->dialogManager)
            dialog::checkUnlockPinDialog(*ffi->dialogManager, pin, std::move(onUnlocked));
        co_return;
    }
    auto alive = context.aliveToken();
    auto granted = co_await core.mainCheckSuperUserPermission();
    if (*alive && granted.value_or(false) && onUnlocked) onUnlocked();
}

// ------------------------------------------------------------ page

SettingsPage::SettingsPage(EngineContext& context, const char* objectName, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(objectName);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll_);
    inner->setObjectName("settingsPageContent");
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(16, 10, 16, 15);
    content_->setSpacing(12);
    // Without the alignment the layout would spread the cards over the height of the page.
    content_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll_->setWidget(inner);
    outer->addWidget(scroll_);
}

void SettingsPage::addLock(const std::string& labelKey) {
    // A copy that is not installed starts unlocked; the Lock is made either way and told the
    // state.
    locked_ = settingsCore(context_).mainIsInstalled().value_or(false);
    lock_ = new Lock(context_, locked_, labelKey, [this] { unlock(); }, this);
    content_->addWidget(lock_);
}

void SettingsPage::unlock() {
    // Cleared before the virtual rebuild(), so that the page's own version already sees the
    // unlocked state.
    locked_ = false;
    rebuild();
}

}  // namespace app::settings
