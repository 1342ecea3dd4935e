#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "ui_engine/scheduler.h"

namespace app {

class CmCore;

// The audio input device of the machine or of voice calls. A device equal to
// the default ("System Sound" where loopback capture exists) is stored as
// the empty text.
//
// As a control it asks for the devices each time it is built and shows what
// its builder makes of (devices, current, setter); nothing before the answer
// or when there is no device. The setter stores the choice and builds again.
class AudioInput final : public QWidget {
public:
    struct DevicesInfo {
        std::vector<std::string> devices;
        std::string current;
    };
    using Translate = std::function<std::string(const std::string&)>;
    using Setter = std::function<void(const std::string& device)>;
    using Builder = std::function<QWidget*(const std::vector<std::string>& devices, const std::string& current,
                                           Setter setDevice, QWidget* parent)>;

    AudioInput(CmCore& core, Translate tr, Builder builder, bool isCm, bool isVoiceCall, QWidget* parent = nullptr);
    // Asks for the devices again and replaces what is shown.
    void rebuild();
    // What the builder made, null while nothing is shown.
    QWidget* content() const { return content_; }

    static std::string getDefault(CmCore& core, const Translate& tr);
    static QCoro::Task<std::string> getAudioInput(CmCore& core, bool isCm, bool isVoiceCall);
    static QCoro::Task<std::string> getValue(CmCore& core, Translate tr, bool isCm, bool isVoiceCall);
    static QCoro::Task<DevicesInfo> getDevicesInfo(CmCore& core, Translate tr, bool isCm, bool isVoiceCall);
    static QCoro::Task<> setDevice(CmCore& core, Translate tr, std::string device, bool isCm, bool isVoiceCall);

private:
    QCoro::Task<> build(std::uint64_t generation);
    CmCore& core_;
    Translate tr_;
    Builder builder_;
    bool isCm_;
    bool isVoiceCall_;
    QWidget* content_ = nullptr;
    std::uint64_t generation_ = 0;
};

// The edge-scroll thickness, 20 to 150 px in 1 px steps; the thumb shows the
// value with "px". Without a change callback it is disabled.
class EdgeThicknessControl final : public QSlider {
public:
    EdgeThicknessControl(double value, std::function<void(double)> onChanged, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The settings pages' count-down button: a press runs the action and counts
// "5 s" down to "0 s" while disabled; it is usable again six seconds after.
class SettingsCountDownButton final : public QPushButton {
public:
    SettingsCountDownButton(ui_engine::Scheduler& scheduler, std::string label, std::function<void()> action,
                            int seconds = 5, QWidget* parent = nullptr);
    ~SettingsCountDownButton() override;
    bool counting() const { return counting_; }

private:
    void press();
    void tick();
    void refresh();
    ui_engine::Scheduler& scheduler_;
    std::string label_;
    std::function<void()> action_;
    int seconds_;
    int countdownSeconds_;
    bool counting_ = false;
    ui_engine::TimerId timer_ = 0;
};

}  // namespace app
