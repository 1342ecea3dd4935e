#include "bytes_codec/bytes_codec.h"

#include <algorithm>

namespace zun_common::bytes_codec {

std::expected<std::optional<std::size_t>, IoError> BytesCodec::next_frame_length(BytesMut& src) {
    if (raw_) {
        if (src.empty()) {
            return std::optional<std::size_t>();
        }
        return std::optional<std::size_t>(src.size());
    }
    if (!payload_length_) {
        if (src.empty()) {
            return std::optional<std::size_t>();
        }
        const std::uint8_t* bytes = src.data();
        const std::size_t header_length = static_cast<std::size_t>(bytes[0] & 3) + 1;
        if (src.size() < header_length) {
            return std::optional<std::size_t>();
        }
        std::uint32_t header = 0;
        for (std::size_t i = 0; i < header_length; ++i) {
            header |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
        }
        const std::size_t length = header >> 2;
        if (length > max_payload_) {
            return std::unexpected(IoError(IoErrorKind::InvalidData, "Too big packet"));
        }
        src.advance(header_length);
        const std::size_t missing = length > src.size() ? length - src.size() : 0;
        const std::size_t ahead = std::min(missing, kMaxReserveAhead);
        if (src.spare_capacity() < ahead) {
            src.reserve(ahead);
        }
        payload_length_ = length;
    }
    const std::size_t length = *payload_length_;
    if (src.size() < length) {
        return std::optional<std::size_t>();
    }
    payload_length_.reset();
    return std::optional<std::size_t>(length);
}

std::expected<std::optional<Bytes>, IoError> BytesCodec::decode(BytesMut& src) {
    auto length = next_frame_length(src);
    if (!length) {
        return std::unexpected(length.error());
    }
    if (!*length) {
        return std::optional<Bytes>();
    }
    return std::optional<Bytes>(src.split_to(**length));
}

std::expected<std::optional<BytesMut>, IoError> BytesCodec::decode_mut(BytesMut& src) {
    auto length = next_frame_length(src);
    if (!length) {
        return std::unexpected(length.error());
    }
    if (!*length) {
        return std::optional<BytesMut>();
    }
    return std::optional<BytesMut>(src.split_to_mut(**length));
}

std::size_t BytesCodec::encode_header(std::size_t length, std::uint8_t (&out)[4]) {
    std::size_t header_length = 0;
    if (length <= 0x3F) {
        header_length = 1;
    } else if (length <= 0x3FFF) {
        header_length = 2;
    } else if (length <= 0x3FFFFF) {
        header_length = 3;
    } else if (length <= kMaxFramePayload) {
        header_length = 4;
    } else {
        return 0;
    }
    const auto header = static_cast<std::uint32_t>((length << 2) | (header_length - 1));
    for (std::size_t i = 0; i < header_length; ++i) {
        out[i] = static_cast<std::uint8_t>(header >> (8 * i));
    }
    return header_length;
}

std::expected<void, IoError> BytesCodec::encode(std::span<const std::uint8_t> payload, BytesMut& dst) {
    if (raw_) {
        dst.extend(payload);
        return {};
    }
    std::uint8_t header[4];
    const std::size_t header_length = encode_header(payload.size(), header);
    if (header_length == 0) {
        return std::unexpected(IoError(IoErrorKind::InvalidInput, "Overflow"));
    }
    dst.reserve(header_length);
    dst.extend(std::span<const std::uint8_t>(header, header_length));
    dst.reserve(payload.size());
    dst.extend(payload);
    return {};
}

std::expected<std::optional<Bytes>, IoError> BytesCodec::decode_eof(BytesMut& src) {
    auto frame = decode(src);
    if (!frame || frame->has_value()) {
        return frame;
    }
    if (at_clean_end(src)) {
        return std::optional<Bytes>();
    }
    return std::unexpected(IoError(IoErrorKind::Other, "bytes remaining on stream"));
}

std::expected<std::optional<BytesMut>, IoError> BytesCodec::decode_eof_mut(BytesMut& src) {
    auto frame = decode_mut(src);
    if (!frame || frame->has_value()) {
        return frame;
    }
    if (at_clean_end(src)) {
        return std::optional<BytesMut>();
    }
    return std::unexpected(IoError(IoErrorKind::Other, "bytes remaining on stream"));
}

}  // namespace zun_common::bytes_codec
