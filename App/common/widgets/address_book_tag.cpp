#include "common/widgets/address_book_tag.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <QPointer>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"

namespace app::common {

namespace {
constexpr int kDot = 6;
constexpr int kPadX = 10;
constexpr int kGap = 5;
constexpr int kHeight = 24;
constexpr std::uint32_t kFallbackColor = 0xFF0071FFu;
}  // namespace

AddressBookTag::AddressBookTag(EngineContext& context, Options options, QWidget* parent)
    : QPushButton(parent), context_(context), options_(std::move(options)) {
    setObjectName("abTag:" + QString::fromStdString(options_.name));
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The button's text holds the name for accessibility; doubled '&'s keep
    // a tag such as "R&D" from becoming an Alt shortcut.
    setText(common::plainButtonText(shownText()));
    setToolTip(options_.name == "Untagged" ? QString() : common::plainToolTip(QString::fromStdString(options_.name)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (options_.selectedTags) listener_ = options_.selectedTags->subscribe([this] { sync(); });
    // The checked flag only mirrors the list; a click must not flip it on its own.
    connect(this, &QPushButton::clicked, this, [this] {
        if (options_.onTap) options_.onTap();
        sync();
    });
    sync();
}

AddressBookTag::~AddressBookTag() {
    cancelLongPress();
}

bool AddressBookTag::selected() const {
    if (!options_.selectedTags) return false;
    const auto& list = options_.selectedTags->get();
    return std::find(list.begin(), list.end(), options_.name) != list.end();
}

bool AddressBookTag::hasMenu() const { return options_.showActionMenu && options_.name != "Untagged" && options_.onActionMenu; }

void AddressBookTag::sync() {
    if (isChecked() != selected()) setChecked(selected());
    update();
}

QString AddressBookTag::shownText() const {
    if (options_.name == "Untagged") return QString::fromStdString(translate(context_, "Untagged"));
    return fontMetrics().elidedText(QString::fromStdString(options_.name), Qt::ElideRight, kMaxTextWidth);
}

QSize AddressBookTag::sizeHint() const {
    const int dot = options_.name == "Untagged" ? 0 : kDot + kGap;
    return {kPadX * 2 + dot + fontMetrics().horizontalAdvance(shownText()), kHeight};
}

void AddressBookTag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tag = QColor::fromRgba(options_.colorOf ? options_.colorOf(options_.name) : kFallbackColor);
    const bool on = selected();
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(path, on ? tag : palette().color(QPalette::Window));
    p.setPen(QPen(on ? tag : tag.lighter(130), 1));
    p.drawPath(path);
    int x = kPadX;
    if (options_.name != "Untagged") {
        p.setPen(Qt::NoPen);
        p.setBrush(on ? QColor(Qt::white) : tag);
        p.drawEllipse(QRectF(x, (height() - kDot) / 2.0, kDot, kDot));
        x += kDot + kGap;
    }
    p.setPen(on ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    p.drawText(QRect(x, 0, width() - x - kPadX + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

void AddressBookTag::mousePressEvent(QMouseEvent* event) {
    menuShown_ = false;
    pressedAt_ = event->globalPosition().toPoint();
    if (event->button() == Qt::RightButton) {
        if (hasMenu()) options_.onActionMenu(options_.name, pressedAt_);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && hasMenu()) {
        cancelLongPress();
        QPointer<AddressBookTag> self(this);
        longPress_ = context_.scheduler().call_after(kLongPress, [self] {
            if (!self) return;
            self->longPress_.reset();
            self->menuShown_ = true;
            self->setDown(false);
            self->options_.onActionMenu(self->options_.name, self->pressedAt_);
        });
    }
    QPushButton::mousePressEvent(event);
}

void AddressBookTag::mouseReleaseEvent(QMouseEvent* event) {
    cancelLongPress();
    if (menuShown_) {
        // The long press was the gesture: no tap after it.
        menuShown_ = false;
        setDown(false);
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void AddressBookTag::cancelLongPress() {
    if (longPress_) context_.scheduler().cancel(*longPress_);
    longPress_.reset();
}

}  // namespace app::common
