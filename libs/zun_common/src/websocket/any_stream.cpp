#include "websocket/any_stream.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>

#include <span>
#include <tuple>

namespace zun_common::websocket {

namespace {

using boost::system::error_code;
using bytes_codec::IoErrorKind;
using Socket = asio::ip::tcp::socket;

class SocketImpl final : public AnyStream::Impl {
public:
    explicit SocketImpl(Socket socket) : socket_(std::move(socket)) {}

    AnyStream::executor_type get_executor() override { return socket_.get_executor(); }
    void read_some(asio::mutable_buffer into, IoHandler handler) override {
        socket_.async_read_some(into, std::move(handler));
    }
    void write_some(const WriteBuffers& from, IoHandler handler) override {
        socket_.async_write_some(from, std::move(handler));
    }
    Task<std::expected<void, IoError>> flush() override { co_return std::expected<void, IoError>(); }
    void close() override {
        error_code ignored;
        socket_.shutdown(Socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

private:
    Socket socket_;
};

// One of our byte streams: each operation is a task of its own, completed
// with the handler's cancellation passed on to it.
class ByteStreamImpl final : public AnyStream::Impl {
public:
    ByteStreamImpl(std::unique_ptr<tcp::AsyncByteStream> stream, AnyStream::executor_type executor)
        : stream_(std::move(stream)), executor_(std::move(executor)) {}

    AnyStream::executor_type get_executor() override { return executor_; }

    void read_some(asio::mutable_buffer into, IoHandler handler) override {
        spawn(read(into), std::move(handler));
    }

    void write_some(const WriteBuffers& from, IoHandler handler) override {
        // A byte stream takes one buffer at a time; the rest waits for the next call.
        const asio::const_buffer first = from.count == 0 ? asio::const_buffer() : from.items[0];
        spawn(write(first), std::move(handler));
    }

    Task<std::expected<void, IoError>> flush() override {
        if (!stream_) co_return std::unexpected(IoError(IoErrorKind::NotConnected, "the connection is closed"));
        auto lower = stream_->flush();
        co_return co_await std::move(lower);
    }

    void close() override { stream_.reset(); }

private:
    void spawn(Task<std::tuple<error_code, std::size_t>> operation, IoHandler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        asio::co_spawn(executor_, std::move(operation),
                       asio::bind_cancellation_slot(slot, [handler = std::move(handler)](
                                                              std::exception_ptr failure,
                                                              std::tuple<error_code, std::size_t> result) mutable {
                           if (failure) runtime::panic_on_exception(failure);
                           std::move(handler)(std::get<0>(result), std::get<1>(result));
                       }));
    }

    Task<std::tuple<error_code, std::size_t>> read(asio::mutable_buffer into) {
        if (!stream_) co_return std::tuple(error_code(asio::error::not_connected), std::size_t{0});
        auto read = stream_->read_some(std::span(static_cast<std::uint8_t*>(into.data()), into.size()));
        auto received = co_await std::move(read);
        if (!received) co_return std::tuple(error_code_of(received.error()), std::size_t{0});
        if (*received == 0 && into.size() != 0) co_return std::tuple(error_code(asio::error::eof), std::size_t{0});
        co_return std::tuple(error_code(), *received);
    }

    Task<std::tuple<error_code, std::size_t>> write(asio::const_buffer from) {
        if (!stream_) co_return std::tuple(error_code(asio::error::not_connected), std::size_t{0});
        auto write = stream_->write_some(std::span(static_cast<const std::uint8_t*>(from.data()), from.size()));
        auto written = co_await std::move(write);
        if (!written) co_return std::tuple(error_code_of(written.error()), std::size_t{0});
        co_return std::tuple(error_code(), *written);
    }

    std::unique_ptr<tcp::AsyncByteStream> stream_;
    AnyStream::executor_type executor_;
};

class TlsImpl final : public AnyStream::Impl {
public:
    explicit TlsImpl(tls::TlsStream<AnyStream> stream) : stream_(std::move(stream)) {}

    AnyStream::executor_type get_executor() override { return stream_.ssl().get_executor(); }
    void read_some(asio::mutable_buffer into, IoHandler handler) override {
        stream_.ssl().async_read_some(into, std::move(handler));
    }
    void write_some(const WriteBuffers& from, IoHandler handler) override {
        stream_.ssl().async_write_some(from, std::move(handler));
    }
    // TLS records leave as they are written; what lies below may buffer them.
    Task<std::expected<void, IoError>> flush() override {
        auto lower = stream_.next_layer().flush();
        co_return co_await std::move(lower);
    }
    void close() override { stream_.next_layer().close(); }

private:
    tls::TlsStream<AnyStream> stream_;
};

}  // namespace

AnyStream AnyStream::socket(Socket socket) {
    return AnyStream(std::make_unique<SocketImpl>(std::move(socket)));
}

AnyStream AnyStream::byte_stream(std::unique_ptr<tcp::AsyncByteStream> stream, executor_type executor) {
    return AnyStream(std::make_unique<ByteStreamImpl>(std::move(stream), std::move(executor)));
}

AnyStream AnyStream::tls(tls::TlsStream<AnyStream> stream) {
    return AnyStream(std::make_unique<TlsImpl>(std::move(stream)));
}

void teardown(boost::beast::role_type, AnyStream& stream, boost::system::error_code& error) {
    stream.close();
    error = {};
}

boost::system::error_code error_code_of(const IoError& error) {
    if (const auto code = error.os_code()) {
        return {*code, boost::system::system_category()};
    }
    switch (error.kind()) {
    case IoErrorKind::TimedOut:
        return asio::error::timed_out;
    case IoErrorKind::ConnectionReset:
        return asio::error::connection_reset;
    case IoErrorKind::ConnectionAborted:
        return asio::error::connection_aborted;
    case IoErrorKind::BrokenPipe:
        return asio::error::broken_pipe;
    case IoErrorKind::UnexpectedEof:
        return asio::error::eof;
    case IoErrorKind::NotConnected:
        return asio::error::not_connected;
    default:
        return make_error_code(boost::system::errc::io_error);
    }
}

}  // namespace zun_common::websocket
