#pragma once

#include <functional>
#include <string>

#include "common/dialog_button.h"

#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;

// The count-down button of the common message box: an outlined dialog button
// labelled "<label> (<n>s)" that counts down once a second from the time it
// is first shown. At zero it stops and, with pressAtZero, presses itself (when
// it has an action) on the tick after the label reached zero. Without an
// action it is disabled but keeps counting.
class CountDownButton final : public DialogButton {
public:
    CountDownButton(EngineContext& context, std::string label, std::function<void()> onPressed, int submitTimeout,
                    bool pressAtZero, QWidget* parent = nullptr);
    ~CountDownButton() override;

    int secondsLeft() const { return seconds_; }
    void setOnPressed(std::function<void()> onPressed);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tick();
    void updateLabel();

    EngineContext& context_;
    std::string label_;
    std::function<void()> on_pressed_;
    int seconds_;
    bool press_at_zero_;
    ui_engine::TimerId timer_ = 0;
    bool started_ = false;
};

}  // namespace app
