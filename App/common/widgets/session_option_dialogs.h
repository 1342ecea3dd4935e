#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace app {
class FFI;
class SessionDialogCore;
class OverlayDialogManager;
class PeerInfo;
}  // namespace app

// The option dialogs of one session that the toolbar and the tab menu open:
// custom image quality and frame rate, trackpad speed, restart of the remote
// device, switching sides and the peer's OS password.
namespace app::dialog {

// Which parts the custom quality box shows: no frame-rate row on the public
// server through a relay or for peers before 1.2.0; no wider range on the
// public server through a relay or for peers before 1.2.2.
struct CustomQualityRules {
    bool hideFps = false;
    bool hideMoreQuality = false;
};
CustomQualityRules customQualityRules(bool usingPublic, std::optional<bool> isDirect, const std::string& peerVersion);
// The initial values from what the core stores: out of range or unreadable gives 50 and 30.
int initialCustomQuality(const std::optional<std::vector<int>>& stored, bool hideMoreQuality);
int initialCustomFps(const std::optional<std::string>& stored);

// What the custom quality box writes: its first call writes both values
// (the initial ones where none is given; the frame rate only when its row is
// shown), later calls only what changed.
class CustomValuesWriter {
public:
    CustomValuesWriter(SessionDialogCore& core, std::string sessionId, int initQuality, int initFps, bool hideFps)
        : core_(core), session_id_(std::move(sessionId)), init_quality_(initQuality), init_fps_(initFps), hide_fps_(hideFps) {}
    QCoro::Task<> write(std::optional<double> quality, std::optional<double> fps);

private:
    SessionDialogCore& core_;
    std::string session_id_;
    int init_quality_;
    int init_fps_;
    bool hide_fps_;
    bool quality_set_ = false;
    bool fps_set_ = false;
};

QCoro::Task<> customImageQualityDialog(std::string sessionId, std::string peerId, std::shared_ptr<FFI> session);
void trackpadSpeedDialog(const std::string& sessionId, std::shared_ptr<FFI> session);
// The speed of a typed text when it is an integer of 10..1000.
std::optional<int> validateTrackpadSpeed(const std::string& text);
QCoro::Task<> showRestartRemoteDevice(const PeerInfo& pi, std::string peerId, std::string sessionId, OverlayDialogManager& manager);
void showConfirmSwitchSidesDialog(const std::string& sessionId, const std::string& peerId, OverlayDialogManager& manager);
QCoro::Task<> showSetOSPassword(std::string sessionId, bool login, OverlayDialogManager& manager,
                                std::optional<std::string> osPassword = std::nullopt, std::function<void()> afterClose = {});

}  // namespace app::dialog
