#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/dialog_manager.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/peer_model.h"
#include "models/peer_tab_model.h"
#include "models/chat_model.h"
#include "models/cm_file_model.h"
#include "models/server_model.h"
#include "models/session_core.h"
#include "models/user_model.h"

namespace app {

class EngineContext;
struct SessionServices;
class SessionDialogs;
class FfiModel;
class ImageModel;
class CursorModel;
class CanvasModel;
class QualityMonitorModel;
class RecordingModel;
class ElevationModel;
class TextureModel;
class InputModel;
class ShortcutModel;
class FileModel;
class FileCore;

// The session kinds; the index is what the core counts sessions by.
enum class ConnType { defaultConn, fileTransfer, portForward, rdp, viewCamera, terminal };

// One terminal of a terminal session (models/terminal_model.h).
class TerminalModel;

// The arguments of FFI::start beyond the peer ID.
struct SessionStart {
    bool forceRelay = false;
    bool isSharedPassword = false;
    std::string loginMethod;
    std::string password;
    std::optional<std::string> connToken;
    std::optional<int> display;
    std::optional<std::vector<int>> displays;
    bool isFileTransfer = false;
    bool isPortForward = false;
    bool isRdp = false;
    bool isTerminal = false;
    bool isViewCamera = false;
    std::string switchUuid;
    std::optional<int> tabWindowId;
};

// One session object. Built without a session id it is the window's
// process-wide session object, which carries the window's shared models;
// a session's object (FFI::create) owns one of each session model, which
// refer back to it weakly.
class FFI : public std::enable_shared_from_this<FFI> {
public:
    FFI(EngineContext& context, std::optional<std::string> sessionId = std::nullopt);
    static std::shared_ptr<FFI> create(std::shared_ptr<SessionServices> services,
                                       std::optional<std::string> sessionId = std::nullopt);
    ~FFI();
    FFI(const FFI&) = delete;
    FFI& operator=(const FFI&) = delete;

    const std::string& sessionId() const { return session_id_; }
    bool isProcessWide() const { return process_wide_; }
    std::string id;  // the peer ID
    ConnType connType = ConnType::defaultConn;
    bool closed = false;
    // Started for a session that another window had (a moved tab or one of its displays).
    bool takenOver = false;
    // The session's dialog host (the window's, on the process-wide object).
    std::unique_ptr<OverlayDialogManager> dialogManager;

    // Every session object has both; a session's are built only where its
    // window offers the controlled-side services (tests of other models go
    // without). A session's server model stops polling when it closes.
    std::unique_ptr<ServerModel> serverModel;
    std::unique_ptr<ChatModel> chatModel;
    std::unique_ptr<CmFileModel> cmFileModel;

    // Present on the process-wide object only.
    std::unique_ptr<PeerTabModel> peerTabModel;
    // What the window's fallback passes on that the controlled side does not take.
    std::function<QCoro::Task<>(nlohmann::json event)> unclaimedEvent;
    // The account and the shared peer lists.
    std::unique_ptr<UserModel> userModel;
    std::unique_ptr<AbModel> abModel;
    std::unique_ptr<GroupModel> groupModel;
    std::unique_ptr<Peers> recentPeersModel;
    std::unique_ptr<Peers> favoritePeersModel;
    std::unique_ptr<Peers> lanPeersModel;

    // Present on a session's object only, in the order they are built.
    std::unique_ptr<ImageModel> imageModel;
    std::unique_ptr<FfiModel> ffiModel;
    std::unique_ptr<CursorModel> cursorModel;
    std::unique_ptr<CanvasModel> canvasModel;
    // The file-transfer state; built where the window's registry offers the
    // file calls of the core. Shared: its question queue holds it weakly.
    std::shared_ptr<FileModel> fileModel;
    std::unique_ptr<QualityMonitorModel> qualityMonitorModel;
    std::unique_ptr<RecordingModel> recordingModel;
    std::unique_ptr<InputModel> inputModel;
    std::unique_ptr<ElevationModel> elevationModel;
    std::unique_ptr<TextureModel> textureModel;
    std::unique_ptr<ShortcutModel> shortcutModel;
    // Disposed on close in the order the terminals registered.
    nlohmann::ordered_map<int, std::shared_ptr<TerminalModel>> terminalModels;

    SessionServices& services() { return *services_; }
    bool hasServices() const { return services_ != nullptr; }
    // What the session model shows on the session's dialog host.
    SessionDialogs& sessionDialogs();

    // Registers and starts the session; returns once the stream is read.
    void start(const std::string& peerId, SessionStart args = {});
    QCoro::Task<> close(bool closeSession = true);
    void login(std::string osUsername, std::string osPassword, std::string sessionId, std::string password, bool remember);
    void send2FA(std::string sessionId, std::string code, bool trustThisDevice);

    // Answers false on this system: no method reaches the host this way.
    bool invokeMethod(const std::string& method);

    void registerTerminalModel(int terminalId, std::shared_ptr<TerminalModel> model);
    void unregisterTerminalModel(int terminalId);
    void routeTerminalResponse(const nlohmann::json& evt);

    // First-frame handling, for every frame and texture item.
    QCoro::Task<> onEvent2UIRgba();
    void applyPendingMonitorRestore();
    // Schedules the restore after a live "peer_info".
    void schedulePendingMonitorRestore(int reportedDisplay);
    bool gpuTextureSupported() const { return gpu_texture_; }

private:
    FFI(std::shared_ptr<SessionServices> services, std::string sessionId);
    void buildModels();
    void buildControlledSide(std::shared_ptr<CmServices> cm);
    void buildFileModel(FileCore& core);
    void handleItem(EventToUI&& item);
    QCoro::Task<> handleEventText(std::string text);
    QCoro::Task<> handleFrame(int display);
    QCoro::Task<> handOver(int tabWindowId, bool close);
    void log(const std::string& line) const;

    EngineContext* context_ = nullptr;
    std::shared_ptr<SessionServices> services_;
    std::unique_ptr<SessionDialogs> dialogs_;
    std::string session_id_;
    bool process_wide_ = false;
    bool gpu_texture_ = false;
    // Each start reads a new stream; items of an older one are dropped.
    unsigned stream_generation_ = 0;
};

class PeerInfo;
namespace common {
// Asks a full frame of every shown display (all of them for -1).
QCoro::Task<> sessionRefreshVideo(SessionCore& core, std::string sessionId, const PeerInfo& pi);
// Switches the tab to one display (or all for -1); with recordSelection the
// display becomes the tab's own choice and a pending restore is dropped;
// leaving all displays for one drops the image of the old layout first.
void openMonitorInTheSameTab(int display, FFI& ffi, bool recordSelection = true, bool updateCursorPos = true);
}  // namespace common

// A fresh random version-4 UUID in its canonical lower-case text form.
std::string newUuidV4();

}  // namespace app
