/*
 * Runs real IPC servers in the sandbox and checks how they treat messages, bad frames, slow
 * handlers and a failed start. Servers run as detached tasks on the fixture's run time, and
 * clients connect from that same run time, so both sides advance while run() blocks. The servers
 * in a test share one Recorder, which notes the kind of each message that gets through and answers
 * it. start() must come before client(), since it waits for the pid file that marks a server as
 * ready.
 */
#include "ipc/server.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <fstream>

#include "config/app_paths.h"
#include "ipc/client.h"
#include "log/log.h"
#include "support.h"
#include "testkit/sandbox.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using kestrova::common::Runtime;
using kestrova::common::Task;
using kestrova::ipc::Connection;
using kestrova::ipc::Data;
using zun_common::log::Capture;
using zun_common::log::Level;

// Records what reaches it; answers each message so the client can wait on it.
// A message of kind SyncConfig with content "slow" is held back for a while.
class Recorder final : public kestrova::ipc::DataHandler {
public:
    Task<void> handle_data(Connection& connection, Data message) override {
        kinds.push_back(kestrova::ipc::message_kind(message));
        // Holds back one message, whichever comes next. The flag is cleared before the wait, so a
        // message arriving on another connection in the meantime is answered without delay.
        if (slow_next) {
            slow_next = false;
            asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        // The number is the count at the time of sending, not of arrival. If a second message
        // arrives while the first is held back, both answers say "handled 2".
        co_await connection.send(kestrova::ipc::security_config_error("handled " + std::to_string(kinds.size())));
    }
    std::vector<std::size_t> kinds;
    bool slow_next = false;
};

Task<void> pause(std::chrono::milliseconds how_long) {
    asio::steady_timer timer(co_await asio::this_coro::executor, how_long);
    co_await timer.async_wait(asio::use_awaitable);
}

// Takes the postfix by value, because the detached coroutine outlives the call to start() that
// supplies it.
Task<void> serve(std::string postfix, kestrova::ipc::DataHandler& handler) {
    auto result = co_await kestrova::ipc::start_server(postfix, handler);
    ADD_FAILURE() << "server ended: " << result.error().to_string();
}

std::string frame_of(std::string_view payload) {
    zun_common::bytes_codec::BytesCodec codec;
    zun_common::bytes_codec::BytesMut out;
    EXPECT_TRUE(codec.encode(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()), out));
    return std::string(out.as_string_view());
}

class Server : public testkit::SandboxTest {
protected:
    void SetUp() override {
        if (!ipc_test::running_as_root()) {
            GTEST_SKIP() << "the protected endpoint authenticates its peers as the root daemon";
        }
        std::filesystem::create_directories(root() / "tmp");
    }

    // Starts a server and lets the run time go until its pid file is written.
    void start(std::string postfix) {
        // Worked out first, since the next statement moves postfix away.
        const std::string pid_file = zun_common::config::ipc_path(postfix) + ".pid";
        kestrova::common::spawn_detached(runtime_->context().get_executor(), serve(std::move(postfix), recorder_));
        for (int i = 0; i < 100 && !std::filesystem::exists(pid_file); ++i) {
            run(pause(10ms));
        }
        ASSERT_TRUE(std::filesystem::exists(pid_file));
    }

    template <typename T>
    T run(Task<T> task) {
        return runtime_->block_on(std::move(task));
    }

    // The client connection stays on the test's run time.
    Connection client(std::string_view postfix) {
        auto connection = run(kestrova::ipc::connect(1000, postfix));
        if (!connection) {
            throw std::runtime_error("connect failed: " + connection.error().to_string());
        }
        return std::move(*connection);
    }

    Recorder recorder_;
    std::unique_ptr<Runtime> runtime_ = std::move(*Runtime::build());
};

// The outer layer of the result tells whether the connection failed, the inner one whether a
// message came, so tests check both. EXPECT is used because ASSERT contains a plain return, which
// a coroutine may not have.
Task<std::expected<std::optional<Data>, kestrova::ipc::Error>> ask(Connection& connection, Data message) {
    auto sent = co_await connection.send(message);
    EXPECT_TRUE(sent.has_value());
    co_return co_await connection.next_timeout(2000);
}

// Writes to the socket beneath Connection::send, so a test can send broken frames. The bytes are
// held by value and stay valid until the write ends; a write error is dropped.
Task<void> write_raw(Connection& connection, std::string bytes) {
    co_await asio::async_write(connection.socket(), asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
}

TEST_F(Server, SyncMessagesAreHandledInOrderAndTheConnectionStaysOpen) {
    start("_service");
    Capture capture;
    {
        Connection connection = client("_service");
        for (int i = 1; i <= 2; ++i) {
            auto answer = run(ask(connection, kestrova::ipc::sync_config_query()));
            ASSERT_TRUE(answer.has_value() && answer->has_value()) << i;
            // The raw string ends at the first parenthesis followed by a quote, right after
            // "handled ", so round 1 compares with {"t":"SecurityConfigError","c":"handled 1"}.
            EXPECT_EQ(kestrova::ipc::write_message(**answer),
                      R"({"t":"SecurityConfigError","c":"handled )" + std::to_string(i) + "\"}");
        }
    }
    // The server notices the close on its next read.
    run(pause(50ms));
    EXPECT_EQ(recorder_.kinds, (std::vector<std::size_t>{18, 18}));
    EXPECT_TRUE(capture.contains("ipc '_service' connection closed: reset by the peer"));
}

