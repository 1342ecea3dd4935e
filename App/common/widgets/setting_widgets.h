#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "common/server_config.h"
#include "ui_engine/scheduler.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace app {

class EngineContext;

// The import and export buttons beside the title of the server settings
// dialog. Import hands the clipboard's text to importConfig, which fills the
// four fields and stores them; export puts the share text of the four
// trimmed fields on the clipboard. Nothing is validated on export.
class ServerConfigImportExportWidgets final : public QWidget {
public:
    ServerConfigImportExportWidgets(EngineContext& context, ServerFieldControllers controllers, ServerErrorTexts errors,
                                    QWidget* parent = nullptr);

    QToolButton* importButton() const { return import_; }
    QToolButton* exportButton() const { return export_; }
    void importFromClipboard();
    void exportToClipboard();

private:
    EngineContext& context_;
    ServerFieldControllers controllers_;
    ServerErrorTexts errors_;
    QToolButton* import_ = nullptr;
    QToolButton* export_ = nullptr;
};

// Hands the latest value to its action once `delay` has passed without a
// new one; a value equal to the last one given changes nothing.
template <typename T>
class Debouncer {
public:
    Debouncer(ui_engine::Scheduler& scheduler, std::chrono::milliseconds delay, T initial, std::function<void(T)> action)
        : scheduler_(scheduler), delay_(delay), value_(initial), action_(std::move(action)) {}
    ~Debouncer() { cancel(); }
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void set(T value) {
        if (value == value_) return;
        value_ = value;
        cancel();
        timer_ = scheduler_.call_after(delay_, [this] {
            timer_.reset();
            if (action_) action_(value_);
        });
    }
    const T& value() const { return value_; }

private:
    void cancel() {
        if (timer_) scheduler_.cancel(*std::exchange(timer_, std::nullopt));
    }
    ui_engine::Scheduler& scheduler_;
    std::chrono::milliseconds delay_;
    T value_;
    std::function<void(T)> action_;
    std::optional<ui_engine::TimerId> timer_;
};

// A value its owner and a control share; the owner reads the last one.
template <typename T>
struct SimpleWrapper {
    T value;
};

// The trackpad speed: a slider from 10 to 1000 % in steps of 10 and a
// number field. Slider moves are clamped and fed to onDebouncer (1 s after
// the last); typing hands the text to onTextChanged and takes an integer of
// 10..1000; Enter hands the text to onSubmit.
class TrackpadSpeedWidget final : public QWidget {
public:
    static constexpr int kMin = 10;
    static constexpr int kMax = 1000;
    TrackpadSpeedWidget(EngineContext& context, std::shared_ptr<SimpleWrapper<int>> value,
                        std::function<void(int)> onDebouncer = {}, std::function<void(const std::string&)> onTextChanged = {},
                        std::function<void(const std::string&)> onSubmit = {}, QWidget* parent = nullptr);

    QSlider* slider() const { return slider_; }
    QLineEdit* field() const { return field_; }
    // Clamps n, stores it, shows it and feeds the debouncer.
    void updateValue(int n);

private:
    void refresh();
    std::shared_ptr<SimpleWrapper<int>> value_;
    std::function<void(const std::string&)> on_text_changed_;
    std::function<void(const std::string&)> on_submit_;
    std::function<void(int)> on_debouncer_;
    std::unique_ptr<Debouncer<int>> debouncer_;
    QSlider* slider_ = nullptr;
    QLineEdit* field_ = nullptr;
    bool updating_ = false;
};

// The custom image quality control: a quality slider ("Bitrate", 10..100 in
// steps of 5, or 10..2000 in steps of 10 with "More" ticked) and, when
// showFps, a frame-rate slider ("FPS", 5..120 in steps of 5). Each setter is
// called 1 s after the last change of its slider; an absent setter disables
// its slider.
struct CustomImageQualityOptions {
    std::function<void(double)> setFps;
    std::function<void(double)> setQuality;
    bool showFps = true;
    bool showMoreQuality = true;
    double initFps = 30;
    double initQuality = 50;
};
QWidget* customImageQualityWidget(EngineContext& context, CustomImageQualityOptions options, QWidget* parent = nullptr);
// The initial values as the control takes them: out of range gives 50 and 30.
double clampCustomQuality(double quality, bool moreAllowed);
double clampCustomFps(double fps);

}  // namespace app
