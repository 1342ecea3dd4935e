#pragma once

// Process-wide connection state that the handler answers questions about.
// Nothing in the daemon fills the lists or the stamps; code that does must
// keep these forms.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrova::ipc::connection_state {

struct AcceptedConn {
    std::uint8_t kind = 0;  // 0: a video connection
};

// Remote-modify permission in bits 22-23: 0 not set, 1 disabled, 2 enabled.
inline constexpr unsigned kRemoteModifyShift = 22;

struct State {
    std::atomic<std::int64_t> last_click_stamp{0};
    std::atomic<std::int64_t> last_move_stamp{0};
    std::mutex accepted_conns_lock;
    std::vector<AcceptedConn> accepted_conns;
    std::mutex accepted_conn_ids_lock;
    std::vector<std::int32_t> accepted_conn_ids;
    std::mutex permission_words_lock;
    std::vector<std::uint64_t> peer_permission_words;
    std::atomic<std::size_t> control_session_total{0};
};

State& state();

std::uint64_t video_conn_count();
bool has_no_active_conns();
std::optional<bool> remote_modify_setting();

namespace testing {
void reset();
}

}  // namespace kestrova::ipc::connection_state
