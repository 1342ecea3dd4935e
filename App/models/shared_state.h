#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui_engine/instance_registry.h"
#include "ui_engine/observable.h"

namespace app {

// The observable values that a remote-desktop or view-camera page and its
// toolbar share for one peer, registered in the window's instance registry
// under a prefix and the peer ID.
namespace shared_state {

std::string privacyModeTag(const std::string& peerId);
std::string blockInputTag(const std::string& peerId);
std::string currentDisplayTag(const std::string& peerId);
std::string keyboardEnabledTag(const std::string& peerId);
std::string showRemoteCursorTag(const std::string& peerId);
std::string showRemoteCursorLockTag(const std::string& peerId);
std::string remoteCursorMovedTag(const std::string& peerId);
std::string fingerprintTag(const std::string& peerId);
// The peer option "zoom-cursor" as an observable boolean.
std::string zoomCursorTag(const std::string& peerId);
std::string unreadChatCountTag(const std::string& peerId);

using TextState = ui_engine::Observable<std::string>;
using BoolState = ui_engine::Observable<bool>;
using IntState = ui_engine::Observable<int>;

std::shared_ptr<TextState> privacyMode(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<BoolState> blockInput(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<IntState> currentDisplay(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<BoolState> keyboardEnabled(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<BoolState> showRemoteCursor(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<BoolState> showRemoteCursorLock(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<BoolState> remoteCursorMoved(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<TextState> fingerprint(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<BoolState> zoomCursor(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<IntState> unreadChatCount(const ui_engine::InstanceRegistry& registry, const std::string& peerId);

}  // namespace shared_state

// A per-peer observable flag in the window's registry; its one use is the
// peer's zoom-cursor option, under "peer_{zoom-cursor}_" and the peer ID.
struct PeerBoolOption {
    static std::string tag(const std::string& peerId);
    // Sets the registered flag, or registers one, to initialValue().
    static void init(ui_engine::InstanceRegistry& registry, const std::string& peerId, const std::function<bool()>& initialValue);
    // The registered flag; null when there is none (the holders' "find" fails there).
    static std::shared_ptr<shared_state::BoolState> find(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
    // "delete" of the holders: nothing when none is registered.
    static void remove(ui_engine::InstanceRegistry& registry, const std::string& peerId);
};

// How a peer's session is connected, for its tab's icon and tooltip;
// registered under "connection_type_" and the peer ID.
class ConnectionType {
public:
    static constexpr const char* kInvalid = "InvalidValueStr";
    ui_engine::Observable<std::string> secure{kInvalid};
    ui_engine::Observable<std::string> direct{kInvalid};
    ui_engine::Observable<std::string> streamType{kInvalid};

    void setSecure(bool v) { secure.set(v ? "secure" : "insecure"); }
    void setDirect(bool v) { direct.set(v ? "" : "_relay"); }
    void setStreamType(std::string v) { streamType.set(std::move(v)); }
    bool isValid() const { return secure.get() != kInvalid && direct.get() != kInvalid && streamType.get() != kInvalid; }
};

namespace connection_type_state {
std::string tag(const std::string& peerId);
// Keeps a registered holder and its values.
void init(ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<ConnectionType> find(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
// Nothing when none is registered.
void remove(ui_engine::InstanceRegistry& registry, const std::string& peerId);
}  // namespace connection_type_state

// The number of session tabs of the window, under "remote_count_" (no peer).
struct RemoteCountState {
    static std::string tag() { return "remote_count_"; }
    // Sets the counter to 1, registering it when it does not exist yet.
    static void init(ui_engine::InstanceRegistry& registry);
    // The counter; null when none is registered.
    static std::shared_ptr<shared_state::IntState> find(const ui_engine::InstanceRegistry& registry);
    // The counter's value, 0 without one.
    static int get(const ui_engine::InstanceRegistry& registry);
    // Registers the counter when needed and sets it.
    static void set(ui_engine::InstanceRegistry& registry, int count);
};

// Registers the ten values of a peer, or resets the ones already registered
// (the privacy-mode text is left as it is).
void initSharedStates(ui_engine::InstanceRegistry& registry, const std::string& peerId);
// Drops the ten registrations of a peer.
void removeSharedStates(ui_engine::InstanceRegistry& registry, const std::string& peerId);

}  // namespace app
