#pragma once

// What the session calls of the stand-in core share. They are grouped by what
// the simulated peer does with them: the session's life and its road in
// (session_handlers.cpp), the input it applies (session_input.cpp), its
// displays and picture (session_displays.cpp), the session's options
// (session_options.cpp), and control actions, chat, voice, terminals and
// tunnels (session_actions.cpp). Every group registers its calls from
// register_session_handlers; `wake_frames` lets the frame source go on.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "native_core/native_core.h"
#include "native_core/store.h"

namespace native_core {

using json = nlohmann::json;

// The session a call names by its argument `arg` (nullptr: none).
inline auto session_finder(NativeCore::Store& st) {
    return [&st](CallContext& c, size_t arg = 0) -> SessionState* { return find_session(st, c.args.str(arg)); };
}

inline const PeerProfile* profile_of(NativeCore::Store& st, const std::string& peer) {
    auto it = st.peer_profiles.find(peer);
    return it == st.peer_profiles.end() ? nullptr : &it->second;
}

inline bool valid_displays(const SessionState& s, const std::vector<int32_t>& list) {
    return std::all_of(list.begin(), list.end(), [&](int32_t d) { return d >= 0 && static_cast<size_t>(d) < s.displays.size(); });
}

// Holds App's texture `next` of a display (a sink or a GPU output) in `slot`
// in place of the one held there: the new one is retained, the old one let
// go. False when `next` is the one already held.
template <class Texture>
bool hold_texture(Texture*& slot, std::type_identity_t<Texture>* next) {
    if (next == slot) return false;
    if (next != nullptr) next->retain(next);
    if (slot != nullptr) slot->release(slot);
    slot = next;
    return true;
}

// The picture (session_displays.cpp): the next frame of a display, the peer
// information event with its displays, and the two cursor images.
void paint_frame(DisplayState& d, int display_index);
std::string peer_info_json(const SessionState& s, const NativeCore::Store::PeerFacts& facts, const PeerProfile* profile);
CoreValue cursor_bytes(bool external, const std::string& id = "1");

void register_session_input_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h, std::function<void()> wake_frames);
void register_session_display_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h, std::function<void()> wake_frames);
void register_session_option_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h);
void register_session_action_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h);

}  // namespace native_core
