#include "models/quality_monitor.h"

#include <QGridLayout>
#include <QLabel>

#include "common/plain_text.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/session_services.h"

namespace app {

void QualityMonitorModel::updateQualityStatus(const nlohmann::json& evt) {
    // A field that is present but not text ends the update, unnotified.
    auto take = [&evt](const char* key, std::optional<std::string>& out) {
        auto it = evt.find(key);
        if (it == evt.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        if (!it->get<std::string>().empty()) out = it->get<std::string>();
        return true;
    };
    if (!take("speed", data.speed)) return;
    if (auto it = evt.find("fps"); it != evt.end() && !it->is_null()) {
        if (!it->is_string()) return;
        const std::string text = it->get<std::string>();
        if (!text.empty()) {
            auto m = nlohmann::json::parse(text, nullptr, false);
            if (!m.is_object()) return;
            auto ffi = parent_.lock();
            auto valueText = [](const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
            if (!ffi) {
                data.fps.reset();
            } else if (const int c = ffi->ffiModel->pi->currentDisplay; c != -1) {
                if (auto v = m.find(std::to_string(c)); v != m.end()) data.fps = valueText(*v);
            } else if (!m.empty()) {
                std::string joined;
                const auto n = ffi->ffiModel->pi->displays.size();
                for (std::size_t i = 0; i < n; ++i) {
                    auto v = m.find(std::to_string(i));
                    joined += (i ? " " : "") + (v == m.end() ? std::string("0") : valueText(*v));
                }
                data.fps = joined;
            }
        }
    }
    if (!take("delay", data.delay) || !take("target_bitrate", data.targetBitrate) || !take("codec_format", data.codecFormat) ||
        !take("chroma", data.chroma)) {
        return;
    }
    listeners.notify();
}

QCoro::Task<> QualityMonitorModel::checkShowQualityMonitor(std::string sessionId) {
    auto ffi = parent_.lock();
    if (!ffi) co_return;
    auto answer = co_await ffi->services().core.sessionGetToggleOption(sessionId, "show-quality-monitor");
    const bool v = answer && *answer && **answer;
    if (v == show) co_return;
    show = v;
    listeners.notify();
}

std::string QualityMonitorModel::delayText() const {
    if (!data.delay) return "-ms";
    const std::string fps = data.fps.value_or("");
    if (fps.find_first_not_of(" 0") == std::string::npos) return "0ms";
    return *data.delay + "ms";
}

namespace {
const char* kLabels[] = {"Speed", "FPS", "Delay", "Target Bitrate", "Codec", "Chroma"};
}

QualityMonitor::QualityMonitor(QualityMonitorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("qualityMonitor");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#qualityMonitor { background: rgba(33, 33, 33, 150); }");
    setMaximumWidth(200);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    for (int row = 0; row < 6; ++row) {
        auto* label = common::plainLabel(kLabels[row], this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setStyleSheet("color: rgb(210, 210, 210); font-size: 12px;");
        auto* value = common::plainLabel(this);
        value->setObjectName(QString("quality_%1").arg(row));
        value->setStyleSheet(row == 2 ? "color: #00ff00; font-size: 12px;" : "color: white; font-size: 12px;");
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 2);
    }
    grid->setColumnStretch(0, 8);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 8);
    listener_ = model_.listeners.add([this] { refresh(); });
    refresh();
}

QualityMonitor::~QualityMonitor() { model_.listeners.remove(listener_); }

void QualityMonitor::refresh() {
    setVisible(model_.show);
    const auto& d = model_.data;
    const std::string values[6] = {d.speed.value_or("-"), d.fps.value_or("-"), model_.delayText(),
                                   d.targetBitrate.value_or("-") + "kb", d.codecFormat.value_or("-"), d.chroma.value_or("-")};
    for (int row = 0; row < 6; ++row) {
        if (auto* label = findChild<QLabel*>(QString("quality_%1").arg(row))) label->setText(QString::fromStdString(values[row]));
    }
}

}  // namespace app
