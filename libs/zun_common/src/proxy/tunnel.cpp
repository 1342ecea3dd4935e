#include "proxy/tunnel.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/error.hpp>

#include <algorithm>
#include <cstring>

namespace zun_common::proxy {

namespace asio = boost::asio;
using bytes_codec::IoErrorKind;

namespace {
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
}

Task<std::expected<std::size_t, IoError>> TlsTransport::read_some(std::span<std::uint8_t> into) {
    auto [code, received] = co_await stream_.ssl().async_read_some(asio::buffer(into.data(), into.size()), kUseTuple);
    // A peer that closes without close_notify ends the stream all the same.
    if (code == asio::error::eof || code == asio::ssl::error::stream_truncated) {
        co_return std::size_t{0};
    }
    if (code) {
        co_return std::unexpected(bytes_codec::io_error_from(code));
    }
    co_return received;
}

Task<std::expected<std::size_t, IoError>> TlsTransport::write_some(std::span<const std::uint8_t> from) {
    auto [code, written] =
        co_await stream_.ssl().async_write_some(asio::buffer(from.data(), from.size()), kUseTuple);
    if (code) {
        co_return std::unexpected(bytes_codec::io_error_from(code));
    }
    co_return written;
}

Task<std::expected<void, IoError>> TlsTransport::flush() {
    co_return std::expected<void, IoError>();
}

BufferedStream::BufferedStream(std::unique_ptr<AsyncByteStream> inner)
    : inner_(std::move(inner)), read_buffer_(kCapacity) {
    write_buffer_.reserve(kCapacity);
}

Task<std::expected<std::size_t, IoError>> BufferedStream::fill() {
    read_begin_ = 0;
    read_end_ = 0;
    auto read = inner_->read_some(std::span(read_buffer_));
    auto received = co_await std::move(read);
    if (received) {
        read_end_ = *received;
    }
    co_return received;
}

Task<std::expected<std::size_t, IoError>> BufferedStream::read_some(std::span<std::uint8_t> into) {
    if (into.empty()) {
        co_return std::size_t{0};
    }
    if (buffered() == 0) {
        // A large read goes straight through rather than through the buffer.
        if (into.size() >= kCapacity) {
            auto read = inner_->read_some(into);
            co_return co_await std::move(read);
        }
        auto filled = co_await fill();
        if (!filled || *filled == 0) {
            co_return filled;
        }
    }
    const std::size_t count = std::min(into.size(), buffered());
    std::memcpy(into.data(), read_buffer_.data() + read_begin_, count);
    read_begin_ += count;
    co_return count;
}

Task<std::expected<void, IoError>> BufferedStream::write_out() {
    std::size_t done = 0;
    while (done < write_buffer_.size()) {
        auto write = inner_->write_some(std::span<const std::uint8_t>(write_buffer_).subspan(done));
        auto written = co_await std::move(write);
        if (!written || *written == 0) {
            // What went out is gone from the buffer; the rest stays for a retry.
            write_buffer_.erase(write_buffer_.begin(), write_buffer_.begin() + static_cast<std::ptrdiff_t>(done));
            if (!written) {
                co_return std::unexpected(written.error());
            }
            co_return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write the buffered data"));
        }
        done += *written;
    }
    write_buffer_.clear();
    co_return std::expected<void, IoError>();
}

Task<std::expected<std::size_t, IoError>> BufferedStream::write_some(std::span<const std::uint8_t> from) {
    if (from.empty()) {
        co_return std::size_t{0};
    }
    if (write_buffer_.size() + from.size() > kCapacity) {
        auto out = co_await write_out();
        if (!out) {
            co_return std::unexpected(out.error());
        }
    }
    if (from.size() >= kCapacity) {
        auto write = inner_->write_some(from);
        co_return co_await std::move(write);
    }
    write_buffer_.insert(write_buffer_.end(), from.begin(), from.end());
    co_return from.size();
}

Task<std::expected<void, IoError>> BufferedStream::flush() {
    auto out = co_await write_out();
    if (!out) {
        co_return out;
    }
    auto lower = inner_->flush();
    co_return co_await std::move(lower);
}

Task<std::expected<std::string, IoError>> BufferedStream::read_line(std::size_t limit) {
    std::string line;
    while (line.size() < limit) {
        if (buffered() == 0) {
            auto filled = co_await fill();
            if (!filled) {
                co_return std::unexpected(filled.error());
            }
            if (*filled == 0) {
                co_return line;
            }
        }
        const auto* begin = read_buffer_.data() + read_begin_;
        const std::size_t room = std::min(buffered(), limit - line.size());
        const auto* newline = static_cast<const std::uint8_t*>(std::memchr(begin, '\n', room));
        const std::size_t take = newline != nullptr ? static_cast<std::size_t>(newline - begin) + 1 : room;
        line.append(reinterpret_cast<const char*>(begin), take);
        read_begin_ += take;
        if (newline != nullptr) {
            break;
        }
    }
    co_return line;
}

Task<std::expected<std::size_t, IoError>> FlushBeforeRead::read_some(std::span<std::uint8_t> into) {
    auto flushed = inner_->flush();
    if (auto done = co_await std::move(flushed); !done) {
        co_return std::unexpected(done.error());
    }
    auto read = inner_->read_some(into);
    co_return co_await std::move(read);
}

Task<std::expected<std::size_t, IoError>> FlushBeforeRead::write_some(std::span<const std::uint8_t> from) {
    auto write = inner_->write_some(from);
    co_return co_await std::move(write);
}

Task<std::expected<void, IoError>> FlushBeforeRead::flush() {
    auto lower = inner_->flush();
    co_return co_await std::move(lower);
}

}  // namespace zun_common::proxy
