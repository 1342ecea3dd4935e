#pragma once

// The byte stream a WebSocket runs over, in the form Beast wants (an Asio
// asynchronous stream), whatever is below it: a TCP socket, TLS of either
// back end, or a tunnel through a proxy. Beast never flushes, so the owner
// flushes after each message it sends (a proxy tunnel buffers writes).

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <memory>

#include "bytes_codec/io_error.h"
#include "runtime/runtime.h"
#include "tcp/transport.h"
#include "tls/tls_stream.h"

namespace zun_common::websocket {

namespace asio = boost::asio;
using bytes_codec::IoError;
using runtime::Task;

using IoHandler = asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;

// Up to eight buffers of one gathered write (Beast writes a frame header and
// its payload together).
struct WriteBuffers {
    std::array<asio::const_buffer, 8> items;
    std::size_t count = 0;
    const asio::const_buffer* begin() const { return items.data(); }
    const asio::const_buffer* end() const { return items.data() + count; }
};

class AnyStream {
public:
    using executor_type = asio::any_io_executor;
    // The ssl layer asks for these; nothing lies below this one that it may touch.
    using lowest_layer_type = AnyStream;
    lowest_layer_type& lowest_layer() { return *this; }
    const lowest_layer_type& lowest_layer() const { return *this; }

    class Impl {
    public:
        virtual ~Impl() = default;
        virtual executor_type get_executor() = 0;
        virtual void read_some(asio::mutable_buffer into, IoHandler handler) = 0;
        virtual void write_some(const WriteBuffers& from, IoHandler handler) = 0;
        // Pushes what a lower layer holds back out to the socket.
        virtual Task<std::expected<void, IoError>> flush() = 0;
        // Ends the connection (Beast's teardown after a close).
        virtual void close() = 0;
    };

    explicit AnyStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
    AnyStream(AnyStream&&) noexcept = default;
    AnyStream& operator=(AnyStream&&) noexcept = default;

    // A connected TCP socket.
    static AnyStream socket(asio::ip::tcp::socket socket);
    // A proxy tunnel, or any other of our byte streams.
    static AnyStream byte_stream(std::unique_ptr<tcp::AsyncByteStream> stream, executor_type executor);
    // TLS over another AnyStream, handshake done.
    static AnyStream tls(tls::TlsStream<AnyStream> stream);

    executor_type get_executor() { return impl_->get_executor(); }

    template <typename MutableBufferSequence, typename Token>
    auto async_read_some(const MutableBufferSequence& buffers, Token&& token) {
        asio::mutable_buffer first;
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
            first = *it;
            if (first.size() != 0) break;
        }
        return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](IoHandler handler, asio::mutable_buffer into) { impl_->read_some(into, std::move(handler)); },
            token, first);
    }

    template <typename ConstBufferSequence, typename Token>
    auto async_write_some(const ConstBufferSequence& buffers, Token&& token) {
        WriteBuffers from;
        for (auto it = asio::buffer_sequence_begin(buffers);
             it != asio::buffer_sequence_end(buffers) && from.count < from.items.size(); ++it) {
            const asio::const_buffer one(*it);
            if (one.size() != 0) from.items[from.count++] = one;
        }
        return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](IoHandler handler, WriteBuffers gathered) { impl_->write_some(gathered, std::move(handler)); },
            token, from);
    }

    Task<std::expected<void, IoError>> flush() { return impl_->flush(); }
    void close() { impl_->close(); }

private:
    std::unique_ptr<Impl> impl_;
};

// Beast closes the next layer with this when it gives up on a connection.
inline void beast_close_socket(AnyStream& stream) { stream.close(); }

// Beast's teardown of the next layer once the closing handshake is done.
void teardown(boost::beast::role_type role, AnyStream& stream, boost::system::error_code& error);

template <typename TeardownHandler>
void async_teardown(boost::beast::role_type, AnyStream& stream, TeardownHandler&& handler) {
    stream.close();
    asio::post(stream.get_executor(), [handler = std::forward<TeardownHandler>(handler)]() mutable {
        std::move(handler)(boost::system::error_code());
    });
}

// The error code of an error of our byte streams: its system error when it
// has one, else the closest general one.
boost::system::error_code error_code_of(const IoError& error);

}  // namespace zun_common::websocket
