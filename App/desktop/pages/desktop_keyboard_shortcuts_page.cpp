#include "desktop/pages/desktop_keyboard_shortcuts_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/keyboard_shortcuts/page_body.h"
#include "models/bridge_input_core.h"
#include "models/bridge_session_core.h"
#include "models/input_core.h"
#include "models/model.h"
#include "models/session_core.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

OverlayDialogManager* windowDialogs(EngineContext& context) {
    auto ffi = context.registry().find<FFI>();
    return ffi && ffi->dialogManager ? ffi->dialogManager.get() : nullptr;
}

// A circular arrow, drawn in the button's text colour.
QIcon restoreIcon(const QColor& colour) {
    QPixmap pm(36, 36);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawArc(QRectF(8, 8, 20, 20), 100 * 16, 290 * 16);
    p.drawPolyline(QPolygonF({QPointF(8, 6), QPointF(14, 9), QPointF(10, 14)}));
    return QIcon(pm);
}

// The option through the engine's bridge; nothing when the bridge is not bound.
std::function<std::string()> bridgeReader(EngineContext& context) {
    std::shared_ptr<SessionCore> core(makeBridgeSessionCore(context));
    if (!core) return {};
    return [core] { return core->mainGetLocalOption("keyboard-shortcuts"); };
}

}  // namespace

DesktopKeyboardShortcutsPage::DesktopKeyboardShortcutsPage(EngineContext& context, QWidget* parent)
    : DesktopKeyboardShortcutsPage(context, bridgeReader(context), std::shared_ptr<InputCore>(makeBridgeInputCore(context)),
                                   windowDialogs(context), parent) {}

DesktopKeyboardShortcutsPage::DesktopKeyboardShortcutsPage(EngineContext& context, std::function<std::string()> read,
                                                           std::shared_ptr<InputCore> input, OverlayDialogManager* dialogs,
                                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName("keyboardShortcutsPage");
    // A window without a bound bridge shows the page over cores that answer nothing.
    if (!input) input = std::make_shared<NullInputCore>();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(24, 4, 16, 4);
    auto* title = common::plainLabel(QString::fromStdString(common::translate(context, "Keyboard shortcuts")));
    title->setObjectName("keyboardShortcutsTitle");
    QFont f = title->font();
    f.setPixelSize(MyTheme::data(MyTheme::modeOf(this)).titleLarge);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    bar->addWidget(title);
    bar->addStretch(1);
    auto* reset = new QPushButton(QString::fromStdString(common::translate(context, "Reset to defaults")));
    reset->setObjectName("keyboardShortcutsReset");
    reset->setFlat(true);
    reset->setCursor(Qt::PointingHandCursor);
    reset->setIcon(restoreIcon(palette().color(QPalette::ButtonText)));
    reset->setIconSize(QSize(18, 18));
    bar->addWidget(reset);
    column->addLayout(bar);
    KeyboardShortcutsPageBodyOptions options;
    options.compact = true;
    if (read) {
        body_ = new KeyboardShortcutsPageBody(context, std::move(read), std::move(input), dialogs, std::move(options), this);
        column->addWidget(body_, 1);
        connect(reset, &QPushButton::clicked, this, [this] { ui_engine::spawn(body_->resetToDefaultsWithConfirm()); });
    } else {
        reset->setEnabled(false);
        column->addStretch(1);
    }
}

}  // namespace app
