#include "ipc/connection_state.h"

namespace kestrova::ipc::connection_state {

State& state() {
    static State s;
    return s;
}

std::uint64_t video_conn_count() {
    auto& s = state();
    std::lock_guard guard(s.accepted_conns_lock);
    std::uint64_t count = 0;
    for (const auto& conn : s.accepted_conns) {
        count += conn.kind == 0 ? 1 : 0;
    }
    return count;
}

bool has_no_active_conns() {
    auto& s = state();
    std::vector<std::int32_t> ids;
    {
        std::lock_guard guard(s.accepted_conn_ids_lock);
        ids = s.accepted_conn_ids;
    }
    return ids.empty() && s.control_session_total.load(std::memory_order_acquire) == 0;
}

std::optional<bool> remote_modify_setting() {
    auto& s = state();
    std::lock_guard guard(s.permission_words_lock);
    bool any_enabled = false;
    for (std::uint64_t word : s.peer_permission_words) {
        const auto field = (word >> kRemoteModifyShift) & 0x3u;
        if (field == 1) {
            return false;
        }
        any_enabled = any_enabled || field == 2;
    }
    return any_enabled ? std::optional<bool>(true) : std::nullopt;
}

namespace testing {
void reset() {
    auto& s = state();
    s.last_click_stamp = 0;
    s.last_move_stamp = 0;
    {
        std::lock_guard guard(s.accepted_conns_lock);
        s.accepted_conns.clear();
    }
    {
        std::lock_guard guard(s.accepted_conn_ids_lock);
        s.accepted_conn_ids.clear();
    }
    {
        std::lock_guard guard(s.permission_words_lock);
        s.peer_permission_words.clear();
    }
    s.control_session_total = 0;
}
}  // namespace testing

}  // namespace kestrova::ipc::connection_state
