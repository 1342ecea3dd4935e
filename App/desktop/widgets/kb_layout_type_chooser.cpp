#include "desktop/widgets/kb_layout_type_chooser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "common/plain_text.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/widgets/custom_alert_dialog.h"
#include "models/input_core.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {
constexpr int kChooserWidth = 176;
constexpr QRgb kFrame = 0x7DCAF702;
}  // namespace

KBImage::KBImage(std::string type, QSize size, ObservableText current, QWidget* parent)
    : QWidget(parent), type_(std::move(type)), current_(std::move(current)) {
    // The picture is the chooser's width less margin, padding and border.
    const int pictureWidth = size.width() - 20 - 8 - 8;
    setFixedSize(pictureWidth + 8 + 8 + 20, pictureWidth * 2 / 5 + 8 + 8 + 12);
    setCursor(Qt::PointingHandCursor);
    listener_ = current_->listen([this] { update(); });
}

KBImage::~KBImage() { current_->unlisten(listener_); }

QString KBImage::assetOf(const std::string& type) {
    if (type == "ISO") return QStringLiteral(":/assets/kb_layout_iso.svg");
    if (type == "Not ISO") return QStringLiteral(":/assets/kb_layout_not_iso.svg");
    return {};
}

bool KBImage::framed() const { return current_->get() == type_; }

void KBImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Margin 10 left and right, 6 above and below; a 4-wide border inside it.
    QRectF frame = QRectF(rect()).adjusted(10 + 2, 6 + 2, -10 - 2, -6 - 2);
    if (framed()) {
        QPainterPath path;
        path.addRoundedRect(frame, 6, 6);
        p.setPen(QPen(QColor::fromRgba(kFrame), 4));
        p.drawPath(path);
    }
    QString asset = assetOf(type_);
    if (asset.isEmpty()) return;
    QSvgRenderer svg(asset);
    if (!svg.isValid()) return;
    svg.render(&p, frame.adjusted(2 + 4, 2 + 4, -2 - 4, -2 - 4));
}

void KBImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClicked) onClicked();
}

KBChooser::KBChooser(std::string type, QSize size, ObservableText current, KBLayoutSetter setter, QWidget* parent)
    : QWidget(parent), type_(std::move(type)), current_(std::move(current)), setter_(std::move(setter)) {
    setFixedWidth(kChooserWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    image_ = new KBImage(type_, QSize(kChooserWidth, size.height()), current_, this);
    image_->onClicked = [this] { choose(); };
    column->addWidget(image_, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    auto* radio = new QRadioButton(this);
    radio->setChecked(current_->get() == type_);
    radio->setAutoExclusive(false);
    connect(radio, &QRadioButton::clicked, this, [this, radio] {
        radio->setChecked(current_->get() == type_);
        choose();
    });
    radio_ = radio;
    // The layout names are the same in every language.
    auto* name = common::plainLabel(QString::fromStdString(type_), this);
    name->setCursor(Qt::PointingHandCursor);
    name_ = name;
    row->addStretch(1);
    row->addWidget(radio);
    row->addWidget(name);
    row->addStretch(1);
    column->addLayout(row);
    listener_ = current_->listen([radio, this] { radio->setChecked(current_->get() == type_); });
    struct NameClick final : QObject {
        std::function<void()> fn;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonRelease) fn();
            return false;
        }
    };
    auto* click = new NameClick;
    click->setParent(name);
    click->fn = [this] { choose(); };
    name->installEventFilter(click);
}

KBChooser::~KBChooser() { current_->unlisten(listener_); }

void KBChooser::choose() {
    auto run = [](std::weak_ptr<bool> alive, std::string type, ObservableText current,
                  KBLayoutSetter setter) -> QCoro::Task<> {
        if (!setter) co_return;
        bool stored = co_await setter(type);
        if (stored && !alive.expired()) current->set(type);
    };
    ui_engine::spawn(run(alive_, type_, current_, setter_));
}

KBLayoutTypeChooser::KBLayoutTypeChooser(ObservableText current, QSize size, KBLayoutSetter setter, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(size);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    iso_ = new KBChooser("ISO", size, current, setter, this);
    row->addWidget(iso_);
    auto* divider = new QWidget(this);
    divider->setFixedWidth(8);
    row->addWidget(divider);
    notIso_ = new KBChooser("Not ISO", size, current, setter, this);
    row->addWidget(notIso_);
    row->addStretch(1);
}

std::shared_ptr<KBLayoutType> kbLayoutTypeOf(ui_engine::InstanceRegistry& registry) {
    auto type = registry.find<KBLayoutType>();
    if (!type) {
        type = std::make_shared<KBLayoutType>();
        registry.put<KBLayoutType>(type, {}, /*permanent=*/true);
    }
    return type;
}

// The product runs on macOS, where the local keyboard's layout is known.
std::string getLocalPlatformForKBLayoutType(const std::string&) { return {}; }

void showKBLayoutTypeChooser(const std::string& localPlatform, OverlayDialogManager& dialogManager, InputCore& core) {
    EngineContext& context = dialogManager.context();
    auto current = kbLayoutTypeOf(context.registry());
    OverlayDialogManager::Builder<bool> builder = [&context, &core, localPlatform, current](
                                                      OverlayDialogManager::RebuildFn, OverlayDialogManager::CloseFn<bool> close,
                                                      QWidget*) -> QWidget* {
        auto* chooser = new KBLayoutTypeChooser(current, QSize(360, 200), [&context, &core](std::string type) {
            return chooseKBLayoutType(std::move(type), core, context.registry());
        });
        auto dismiss = [close] { close(std::nullopt); };
        CustomAlertDialog::Options o;
        o.title = QString::fromStdString(common::translate(context, "Select local keyboard type") + " (" + localPlatform + ")");
        o.content = chooser;
        o.actions.push_back(common::dialogButton(context, "Close", dismiss));
        o.onCancel = dismiss;
        o.maxContentWidth = 500;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("kbLayoutTypeChooserDialog");
        return dialog;
    };
    ui_engine::spawn([](OverlayDialogManager* manager, OverlayDialogManager::Builder<bool> b) -> QCoro::Task<> {
        try {
            (void)co_await manager->show<bool>(std::move(b));
        } catch (const OverlayDialogError&) {
            // Logged by the manager: the session has no overlay to show it on.
        }
    }(&dialogManager, std::move(builder)));
}

QCoro::Task<> showKBLayoutTypeChooserIfNeeded(std::string peerPlatform, OverlayDialogManager& dialogManager,
                                              InputCore& core) {
    const std::string localPlatform = getLocalPlatformForKBLayoutType(peerPlatform);
    if (localPlatform.empty()) co_return;
    auto type = kbLayoutTypeOf(dialogManager.context().registry());
    type->set(core.getLocalKbLayoutType());
    if (type->get() == "ISO" || type->get() == "Not ISO") co_return;
    showKBLayoutTypeChooser(localPlatform, dialogManager, core);
}

QCoro::Task<bool> chooseKBLayoutType(std::string value, InputCore& core, ui_engine::InstanceRegistry& registry) {
    auto type = kbLayoutTypeOf(registry);
    co_await core.setLocalKbLayoutType(value);
    type->set(core.getLocalKbLayoutType());
    co_return type->get() == value;
}

}  // namespace app
