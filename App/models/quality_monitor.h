#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QWidget>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "ui_engine/observable.h"

namespace app {

class FFI;
class SessionCore;

struct QualityMonitorData {
    std::optional<std::string> speed, fps, delay, targetBitrate, codecFormat, chroma;
};

class QualityMonitorModel {
public:
    explicit QualityMonitorModel(std::weak_ptr<FFI> parent) : parent_(std::move(parent)) {}
    bool show = false;
    QualityMonitorData data;
    ui_engine::Listeners listeners;

    void updateQualityStatus(const nlohmann::json& evt);
    QCoro::Task<> checkShowQualityMonitor(std::string sessionId);
    // The text of the "Delay" row.
    std::string delayText() const;

private:
    std::weak_ptr<FFI> parent_;
};

// The panel of the figures; takes no space while the monitor is off.
class QualityMonitor : public QWidget {
public:
    QualityMonitor(QualityMonitorModel& model, QWidget* parent);
    ~QualityMonitor() override;
    void refresh();

private:
    QualityMonitorModel& model_;
    ui_engine::ListenerId listener_;
};

}  // namespace app
