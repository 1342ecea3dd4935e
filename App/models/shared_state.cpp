#include "models/shared_state.h"

namespace app {
namespace shared_state {

std::string privacyModeTag(const std::string& peerId) { return "privacy_mode_" + peerId; }
std::string blockInputTag(const std::string& peerId) { return "block_input_" + peerId; }
std::string currentDisplayTag(const std::string& peerId) { return "current_display_" + peerId; }
std::string keyboardEnabledTag(const std::string& peerId) { return "keyboard_enabled_" + peerId; }
std::string showRemoteCursorTag(const std::string& peerId) { return "show_remote_cursor_" + peerId; }
std::string showRemoteCursorLockTag(const std::string& peerId) { return "show_remote_cursor_lock_" + peerId; }
std::string remoteCursorMovedTag(const std::string& peerId) { return "remote_cursor_moved_" + peerId; }
std::string fingerprintTag(const std::string& peerId) { return "fingerprint_" + peerId; }
std::string zoomCursorTag(const std::string& peerId) { return "peer_{zoom-cursor}_" + peerId; }
std::string unreadChatCountTag(const std::string& peerId) { return "unread_chat_count_" + peerId; }

#define KESTROVA_SHARED_STATE_GETTER(name, Type, tagFn)                                               \
    std::shared_ptr<Type> name(const ui_engine::InstanceRegistry& registry, const std::string& peerId) { \
        return registry.find<Type>(tagFn(peerId));                                                    \
    }
KESTROVA_SHARED_STATE_GETTER(privacyMode, TextState, privacyModeTag)
KESTROVA_SHARED_STATE_GETTER(blockInput, BoolState, blockInputTag)
KESTROVA_SHARED_STATE_GETTER(currentDisplay, IntState, currentDisplayTag)
KESTROVA_SHARED_STATE_GETTER(keyboardEnabled, BoolState, keyboardEnabledTag)
KESTROVA_SHARED_STATE_GETTER(showRemoteCursor, BoolState, showRemoteCursorTag)
KESTROVA_SHARED_STATE_GETTER(showRemoteCursorLock, BoolState, showRemoteCursorLockTag)
KESTROVA_SHARED_STATE_GETTER(remoteCursorMoved, BoolState, remoteCursorMovedTag)
KESTROVA_SHARED_STATE_GETTER(fingerprint, TextState, fingerprintTag)
KESTROVA_SHARED_STATE_GETTER(zoomCursor, BoolState, zoomCursorTag)
KESTROVA_SHARED_STATE_GETTER(unreadChatCount, IntState, unreadChatCountTag)
#undef KESTROVA_SHARED_STATE_GETTER

}  // namespace shared_state

namespace {

template <typename T>
void initState(ui_engine::InstanceRegistry& registry, const std::string& tag, T value, bool keepExisting = false) {
    using State = ui_engine::Observable<T>;
    if (auto existing = registry.find<State>(tag)) {
        if (!keepExisting) existing->set(std::move(value));
        return;
    }
    registry.put<State>(std::make_shared<State>(std::move(value)), tag);
}

// The initial value of the peer's "zoom-cursor" holder.
bool zoomCursorInitialValue() { return false; }

}  // namespace

std::string PeerBoolOption::tag(const std::string& peerId) { return shared_state::zoomCursorTag(peerId); }

void PeerBoolOption::init(ui_engine::InstanceRegistry& registry, const std::string& peerId, const std::function<bool()>& initialValue) {
    const bool value = initialValue ? initialValue() : false;
    if (auto existing = registry.find<shared_state::BoolState>(tag(peerId))) {
        existing->set(value);
        return;
    }
    registry.put<shared_state::BoolState>(std::make_shared<shared_state::BoolState>(value), tag(peerId));
}

std::shared_ptr<shared_state::BoolState> PeerBoolOption::find(const ui_engine::InstanceRegistry& registry, const std::string& peerId) {
    return registry.find<shared_state::BoolState>(tag(peerId));
}

void PeerBoolOption::remove(ui_engine::InstanceRegistry& registry, const std::string& peerId) {
    registry.remove<shared_state::BoolState>(tag(peerId));
}

namespace connection_type_state {
std::string tag(const std::string& peerId) { return "connection_type_" + peerId; }
void init(ui_engine::InstanceRegistry& registry, const std::string& peerId) {
    if (!registry.is_registered<ConnectionType>(tag(peerId))) registry.put(std::make_shared<ConnectionType>(), tag(peerId));
}
std::shared_ptr<ConnectionType> find(const ui_engine::InstanceRegistry& registry, const std::string& peerId) {
    return registry.find<ConnectionType>(tag(peerId));
}
void remove(ui_engine::InstanceRegistry& registry, const std::string& peerId) { registry.remove<ConnectionType>(tag(peerId)); }
}  // namespace connection_type_state

void RemoteCountState::init(ui_engine::InstanceRegistry& registry) { set(registry, 1); }

std::shared_ptr<shared_state::IntState> RemoteCountState::find(const ui_engine::InstanceRegistry& registry) {
    return registry.find<shared_state::IntState>(tag());
}

int RemoteCountState::get(const ui_engine::InstanceRegistry& registry) {
    auto counter = find(registry);
    return counter ? counter->get() : 0;
}

void RemoteCountState::set(ui_engine::InstanceRegistry& registry, int count) {
    if (auto counter = find(registry)) {
        counter->set(count);
        return;
    }
    registry.put(std::make_shared<shared_state::IntState>(count), tag());
}

void initSharedStates(ui_engine::InstanceRegistry& registry, const std::string& peerId) {
    using namespace shared_state;
    initState<std::string>(registry, privacyModeTag(peerId), "", /*keepExisting=*/true);
    initState(registry, blockInputTag(peerId), false);
    initState(registry, currentDisplayTag(peerId), 0);
    initState(registry, keyboardEnabledTag(peerId), true);
    initState(registry, showRemoteCursorTag(peerId), false);
    initState(registry, showRemoteCursorLockTag(peerId), false);
    initState(registry, remoteCursorMovedTag(peerId), false);
    initState<std::string>(registry, fingerprintTag(peerId), "");
    PeerBoolOption::init(registry, peerId, zoomCursorInitialValue);
    initState(registry, unreadChatCountTag(peerId), 0);
}

void removeSharedStates(ui_engine::InstanceRegistry& registry, const std::string& peerId) {
    using namespace shared_state;
    registry.remove<TextState>(privacyModeTag(peerId));
    registry.remove<BoolState>(blockInputTag(peerId));
    registry.remove<IntState>(currentDisplayTag(peerId));
    registry.remove<BoolState>(showRemoteCursorTag(peerId));
    registry.remove<BoolState>(showRemoteCursorLockTag(peerId));
    registry.remove<BoolState>(keyboardEnabledTag(peerId));
    registry.remove<BoolState>(remoteCursorMovedTag(peerId));
    registry.remove<TextState>(fingerprintTag(peerId));
    PeerBoolOption::remove(registry, peerId);
    registry.remove<IntState>(unreadChatCountTag(peerId));
}

}  // namespace app
