#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/zuns/zuns.h"
#include "ui_engine/observable.h"

class QWidget;

namespace app {
class EngineContext;
class OverlayDialogManager;
}  // namespace app

// How long a new trust lasts, and the dialog that lists, renews and removes
// the devices that passed two-factor authentication.
namespace app::dialog {

using RecordId = std::vector<std::uint8_t>;
// Milliseconds since the Unix epoch (the system clock unless a test gives one).
using WallClockMs = std::function<std::int64_t()>;
std::int64_t systemNowMs();

// The management dialog's lists; they live as long as the dialog.
struct TrustedDevicesState {
    ui_engine::Observable<std::vector<TrustedDevice>> devices;
    ui_engine::Observable<std::vector<RecordId>> selection;
    ui_engine::Observable<bool> selectAll{false};
    WallClockMs nowMs = systemNowMs;

    // Checking a row moves its id to the end (never held twice); unchecking drops it.
    void setSelected(const RecordId& id, bool selected);
    // The header box: every device's id, or none.
    void setAllSelected(bool selected);
    // selectAll := a non-empty selection as long as the device list.
    void setSelectAll();
};

// The keys of the duration chooser and what a stored value shows as.
inline const std::vector<std::string> kTrustDurationKeys = {"1", "7", "30", "90", "0"};
std::string shownTrustDuration(const std::string& stored);

// The label "Trust duration (days)" (with showLabel) and the chooser;
// disabled unless enabled and the option is not fixed.
QWidget* trustedDeviceExpiration(EngineContext& context, bool enabled, std::function<void()> onChanged,
                                 bool showLabel = true);
QCoro::Task<> manageTrustedDeviceDialog(OverlayDialogManager& dialogManager, WallClockMs nowMs = systemNowMs);
QWidget* trustedDevicesTable(EngineContext& context, std::shared_ptr<TrustedDevicesState> state);
QCoro::Task<> renewTrustedDevice(EngineContext& context, TrustedDevice device, std::shared_ptr<TrustedDevicesState> state);
void confrimDeleteTrustedDevicesDialog(OverlayDialogManager& dialogManager, std::shared_ptr<TrustedDevicesState> state);

}  // namespace app::dialog
