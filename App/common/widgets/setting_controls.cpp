#include "common/widgets/setting_controls.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QPaintEvent>
#include <QStyleOptionSlider>

#include "models/cm_core.h"
#include "ui_engine/task_result.h"

namespace app {

std::string AudioInput::getDefault(CmCore& core, const Translate& tr) {
    return core.mainAudioSupportLoopback().value_or(false) ? tr("System Sound") : std::string();
}

QCoro::Task<std::string> AudioInput::getAudioInput(CmCore& core, bool isCm, bool isVoiceCall) {
    if (isVoiceCall) co_return (co_await core.getVoiceCallInputDevice(isCm)).value_or("");
    co_return (co_await core.mainGetOption("audio-input")).value_or("");
}

QCoro::Task<std::string> AudioInput::getValue(CmCore& core, Translate tr, bool isCm, bool isVoiceCall) {
    std::string v = co_await getAudioInput(core, isCm, isVoiceCall);
    if (v.empty()) v = getDefault(core, tr);
    co_return v;
}

QCoro::Task<AudioInput::DevicesInfo> AudioInput::getDevicesInfo(CmCore& core, Translate tr, bool isCm, bool isVoiceCall) {
    DevicesInfo info;
    info.devices = (co_await core.mainGetSoundInputs()).value_or(std::vector<std::string>{});
    if (core.mainAudioSupportLoopback().value_or(false)) info.devices.insert(info.devices.begin(), tr("System Sound"));
    info.current = co_await getValue(core, tr, isCm, isVoiceCall);
    co_return info;
}

QCoro::Task<> AudioInput::setDevice(CmCore& core, Translate tr, std::string device, bool isCm, bool isVoiceCall) {
    if (device == getDefault(core, tr)) device.clear();
    if (isVoiceCall) {
        (void)co_await core.setVoiceCallInputDevice(isCm, device);
    } else {
        (void)co_await core.mainSetOption("audio-input", device);
    }
}

AudioInput::AudioInput(CmCore& core, Translate tr, Builder builder, bool isCm, bool isVoiceCall, QWidget* parent)
    : QWidget(parent), core_(core), tr_(std::move(tr)), builder_(std::move(builder)), isCm_(isCm), isVoiceCall_(isVoiceCall) {
    setObjectName("audioInput");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void AudioInput::rebuild() { ui_engine::spawn(build(++generation_)); }

QCoro::Task<> AudioInput::build(std::uint64_t generation) {
    QPointer<AudioInput> self(this);
    CmCore& core = core_;
    DevicesInfo info = co_await getDevicesInfo(core, tr_, isCm_, isVoiceCall_);
    // Gone, or a later build asked again: that answer is the one to show.
    if (!self || generation != self->generation_) co_return;
    // The old content may be what asked for this build (its choice stored
    // and answered at once): it goes once its own signal has returned.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = nullptr;
    if (info.devices.empty() || !builder_) co_return;
    Setter setter = [self](const std::string& device) {
        if (!self) return;
        ui_engine::spawn([](QPointer<AudioInput> control, std::string d) -> QCoro::Task<> {
            co_await setDevice(control->core_, control->tr_, d, control->isCm_, control->isVoiceCall_);
            if (control) control->rebuild();
        }(self, device));
    };
    content_ = builder_(info.devices, info.current, std::move(setter), this);
    if (content_) layout()->addWidget(content_);
}

EdgeThicknessControl::EdgeThicknessControl(double value, std::function<void(double)> onChanged, QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setObjectName("edgeThickness");
    setRange(20, 150);
    setSingleStep(1);
    setValue(static_cast<int>(std::lround(value)));
    setMinimumHeight(28);
    setEnabled(static_cast<bool>(onChanged));
    setAccessibleName(QString::number(this->value()));
    if (onChanged) {
        connect(this, &QSlider::valueChanged, this, [this, onChanged](int v) {
            setAccessibleDescription(QString("%1px").arg(v));
            onChanged(v);
        });
    }
}

void EdgeThicknessControl::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    // The value sits in a rounded thumb of its own (52 x 24).
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    QRect thumb(0, 0, 52, 24);
    thumb.moveCenter(handle.center());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? palette().highlight() : palette().mid());
    p.drawRoundedRect(thumb, 4, 4);
    QFont f = font();
    f.setPointSize(12);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(thumb, Qt::AlignCenter, QString("%1px").arg(value()));
}

SettingsCountDownButton::SettingsCountDownButton(ui_engine::Scheduler& scheduler, std::string label,
                                                 std::function<void()> action, int seconds, QWidget* parent)
    : QPushButton(parent), scheduler_(scheduler), label_(std::move(label)), action_(std::move(action)), seconds_(seconds),
      countdownSeconds_(seconds) {
    connect(this, &QPushButton::clicked, this, [this] { press(); });
    refresh();
}

SettingsCountDownButton::~SettingsCountDownButton() {
    if (timer_) scheduler_.cancel(timer_);
}

void SettingsCountDownButton::press() {
    if (counting_) return;
    if (action_) action_();
    counting_ = true;
    countdownSeconds_ = seconds_;
    timer_ = scheduler_.call_every(std::chrono::seconds(1), [this] { tick(); });
    refresh();
}

void SettingsCountDownButton::tick() {
    if (countdownSeconds_ > 0) {
        --countdownSeconds_;
    } else {
        counting_ = false;
        scheduler_.cancel(timer_);
        timer_ = 0;
    }
    refresh();
}

void SettingsCountDownButton::refresh() {
    setText(counting_ ? QString("%1 s").arg(countdownSeconds_) : QString::fromStdString(label_));
    setEnabled(!counting_);
}

}  // namespace app
