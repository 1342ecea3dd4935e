#include "common/widgets/setting_widgets.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <QToolButton>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"

namespace app {
namespace {

// Grey clipboard glyphs: a board with a sheet (paste) and two sheets (copy).
QIcon clipboardIcon(bool paste) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (paste) {
        p.drawRoundedRect(QRectF(8, 7, 24, 29), 3, 3);
        p.drawRoundedRect(QRectF(14, 4, 12, 7), 2, 2);
        p.drawLine(QPointF(14, 20), QPointF(26, 20));
        p.drawLine(QPointF(14, 27), QPointF(23, 27));
    } else {
        p.drawRoundedRect(QRectF(6, 5, 20, 24), 3, 3);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(14, 12, 20, 24), 3, 3);
    }
    return QIcon(pixmap);
}

QToolButton* iconButton(const QIcon& icon, const QString& tip, const char* name) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(common::plainToolTip(tip));
    return b;
}

std::string fieldText(const QPointer<QLineEdit>& field) {
    return field ? field->text().trimmed().toStdString() : std::string();
}

}  // namespace

ServerConfigImportExportWidgets::ServerConfigImportExportWidgets(EngineContext& context, ServerFieldControllers controllers,
                                                                 ServerErrorTexts errors, QWidget* parent)
    : QWidget(parent), context_(context), controllers_(std::move(controllers)), errors_(std::move(errors)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    import_ = iconButton(clipboardIcon(true), QString::fromStdString(common::translate(context, "Import server config")),
                         "importServerConfig");
    export_ = iconButton(clipboardIcon(false), QString::fromStdString(common::translate(context, "Export Server Config")),
                         "exportServerConfig");
    row->addWidget(import_);
    row->addWidget(export_);
    connect(import_, &QToolButton::clicked, this, [this] { importFromClipboard(); });
    connect(export_, &QToolButton::clicked, this, [this] { exportToClipboard(); });
}

void ServerConfigImportExportWidgets::importFromClipboard() {
    std::string text = context_.facilities().clipboard.text();
    common::importConfig(context_, &controllers_, &errors_,
                         text.empty() ? std::nullopt : std::optional<std::string>(text));
}

void ServerConfigImportExportWidgets::exportToClipboard() {
    ServerConfig config(fieldText(controllers_[0]), fieldText(controllers_[1]), fieldText(controllers_[2]),
                        fieldText(controllers_[3]));
    std::string text = config.encode();
    context_.log("ServerConfig export: " + text);
    context_.facilities().clipboard.set_text(text);
    common::showToast(context_, common::translate(context_, "Export server configuration successfully"));
}

}  // namespace app

// ---- the trackpad speed and the custom image quality controls

namespace app {

namespace {

std::optional<int> parseInteger(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

TrackpadSpeedWidget::TrackpadSpeedWidget(EngineContext& context, std::shared_ptr<SimpleWrapper<int>> value,
                                         std::function<void(int)> onDebouncer,
                                         std::function<void(const std::string&)> onTextChanged,
                                         std::function<void(const std::string&)> onSubmit, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), on_text_changed_(std::move(onTextChanged)), on_submit_(std::move(onSubmit)),
      on_debouncer_(std::move(onDebouncer)) {
    setObjectName("trackpadSpeedWidget");
    debouncer_ = std::make_unique<Debouncer<int>>(context.scheduler(), std::chrono::seconds(1), value_->value, [this](int v) {
        if (on_debouncer_) on_debouncer_(v);
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("trackpadSpeedSlider");
    slider_->setRange(kMin / 10, kMax / 10);
    slider_->setMinimumWidth(200);
    row->addWidget(slider_, 1);
    field_ = new QLineEdit(this);
    field_->setObjectName("trackpadSpeedField");
    field_->setFixedWidth(56);
    row->addWidget(field_);
    row->addWidget(common::plainLabel("%", this));
    refresh();
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int step) {
        if (!updating_) updateValue(step * 10);
    });
    QObject::connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (on_text_changed_) on_text_changed_(text.toStdString());
        auto n = parseInteger(text);
        if (n && *n >= kMin && *n <= kMax) {
            value_->value = *n;
            updating_ = true;
            slider_->setValue(*n / 10);
            updating_ = false;
        }
    });
    QObject::connect(field_, &QLineEdit::returnPressed, this, [this] {
        const std::string text = field_->text().toStdString();
        if (on_submit_) {
            on_submit_(text);
        } else if (!on_text_changed_) {
            if (auto n = parseInteger(field_->text())) updateValue(*n);
        }
    });
}

void TrackpadSpeedWidget::refresh() {
    updating_ = true;
    if (field_->text().isEmpty()) field_->setText(QString::number(value_->value));
    slider_->setValue(std::clamp(value_->value, kMin, kMax) / 10);
    updating_ = false;
}

void TrackpadSpeedWidget::updateValue(int n) {
    n = std::clamp(n, kMin, kMax);
    value_->value = n;
    updating_ = true;
    field_->setText(QString::number(n));
    slider_->setValue(n / 10);
    updating_ = false;
    if (on_debouncer_) debouncer_->set(n);
    if (on_text_changed_) on_text_changed_(field_->text().toStdString());
}

double clampCustomQuality(double quality, bool moreAllowed) {
    const double upper = moreAllowed ? 2000 : 100;
    return quality < 10 || quality > upper ? 50 : quality;
}

double clampCustomFps(double fps) { return fps < 5 || fps > 120 ? 30 : fps; }

QWidget* customImageQualityWidget(EngineContext& context, CustomImageQualityOptions options, QWidget* parent) {
    struct State {
        double quality;
        double fps;
        bool more;
        std::unique_ptr<Debouncer<double>> qualityDebouncer;
        std::unique_ptr<Debouncer<double>> fpsDebouncer;
    };
    auto* root = new QWidget(parent);
    root->setObjectName("customImageQualityWidget");
    auto state = std::make_shared<State>();
    state->quality = clampCustomQuality(options.initQuality, options.showMoreQuality);
    state->fps = clampCustomFps(options.initFps);
    state->more = state->quality > 100;
    auto setQuality = options.setQuality;
    auto setFps = options.setFps;
    state->qualityDebouncer = std::make_unique<Debouncer<double>>(context.scheduler(), std::chrono::seconds(1), state->quality,
                                                                  [setQuality](double v) {
                                                                      if (setQuality) setQuality(v);
                                                                  });
    state->fpsDebouncer = std::make_unique<Debouncer<double>>(context.scheduler(), std::chrono::seconds(1), state->fps,
                                                              [setFps](double v) {
                                                                  if (setFps) setFps(v);
                                                              });
    // The state lives as long as the control.
    auto* keeper = new QObject(root);
    QObject::connect(keeper, &QObject::destroyed, [state]() mutable { state.reset(); });
    std::weak_ptr<State> weak = state;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);

