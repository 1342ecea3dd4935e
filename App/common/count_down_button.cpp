#include "common/count_down_button.h"

#include "common/common.h"
#include "common/engine_context.h"

namespace app {

CountDownButton::CountDownButton(EngineContext& context, std::string label, std::function<void()> onPressed,
                                 int submitTimeout, bool pressAtZero, QWidget* parent)
    : DialogButton(Look::outlined, parent),
      context_(context),
      label_(std::move(label)),
      seconds_(std::max(0, submitTimeout)),
      press_at_zero_(pressAtZero) {
    setObjectName(QString::fromStdString("countDownButton:" + label_));
    connect(this, &QPushButton::clicked, this, [this] {
        if (on_pressed_) {
            auto action = on_pressed_;  // the action may replace itself
            action();
        }
    });
    setOnPressed(std::move(onPressed));
    updateLabel();
}

CountDownButton::~CountDownButton() { context_.scheduler().cancel(timer_); }

void CountDownButton::setOnPressed(std::function<void()> onPressed) {
    on_pressed_ = std::move(onPressed);
    setEnabled(static_cast<bool>(on_pressed_));
}

void CountDownButton::showEvent(QShowEvent* event) {
    DialogButton::showEvent(event);
    if (started_) return;
    started_ = true;
    timer_ = context_.scheduler().call_every(std::chrono::seconds(1), [this] { tick(); });
}

void CountDownButton::tick() {
    if (seconds_ > 0) {
        --seconds_;
        updateLabel();
        return;
    }
    context_.scheduler().cancel(timer_);
    timer_ = 0;
    if (press_at_zero_ && on_pressed_) {
        auto action = on_pressed_;
        action();
    }
}

void CountDownButton::updateLabel() {
    setText(QString::fromStdString(common::translate(context_, label_) + " (" + std::to_string(seconds_) + "s)"));
}

}  // namespace app