TEST_F(Server, NonSyncMessageOnServiceIsRejectedAndDisconnected) {
    start("_service");
    Capture capture;
    Connection connection = client("_service");
    auto answer = run(ask(connection, *kestrova::ipc::read_message(R"({"t":"Close"})")));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text(), "reset by the peer");
    // The message was turned away before it reached the handler, so the disconnect is not the
    // handler's doing.
    EXPECT_TRUE(recorder_.kinds.empty());
    const auto warnings = capture.messages(Level::warn, "libkestrova::ipc");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Rejected non-sync data on protected _service IPC channel: postfix=_service, "
                           "data_kind=Discriminant(7), peer_uid=Some(0)");
}

TEST_F(Server, UnreadableFrameEndsServiceButIsSkippedElsewhere) {
    start("_service");
    start("_cm");
    Capture capture;
    {
        Connection connection = client("_service");
        // The frame is well formed and its content is not, so the failure lies in parsing the
        // message. On "_service" that ends the connection without a warning.
        run(write_raw(connection, frame_of("not json")));
        auto answer = run(connection.next_timeout(2000));
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().text(), "reset by the peer");
        EXPECT_EQ(capture.messages(Level::warn).size(), 0u);
    }
    Connection connection = client("_cm");
    run(write_raw(connection, frame_of("not json")));
    auto answer = run(ask(connection, *kestrova::ipc::read_message(R"({"t":"Test"})")));
    ASSERT_TRUE(answer.has_value() && answer->has_value());
    // One entry from both servers together: neither unreadable frame reached the handler, and the
    // message after it on "_cm" did.
    EXPECT_EQ(recorder_.kinds, (std::vector<std::size_t>{17}));
}

TEST_F(Server, TruncatedFrameEndsTheConnection) {
    start("_cm");
    Capture capture;
    {
        Connection connection = client("_cm");
        // Twelve bytes cannot hold a payload of 1000, so the server is still waiting for the rest
        // when the scope closes the connection.
        run(write_raw(connection, frame_of(std::string(1000, 'x')).substr(0, 12)));
    }
    run(pause(50ms));
    EXPECT_TRUE(capture.contains("ipc '_cm' connection closed: bytes remaining on stream"));
}

TEST_F(Server, SlowHandlingOnOneConnectionDoesNotHoldUpAnother) {
    start("_service");
    Connection first = client("_service");
    Connection second = client("_service");
    recorder_.slow_next = true;
    auto both = [](Connection& first, Connection& second)
        -> Task<std::pair<std::chrono::steady_clock::duration, std::chrono::steady_clock::duration>> {
        auto slow = [](Connection& first) -> Task<std::chrono::steady_clock::time_point> {
            co_await ask(first, kestrova::ipc::sync_config_query());
            co_return std::chrono::steady_clock::now();
        };
        auto quick = [](Connection& second) -> Task<std::chrono::steady_clock::time_point> {
            // The 20 ms delay lets the first connection's message arrive first and take the
            // slow_next flag; otherwise the quick one might be held back.
            asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
            co_await timer.async_wait(asio::use_awaitable);
            co_await ask(second, kestrova::ipc::sync_config_query());
            co_return std::chrono::steady_clock::now();
        };
        const auto start_time = std::chrono::steady_clock::now();
        using namespace asio::experimental::awaitable_operators;
        // The operator runs both coroutines at once and waits for both. If the server handled
        // connections one after another, the quick answer would come after the 300 ms hold, and so
        // after the slow one.
        auto [slow_done, quick_done] = co_await (slow(first) && quick(second));
        co_return std::pair(slow_done - start_time, quick_done - start_time);
    };
    auto [slow_took, quick_took] = run(both(first, second));
    EXPECT_GE(slow_took, 300ms);
    EXPECT_LT(quick_took, slow_took);
}

TEST_F(Server, ListenerFailureReturnsAtOnce) {
    std::ofstream(root() / "tmp/Kestrova-service").put('x');  // a file where the folder should be
    // Awaited directly and not spawned, because a failed listener makes start_server return; a
    // working one would keep run() blocked.
    auto result = run(kestrova::ipc::start_server("_service", recorder_));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().text().starts_with("ipc parent is not directory: postfix=_service"));
}

}  // namespace
