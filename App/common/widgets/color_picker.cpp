/*
 * Builds a colour picker from preset swatches, a hue and saturation wheel and a brightness slider,
 * and runs it in a dialog that answers a colour or nothing. The picker's own colour is the state
 * the controls share: a swatch click, a pick on the wheel or a move of the slider changes it
 * first, then refreshes the parts from it. Refreshing does not report back as a new choice, so the
 * controls cannot set each other off in a loop. The dialog's buttons, Enter and Esc all end it
 * through the same close callback.
 */
#include "common/widgets/color_picker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QConicalGradient>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadialGradient>
#include <QSlider>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/widgets/custom_alert_dialog.h"

namespace app::common {

namespace {

// Swatch buttons draw their colour and a ring when they hold the chosen one.
class Swatch final : public QPushButton {
public:
    Swatch(QColor color, std::function<void(QColor)> onPick, QWidget* parent) : QPushButton(parent), color_(color) {
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // ColorPicker::refresh() finds the chosen swatch by this name, such as "swatch:#f44336",
        // so both places must build it alike.
        setObjectName("swatch:" + color.name());
        connect(this, &QPushButton::clicked, this, [this, onPick] { onPick(color_); });
    }
    bool chosen = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
        if (chosen) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(palette().color(QPalette::WindowText), 2));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    QColor color_;
};

// The slider's position is used unscaled as the HSV value, which Qt counts from 0 to 255.
constexpr int kSliderMax = 255;

}  // namespace

const std::vector<QColor>& primarySwatches() {
    static const std::vector<QColor> colors{
        QColor(0xF4, 0x43, 0x36), QColor(0xE9, 0x1E, 0x63), QColor(0x9C, 0x27, 0xB0), QColor(0x67, 0x3A, 0xB7),
        QColor(0x3F, 0x51, 0xB5), QColor(0x21, 0x96, 0xF3), QColor(0x03, 0xA9, 0xF4), QColor(0x00, 0xBC, 0xD4),
        QColor(0x00, 0x96, 0x88), QColor(0x4C, 0xAF, 0x50), QColor(0x8B, 0xC3, 0x4A), QColor(0xCD, 0xDC, 0x39),
        QColor(0xFF, 0xEB, 0x3B), QColor(0xFF, 0xC1, 0x07), QColor(0xFF, 0x98, 0x00), QColor(0xFF, 0x57, 0x22),
        QColor(0x79, 0x55, 0x48), QColor(0x60, 0x7D, 0x8B), QColor(0x9E, 0x9E, 0x9E), QColor(0x00, 0x00, 0x00)};
    return colors;
}

HsvWheel::HsvWheel(QWidget* parent) : QWidget(parent) {
    setObjectName("hsvWheel");
    setCursor(Qt::CrossCursor);
    setMinimumSize(sizeHint());
}

// Does not call onPicked: ColorPicker::refresh() calls this while it handles a pick, and a report
// from here would start the next refresh.
void HsvWheel::setColor(const QColor& color) {
    color_ = color.toHsv();
    update();
}

// Reads the point in polar form: the angle gives the hue, the distance the saturation. In a 180 by
// 180 wheel the radius is 86, so a point 43 straight above the centre has hue 90 and saturation
// 128 (127.5 rounded).
std::optional<QColor> HsvWheel::colorAt(QPointF point) const {
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0 - 4;
    const QPointF d = point - centre;
    const double distance = std::hypot(d.x(), d.y());
    if (radius <= 0 || distance > radius) return std::nullopt;
    // Screen y grows downwards; hue runs counter-clockwise as drawn.
    double angle = std::atan2(-d.y(), d.x()) * 180.0 / std::numbers::pi;
    // atan2 answers -180 to 180; a point straight below the centre gives -90, which becomes hue
    // 270.
    if (angle < 0) angle += 360.0;
    // An angle of 359.6 rounds to 360, which QColor does not accept as a hue; the remainder turns
    // it into 0.
    const int hue = static_cast<int>(std::lround(angle)) % 360;
    const int sat = std::clamp(static_cast<int>(std::lround(distance / radius * 255.0)), 0, 255);
    return QColor::fromHsv(hue, sat, std::max(color_.value(), 0));
}

void HsvWheel::pick(QPointF point, bool clampToRim) {
    auto c = colorAt(point);
    if (!c && clampToRim) {
        // A drag past the rim keeps the hue at full saturation.
        const QPointF centre(width() / 2.0, height() / 2.0);
        const QPointF d = point - centre;
        const double length = std::hypot(d.x(), d.y());
        const double radius = std::min(width(), height()) / 2.0 - 4;
        // Scales the offset back onto the rim, which keeps its angle. At the exact centre there is
        // no direction to scale, and the length would divide by zero.
        if (length > 0) c = colorAt(centre + d * (radius / length));
    }
    if (!c) return;
    color_ = *c;
    update();
    if (onPicked) onPicked(color_);
}

void HsvWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0 - 4;
    QConicalGradient hues(centre, 0);
    // Seven stops for six sectors: the first and the last are both hue 0, so the circle closes
    // without a seam. Conical gradients run counter-clockwise from the right, as colorAt()
    // measures the hue.
    for (int i = 0; i <= 6; ++i) hues.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
    p.setPen(Qt::NoPen);
    p.setBrush(hues);
    p.drawEllipse(centre, radius, radius);
    // White fades out towards the rim, so saturation grows with the distance as in colorAt().
    QRadialGradient white(centre, radius);
    white.setColorAt(0, Qt::white);
    white.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(white);
    p.drawEllipse(centre, radius, radius);
    // Brightness darkens the whole wheel, as the chosen colour will be.
    p.setBrush(QColor(0, 0, 0, 255 - color_.value()));
    p.drawEllipse(centre, radius, radius);
    // The inverse of colorAt(), so the marker lands where the colour would be picked. Greys have
    // no hue and report -1; they are drawn at hue 0, in the centre, as their saturation is 0.
    const double angle = std::max(color_.hsvHue(), 0) * std::numbers::pi / 180.0;
    const double r = color_.hsvSaturation() / 255.0 * radius;
    const QPointF at(centre.x() + r * std::cos(angle), centre.y() - r * std::sin(angle));
    p.setBrush(Qt::NoBrush);
    // A white ring inside a black one stays visible on light and dark colours.
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(at, 6, 6);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(at, 7.5, 7.5);
}

// A press in the corners outside the circle picks nothing, while a drag is held to the rim.
void HsvWheel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pick(event->position(), false);
}

void HsvWheel::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) pick(event->position(), true);
}

ColorPicker::ColorPicker(QColor initial, QString primaryLabel, QString wheelLabel, QWidget* parent)
    : QWidget(parent), color_(initial.toHsv()) {
    setObjectName("colorPicker");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(common::plainLabel(primaryLabel));
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    const auto& swatches = primarySwatches();
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        auto* swatch = new Swatch(swatches[i], [this](QColor c) { setColor(c); }, this);
        // Ten to a row: swatch 13 goes to row 1, column 3.
        grid->addWidget(swatch, static_cast<int>(i / 10), static_cast<int>(i % 10));
    }
    column->addLayout(grid);
    column->addSpacing(8);
    column->addWidget(common::plainLabel(wheelLabel));
    auto* row = new QHBoxLayout;
    wheel_ = new HsvWheel(this);
    wheel_->onPicked = [this](QColor c) {
        color_ = c;
        refresh();
    };
    row->addWidget(wheel_);
    value_ = new QSlider(Qt::Vertical, this);
    value_->setObjectName("hsvValue");
    value_->setRange(0, kSliderMax);
    connect(value_, &QSlider::valueChanged, this, [this](int v) {
        if (v == color_.value()) return;
        // Building the colour in HSV keeps hue and saturation even at brightness 0, so moving the
        // slider up again brings the same colour back. Through RGB, black would have lost both.
        color_ = QColor::fromHsv(std::max(color_.hsvHue(), 0), color_.hsvSaturation(), v);
        refresh();
    });
    row->addWidget(value_);
    preview_ = new QWidget(this);
    preview_->setObjectName("colorPreview");
    preview_->setFixedSize(40, 40);
    preview_->setAutoFillBackground(true);
    row->addWidget(preview_, 0, Qt::AlignBottom);
    column->addLayout(row);
    // Comes last, as refresh() uses the wheel, the slider and the preview.
    refresh();
}

void ColorPicker::setColor(const QColor& color) {
    color_ = color.toHsv();
    refresh();
}

void ColorPicker::refresh() {
    wheel_->setColor(color_);
    {
        // The slider follows the colour here; its valueChanged must not be taken for a move by the
        // user.
        QSignalBlocker block(value_);
        value_->setValue(color_.value());
    }
    QPalette pal = preview_->palette();
    pal.setColor(QPalette::Window, color_.toRgb());
    preview_->setPalette(pal);
    for (auto* s : findChildren<Swatch*>()) {
        // Compares the RGB names, so a colour reached on the wheel or with the slider rings a
        // swatch too when it matches exactly.
        bool now = s->objectName() == "swatch:" + color_.toRgb().name();
        if (s->chosen != now) {
            s->chosen = now;
            s->update();
        }
    }
}

QCoro::Task<std::optional<QColor>> pickColorDialog(OverlayDialogManager& dialogs, QColor initial) {
    EngineContext& context = dialogs.context();
    OverlayDialogManager::Builder<QColor> builder = [&context, initial](auto, OverlayDialogManager::CloseFn<QColor> close,
                                                                         QWidget*) -> QWidget* {
        auto tr = [&context](const char* key) { return QString::fromStdString(translate(context, key)); };
        auto* picker = new ColorPicker(initial, tr("Primary Color"), tr("HSV Color"));
        // The callbacks may outlive the picker, which the dialog owns; once it is gone, submitting
        // does nothing.
        QPointer<ColorPicker> guard(picker);
        auto submit = [guard, close] {
            if (guard) close(guard->color().toRgb());
        };
        CustomAlertDialog::Options o;
        o.content = picker;
        auto* cancel = new QPushButton(tr("Cancel"));
        cancel->setObjectName("colorPickerCancel");
        cancel->setFlat(true);
        QObject::connect(cancel, &QPushButton::clicked, [close] { close(std::nullopt); });
        auto* ok = new QPushButton(tr("OK"));
        ok->setObjectName("colorPickerOk");
        ok->setFlat(true);
        QObject::connect(ok, &QPushButton::clicked, submit);
        o.actions = {cancel, ok};
        o.onSubmit = submit;
        // CustomAlertDialog ignores Esc when it has no onCancel, so this is what makes Esc close
        // the picker.
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("colorPickerDialog");
        return dialog;
    };
    co_return co_await dialogs.show<QColor>(std::move(builder));
}

}  // namespace app::common
