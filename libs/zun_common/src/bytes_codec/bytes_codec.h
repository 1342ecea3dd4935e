#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>

#include "bytes_codec/bytes.h"
#include "bytes_codec/io_error.h"

namespace zun_common::bytes_codec {

// The frame format shared by local IPC and the framed TCP stream.
//
// A frame is a little-endian header H of 1 to 4 bytes and a payload. The low two
// bits of H are the header length less one; H >> 2 is the payload length. The
// encoder always writes the shortest header; the decoder accepts any header
// that holds the length. A payload is at most 0x3FFFFFFF bytes.
class BytesCodec {
public:
    static constexpr std::size_t kMaxFramePayload = 0x3FFFFFFF;
    // A peer that announces a huge frame and trickles it makes us reserve at
    // most this much ahead of the bytes that actually arrived.
    static constexpr std::size_t kMaxReserveAhead = 0x40000;
    // The capacity streams give their read and write buffers.
    static constexpr std::size_t kInitialBufferCapacity = 8192;

    BytesCodec() = default;

    void set_max_payload_length(std::size_t max) { max_payload_ = max; }
    std::size_t max_payload_length() const { return max_payload_; }
    // Raw mode passes bytes through with no framing at all.
    void set_raw(bool raw) { raw_ = raw; }
    bool raw() const { return raw_; }

    // Cuts the next frame off the front of `src`. Gives the payload, nothing
    // when more bytes are needed (a partly read header is left in place, a read
    // header is consumed and its length remembered), or "Too big packet" when
    // the announced length exceeds the maximum (then nothing is consumed).
    std::expected<std::optional<Bytes>, IoError> decode(BytesMut& src);
    // The same, handing the frame out as a writable buffer (still without a copy).
    std::expected<std::optional<BytesMut>, IoError> decode_mut(BytesMut& src);

    // Appends one frame to `dst`, or fails with "Overflow" for a payload of
    // 0x40000000 bytes or more and leaves `dst` untouched.
    std::expected<void, IoError> encode(std::span<const std::uint8_t> payload, BytesMut& dst);

    // The shortest header for a payload of `length` bytes, written into `out`;
    // gives its size (1 to 4), or 0 when the length does not fit a header.
    static std::size_t encode_header(std::size_t length, std::uint8_t (&out)[4]);

    // Called once the underlying stream has reported end of input: a last frame,
    // nothing (a clean end: `src` is empty), or "bytes remaining on stream".
    std::expected<std::optional<Bytes>, IoError> decode_eof(BytesMut& src);
    std::expected<std::optional<BytesMut>, IoError> decode_eof_mut(BytesMut& src);

private:
    // The length of the next whole frame at the front of `src` once its header
    // is consumed, nothing while more bytes are needed.
    std::expected<std::optional<std::size_t>, IoError> next_frame_length(BytesMut& src);
    // The end of input is clean whenever nothing is left in the buffer, also
    // after a header whose payload never came: the header was consumed.
    static bool at_clean_end(const BytesMut& src) { return src.empty(); }

    std::optional<std::size_t> payload_length_;  // set while a header has been read
    std::size_t max_payload_ = std::numeric_limits<std::size_t>::max();
    bool raw_ = false;
};

}  // namespace zun_common::bytes_codec
