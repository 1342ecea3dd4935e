#pragma once

// The fragment format that carries frames of up to 2^30 - 1 bytes in data-
// channel messages: one header byte (0 last fragment, 1 more follow) and up to
// 60,000 payload bytes as written (65,535 accepted when read).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "bytes_codec/bytes.h"
#include "bytes_codec/io_error.h"

namespace zun_common::webrtc {

using bytes_codec::BytesMut;
using bytes_codec::IoError;

inline constexpr std::uint8_t FRAG_END = 0;
inline constexpr std::uint8_t FRAG_MORE = 1;
inline constexpr std::size_t kFragmentPayload = 60'000;
// One data-channel message is read into a window of this size; a longer
// message cannot be read.
inline constexpr std::size_t kReadWindow = 65'536;
inline constexpr std::size_t kMaxFrameSize = 1'073'741'823;

// One fragment: its header byte and a view of its payload in the frame.
struct Fragment {
    std::uint8_t header = FRAG_END;
    std::span<const std::uint8_t> payload;
    // The message as it travels: header, then payload.
    std::vector<std::uint8_t> bytes() const;
};

// Cuts one frame into fragments, front to back, without copying it.
class FragmentWriter {
public:
    explicit FragmentWriter(std::span<const std::uint8_t> frame) : rest_(frame) {}

    bool done() const { return done_; }
    Fragment next();

private:
    std::span<const std::uint8_t> rest_;
    bool done_ = false;
};

// The number of messages a frame of `length` bytes takes.
std::size_t fragment_count(std::size_t length);

// Gathers fragments into frames. Every error empties it.
class Reassembler {
public:
    explicit Reassembler(std::size_t max_frame_size = kMaxFrameSize) : max_frame_size_(max_frame_size) {}

    // One message (not empty): a whole frame, nothing while more fragments
    // are needed, or an error of kind invalid data.
    std::expected<std::optional<BytesMut>, IoError> push(std::span<const std::uint8_t> message);
    void reset();
    std::size_t pending() const { return pending_.size(); }

private:
    std::size_t max_frame_size_;
    BytesMut pending_;
    // The size of the last frame that took several fragments: the next such
    // frame gets that much room at once instead of growing step by step.
    std::size_t size_hint_ = 0;
};

}  // namespace zun_common::webrtc
