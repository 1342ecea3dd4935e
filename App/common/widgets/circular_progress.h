#pragma once

#include <QWidget>

#include "ui_engine/scheduler.h"

namespace app {

// A spinning arc for waits of unknown length; it turns on the engine's
// scheduler, so tests in virtual time see it stand still.
class CircularProgress final : public QWidget {
public:
    CircularProgress(ui_engine::Scheduler& scheduler, QWidget* parent = nullptr);
    ~CircularProgress() override;
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui_engine::Scheduler& scheduler_;
    ui_engine::TimerId timer_ = 0;
    int angle_ = 0;
};

}  // namespace app
