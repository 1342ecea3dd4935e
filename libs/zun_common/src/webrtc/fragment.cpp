#include "webrtc/fragment.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zun_common::webrtc {

using bytes_codec::IoErrorKind;

std::vector<std::uint8_t> Fragment::bytes() const {
    std::vector<std::uint8_t> out(payload.size() + 1);
    out[0] = header;
    if (!payload.empty()) {
        std::memcpy(out.data() + 1, payload.data(), payload.size());
    }
    return out;
}

Fragment FragmentWriter::next() {
    const auto take = std::min(rest_.size(), kFragmentPayload);
    const bool last = take == rest_.size();
    Fragment out{last ? FRAG_END : FRAG_MORE, rest_.first(take)};
    rest_ = rest_.subspan(take);
    done_ = last;
    return out;
}

std::size_t fragment_count(std::size_t length) {
    return length == 0 ? 1 : (length + kFragmentPayload - 1) / kFragmentPayload;
}

std::expected<std::optional<BytesMut>, IoError> Reassembler::push(std::span<const std::uint8_t> message) {
    const auto header = message[0];
    const auto payload = message.subspan(1);
    auto fail = [this](std::string text) {
        reset();
        return std::unexpected(IoError(IoErrorKind::InvalidData, "WebRTC " + std::move(text)));
    };
    if (header != FRAG_END && header != FRAG_MORE) {
        return fail("fragment header " + std::to_string(header) + " is neither FRAG_END nor FRAG_MORE");
    }
    if (header == FRAG_MORE && payload.empty()) {
        return fail("FRAG_MORE fragment carries no payload");
    }
    if (pending_.size() + payload.size() > max_frame_size_) {
        reset();
        return std::unexpected(
            IoError(IoErrorKind::InvalidData, "WebRTC reassembled message exceeded maximum frame size"));
    }
    if (header == FRAG_MORE) {
        if (pending_.empty() && size_hint_ > payload.size()) {
            pending_.reserve(std::min(size_hint_, max_frame_size_));
        }
        pending_.extend(payload);
        return std::optional<BytesMut>();
    }
    if (pending_.empty()) {
        BytesMut frame(payload.size());
        frame.extend(payload);
        return std::optional<BytesMut>(std::move(frame));
    }
    pending_.extend(payload);
    size_hint_ = pending_.size();
    BytesMut frame = std::move(pending_);
    pending_ = BytesMut();
    return std::optional<BytesMut>(std::move(frame));
}

void Reassembler::reset() { pending_ = BytesMut(); }

}  // namespace zun_common::webrtc
