#include "ipc/connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>

#include "text/utf8.h"

namespace kestrova::ipc {

namespace asio = boost::asio;
using zun_common::bytes_codec::BytesMut;

namespace {
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
}

Connection::Connection(Socket socket)
    : socket_(std::move(socket)), read_buffer_(kBufferCapacity), write_buffer_(kBufferCapacity) {}

Task<std::expected<void, Error>> Connection::flush() {
    while (!write_buffer_.empty()) {
        auto [code, written] = co_await socket_.async_write_some(
            asio::buffer(write_buffer_.data(), write_buffer_.size()), kUseTuple);
        write_buffer_.advance(written);
        if (code) {
            co_return std::unexpected(error_from(code));
        }
        if (written == 0) {
            co_return std::unexpected(Error(ErrorKind::WriteZero, "failed to write frame to socket"));
        }
    }
    co_return std::expected<void, Error>();
}

Task<std::expected<void, Error>> Connection::send_frame(std::span<const std::uint8_t> payload) {
    if (write_buffer_.size() >= kWriteHighWaterMark) {
        if (auto flushed = co_await flush(); !flushed) {
            co_return flushed;
        }
    }
    if (auto encoded = codec_.encode(payload, write_buffer_); !encoded) {
        co_return std::unexpected(encoded.error());
    }
    co_return co_await flush();
}

Task<std::expected<Frame, Error>> Connection::next_frame() {
    for (;;) {
        auto frame = codec_.decode(read_buffer_);
        if (!frame) {
            co_return std::unexpected(frame.error());
        }
        if (frame->has_value()) {
            co_return std::move(**frame);
        }
        if (read_buffer_.spare_capacity() == 0) {
            read_buffer_.reserve(kBufferCapacity);
        }
        auto room = read_buffer_.spare();
        auto [code, received] = co_await socket_.async_read_some(asio::buffer(room.data(), room.size()), kUseTuple);
        read_buffer_.commit(received);
        if (code == asio::error::eof || (!code && received == 0)) {
            auto last = codec_.decode_eof(read_buffer_);
            if (!last) {
                co_return std::unexpected(last.error());
            }
            if (last->has_value()) {
                co_return std::move(**last);
            }
            co_return std::unexpected(reset_by_peer());
        }
        if (code) {
            co_return std::unexpected(error_from(code));
        }
    }
}

Task<std::expected<Frame, Error>> Connection::next_frame_timeout(std::chrono::milliseconds timeout) {
    auto outcome = co_await common::with_timeout(timeout, next_frame());
    if (!outcome) {
        co_return std::unexpected(timed_out());
    }
    co_return std::move(*outcome);
}

std::optional<Data> Connection::read_frame(const Frame& frame) {
    const std::string_view text = frame.as_string_view();
    if (!zun_common::text::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return read_message(text);
}

Task<std::expected<void, Error>> Connection::send(const Data& message) {
    const std::string text = write_message(message);
    co_return co_await send_frame(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Task<std::expected<std::optional<Data>, Error>> Connection::next() {
    auto frame = co_await next_frame();
    if (!frame) {
        co_return std::unexpected(frame.error());
    }
    co_return read_frame(*frame);
}

Task<std::expected<std::optional<Data>, Error>> Connection::next_timeout(std::uint64_t timeout_ms) {
    // Any timeout a caller passes must fit the timer; a year is as good as never.
    constexpr std::uint64_t kLongest = 365ull * 24 * 3600 * 1000;
    auto frame = co_await next_frame_timeout(std::chrono::milliseconds(std::min(timeout_ms, kLongest)));
    if (!frame) {
        co_return std::unexpected(frame.error());
    }
    co_return read_frame(*frame);
}

}  // namespace kestrova::ipc