    auto* qualityRow = new QHBoxLayout;
    auto* qualitySlider = new QSlider(Qt::Horizontal);
    qualitySlider->setObjectName("qualitySlider");
    qualitySlider->setMinimumWidth(220);
    qualitySlider->setEnabled(static_cast<bool>(setQuality));
    auto* qualityValue = common::plainLabel();
    qualityValue->setObjectName("qualityValue");
    qualityValue->setMinimumWidth(52);
    auto* qualityLabel = common::plainLabel(QString::fromStdString(common::translate(context, "Bitrate")));
    qualityRow->addWidget(qualitySlider, 1);
    qualityRow->addWidget(qualityValue);
    qualityRow->addWidget(qualityLabel);
    // Slider positions: steps of 5 from 10 up to 100, or of 10 up to 2000.
    auto applyRange = [qualitySlider, weak] {
        auto s = weak.lock();
        if (!s) return;
        QSignalBlocker block(qualitySlider);
        if (s->more) {
            qualitySlider->setRange(1, 200);
            qualitySlider->setValue(static_cast<int>(std::lround(s->quality / 10.0)));
        } else {
            qualitySlider->setRange(2, 20);
            qualitySlider->setValue(static_cast<int>(std::lround(s->quality / 5.0)));
        }
    };
    auto showQuality = [qualityValue, weak] {
        if (auto s = weak.lock()) qualityValue->setText(QString::number(std::lround(s->quality)) + "%");
    };
    applyRange();
    showQuality();
    QObject::connect(qualitySlider, &QSlider::valueChanged, qualitySlider, [weak, showQuality](int pos) {
        auto s = weak.lock();
        if (!s) return;
        s->quality = s->more ? pos * 10.0 : pos * 5.0;
        showQuality();
        s->qualityDebouncer->set(s->quality);
    });
    if (options.showMoreQuality) {
        auto* more = new QCheckBox(QString::fromStdString(common::translate(context, "More")));
        more->setObjectName("moreQualityCheck");
        more->setChecked(state->more);
        QObject::connect(more, &QCheckBox::toggled, more, [weak, applyRange, showQuality](bool on) {
            auto s = weak.lock();
            if (!s) return;
            s->more = on;
            if (!on && s->quality > 100) s->quality = 100;
            applyRange();
            showQuality();
            s->qualityDebouncer->set(s->quality);
        });
        qualityRow->addWidget(more);
    }
    column->addLayout(qualityRow);

    if (options.showFps) {
        auto* fpsRow = new QHBoxLayout;
        auto* fpsSlider = new QSlider(Qt::Horizontal);
        fpsSlider->setObjectName("fpsSlider");
        fpsSlider->setRange(1, 24);
        fpsSlider->setValue(static_cast<int>(std::lround(state->fps / 5.0)));
        fpsSlider->setEnabled(static_cast<bool>(setFps));
        auto* fpsValue = common::plainLabel(QString::number(std::lround(state->fps)));
        fpsValue->setObjectName("fpsValue");
        fpsValue->setMinimumWidth(52);
        fpsRow->addWidget(fpsSlider, 1);
        fpsRow->addWidget(fpsValue);
        fpsRow->addWidget(common::plainLabel(QString::fromStdString(common::translate(context, "FPS"))));
        QObject::connect(fpsSlider, &QSlider::valueChanged, fpsSlider, [weak, fpsValue](int pos) {
            auto s = weak.lock();
            if (!s) return;
            s->fps = pos * 5.0;
            fpsValue->setText(QString::number(std::lround(s->fps)));
            s->fpsDebouncer->set(s->fps);
        });
        column->addLayout(fpsRow);
    }
    return root;
}

}  // namespace app
