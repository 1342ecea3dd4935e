#include <chrono>

#include "log/log.h"
#include "webrtc/session.h"
#include "webrtc/webrtc_stream.h"

namespace zun_common::webrtc {
namespace {

using bytes_codec::IoErrorKind;

// The read buffer grows once to this size; one message is read into its
// first kReadWindow bytes.
constexpr std::size_t kReadBufferSize = 262'144;
constexpr std::size_t kMaxSendableFrame = std::size_t{1} << 30;

IoError other(std::string text) { return IoError(IoErrorKind::Other, std::move(text)); }

// The channel in raw message mode, detached on first use.
std::expected<std::shared_ptr<stack::DetachedChannel>, IoError> take_channel(Session& session) {
    std::lock_guard lock(session.detached_mutex);
    if (session.detached) {
        return session.detached;
    }
    std::shared_ptr<stack::DataChannel> channel;
    {
        std::lock_guard slot(session.channel_mutex);
        channel = session.channel;
    }
    if (!channel) {
        return std::unexpected(other("WebRTC data channel is not negotiated"));
    }
    auto detached = channel->detach();
    if (!detached) {
        return std::unexpected(other(detached.error()));
    }
    session.detached = *detached;
    return session.detached;
}

std::chrono::milliseconds limit_of(std::uint64_t timeout_ms) {
    return std::chrono::milliseconds(std::min(timeout_ms, runtime::kLongestTimeoutMs));
}

}  // namespace

Task<NextFrame> WebRtcStream::next() {
    auto session = session_;
    auto opened = co_await wait_open(session);
    std::expected<std::shared_ptr<stack::DetachedChannel>, IoError> channel =
        opened ? take_channel(*session) : std::unexpected(opened.error());
    if (!channel) {
        spawn_close(session->peer);
        co_return NextFrame(std::unexpected(other(channel.error().text())));
    }
    auto lock = co_await session->receive_lock->acquire();
    if (!lock) {
        co_return NextFrame(std::unexpected(other("WebRTC receive lock closed: " + lock.error())));
    }
    auto& buffer = session->read_buffer;
    for (;;) {
        if (buffer.size() < kReadWindow) {
            buffer.resize(kReadBufferSize);
        }
        auto read = co_await (*channel)->read(std::span(buffer.data(), kReadWindow));
        if (!read) {
            session->reassembler.reset();
            spawn_close(session->peer);
            co_return NextFrame(std::unexpected(other("data channel read error: " + read.error())));
        }
        if (*read == 0) {
            ZLOG_DEBUG(kLogTarget, "WebRTC data channel ended (reset or empty message)");
            session->reassembler.reset();
            spawn_close(session->peer);
            co_return NextFrame();
        }
        auto pushed = session->reassembler.push(std::span<const std::uint8_t>(buffer.data(), *read));
        if (!pushed) {
            spawn_close(session->peer);
            co_return NextFrame(std::unexpected(pushed.error()));
        }
        if (*pushed) {
            co_return NextFrame(std::move(**pushed));
        }
    }
}

Task<std::expected<void, IoError>> WebRtcStream::send_bytes(std::span<const std::uint8_t> frame) {
    auto session = session_;
    const std::uint64_t t = session->timeout_ms;
    if (t > 0) {
        auto opened = co_await runtime::with_timeout(limit_of(t), wait_open(session));
        if (!opened) {
            co_return std::unexpected(IoError(IoErrorKind::TimedOut, "WebRTC connect timeout"));
        }
        if (!*opened) {
            co_return std::unexpected(opened->error());
        }
    }
    std::expected<Gate::Permit, std::string> permit = std::unexpected(std::string());
    if (t > 0) {
        auto acquired = co_await runtime::with_timeout(limit_of(t), session->send_gate->acquire());
        if (!acquired) {
            co_return std::unexpected(IoError(IoErrorKind::TimedOut, "WebRTC send gate timeout"));
        }
        permit = std::move(*acquired);
    } else {
        permit = co_await session->send_gate->acquire();
    }
    if (!permit) {
        co_return std::unexpected(IoError(IoErrorKind::BrokenPipe, "WebRTC send gate closed: " + permit.error()));
    }

    // Shared with the body: a body cut off by the time limit has still told
    // whether part of the frame went out.
    auto sent_any = std::make_shared<bool>(false);
    auto body = [](decltype(session) session, std::span<const std::uint8_t> frame,
                   std::shared_ptr<bool> sent_any) -> Task<std::expected<void, IoError>> {
        if (frame.size() >= kMaxSendableFrame) {
            co_return std::unexpected(IoError(IoErrorKind::InvalidInput, "Overflow"));
        }
        auto opened = co_await wait_open(session);
        if (!opened) {
            co_return std::unexpected(opened.error());
        }
        auto channel = take_channel(*session);
        if (!channel) {
            co_return std::unexpected(channel.error());
        }
        FragmentWriter writer(frame);
        while (!writer.done()) {
            const auto fragment = writer.next();
            auto written = co_await (*channel)->write(std::span(&fragment.header, 1), fragment.payload);
            if (!written) {
                co_return std::unexpected(other(written.error()));
            }
            *sent_any = true;
        }
        co_return std::expected<void, IoError>();
    };

    std::expected<void, IoError> result;
    if (t > 0) {
        auto bounded = co_await runtime::with_timeout(limit_of(t), body(session, frame, sent_any));
        if (!bounded) {
            spawn_close_releasing(session->peer, std::move(*permit));
            co_return std::unexpected(IoError(IoErrorKind::TimedOut, "WebRTC send timeout"));
        }
        result = std::move(*bounded);
    } else {
        result = co_await body(session, frame, sent_any);
    }
    if (!result && *sent_any) {
        spawn_close_releasing(session->peer, std::move(*permit));
        co_return result;
    }
    permit->release();
    co_return result;
}

}  // namespace zun_common::webrtc
