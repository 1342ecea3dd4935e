#include "ipc/connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/write.hpp>

#include <cstring>

#include "ipc/client.h"
#include "support.h"
#include "testkit/sandbox.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using kestrova::common::Task;
using kestrova::ipc::Connection;
using kestrova::ipc::Socket;

// Raw bytes from the far end, as a misbehaving peer would send them.
Task<void> write_raw(Socket& socket, std::string bytes) {
    co_await asio::async_write(socket, asio::buffer(bytes), asio::use_awaitable);
}

std::string frame(std::string_view payload) {
    zun_common::bytes_codec::BytesCodec codec;
    zun_common::bytes_codec::BytesMut out;
    EXPECT_TRUE(codec.encode(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()), out));
    return std::string(out.as_string_view());
}

struct Pair {
    std::unique_ptr<kestrova::common::Runtime> runtime = std::move(*kestrova::common::Runtime::build());
    std::optional<Connection> near;
    std::optional<Socket> far;
    Pair() {
        auto [a, b] = ipc_test::socket_pair(runtime->context());
        near.emplace(std::move(a));
        far.emplace(std::move(b));
    }
    template <typename T>
    T run(Task<T> task) {
        return runtime->block_on(std::move(task));
    }
};

TEST(Connection, MessageThenCleanEnd) {
    Pair pair;
    pair.run(write_raw(*pair.far, frame(R"({"t":"Close"})")));
    pair.far->close();
    auto first = pair.run(pair.near->next());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ(kestrova::ipc::message_kind(**first), 7u);
    auto second = pair.run(pair.near->next());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().text(), "reset by the peer");
}

TEST(Connection, UnreadableFramesAreSkippedAndTheNextIsRead) {
    struct Case {
        std::string payload;
        bool message;
    };
    const std::vector<Case> cases = {
        {"{\"t\":\"Close\"}\n", true},
        {"  {\"t\":\"Close\"}", true},
        {"{\"t\":\"Close\"}x", false},
        {"", false},
        {"\xFF\xFE", false},
        {R"({"t":"NoSuchVariant"})", false},
        {"plain text", false},
    };
    Pair pair;
    for (const auto& c : cases) {
        pair.run(write_raw(*pair.far, frame(c.payload) + frame(R"({"t":"Test"})")));
        auto got = pair.run(pair.near->next());
        ASSERT_TRUE(got.has_value()) << c.payload;
        EXPECT_EQ(got->has_value(), c.message) << c.payload;
        auto following = pair.run(pair.near->next());
        ASSERT_TRUE(following.has_value() && following->has_value()) << "after " << c.payload;
        EXPECT_EQ(kestrova::ipc::message_kind(**following), 17u);
    }
}

TEST(Connection, TimeOutKeepsAPartialFrame) {
    Pair pair;
    auto silent = pair.run(pair.near->next_timeout(50));
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error().kind(), kestrova::ipc::ErrorKind::TimedOut);

    const std::string bytes = frame(R"({"t":"Empty"})");
    pair.run(write_raw(*pair.far, bytes.substr(0, 5)));
    auto half = pair.run(pair.near->next_timeout(50));
    ASSERT_FALSE(half.has_value());
    EXPECT_EQ(half.error().kind(), kestrova::ipc::ErrorKind::TimedOut);

    pair.run(write_raw(*pair.far, bytes.substr(5)));
    auto whole = pair.run(pair.near->next_timeout(1000));
    ASSERT_TRUE(whole.has_value() && whole->has_value());
    EXPECT_EQ(kestrova::ipc::message_kind(**whole), 29u);
}

TEST(Connection, EndInsideAFrameIsAnError) {
    Pair pair;
    std::string announce_1000 = frame(std::string(1000, 'x')).substr(0, 12);
    pair.run(write_raw(*pair.far, announce_1000));
    pair.far->close();
    auto got = pair.run(pair.near->next());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "bytes remaining on stream");
}

TEST(Connection, SendWritesOneFrameWithTheShortestHeader) {
    // {"t":"SecurityConfigError","c":"..."} padded to 63 and to 64 bytes of JSON.
    const std::string prefix = R"({"t":"SecurityConfigError","c":")";
    for (std::size_t json_length : {63u, 64u}) {
        Pair pair;
        const std::string text(json_length - prefix.size() - 2, 'a');
        auto message = kestrova::ipc::security_config_error(text);
        ASSERT_EQ(kestrova::ipc::write_message(message).size(), json_length);
        auto sent = pair.run(pair.near->send(message));
        ASSERT_TRUE(sent.has_value());
        std::string received(200, '\0');
        const auto length = ::recv(pair.far->native_handle(), received.data(), received.size(), MSG_DONTWAIT);
        EXPECT_EQ(static_cast<std::size_t>(length), json_length == 63 ? 64u : 66u);
    }
}

TEST(Connection, SendToAClosedPeerFailsAndTheProcessLives) {
    Pair pair;
    pair.far->close();
    auto sent = pair.run(pair.near->send(kestrova::ipc::sync_config_query()));
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().kind(), kestrova::ipc::ErrorKind::BrokenPipe);
}

TEST(Connection, FramesBothWaysKeepTheirOrder) {
    Pair pair;
    // The far end reads concurrently so large frames do not fill the socket.
    std::vector<std::size_t> kinds;
    auto both = [](Pair& pair, std::vector<std::size_t>& kinds) -> Task<void> {
        auto task = [](Pair& pair) -> Task<std::vector<std::size_t>> {
            for (int i = 0; i < 100; ++i) {
                // A named message: g++ 12 mishandles temporaries inside co_await expressions.
                const kestrova::ipc::Data message = i % 2 ? kestrova::ipc::sync_config_query()
                                                          : kestrova::ipc::security_config_error(std::string(9000, 'e'));
                auto sent = co_await pair.near->send(message);
                EXPECT_TRUE(sent.has_value());
            }
            co_return std::vector<std::size_t>{};
        };
        auto reader = [](Pair& pair, std::vector<std::size_t>& kinds) -> Task<void> {
            Connection far(std::move(*pair.far));
            for (int i = 0; i < 100; ++i) {
                auto got = co_await far.next();
                if (!got || !got->has_value()) {
                    break;
                }
                kinds.push_back(kestrova::ipc::message_kind(**got));
            }
        };
        using namespace boost::asio::experimental::awaitable_operators;
        co_await (task(pair) && reader(pair, kinds));
    };
    pair.run(both(pair, kinds));
    ASSERT_EQ(kinds.size(), 100u);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(kinds[i], i % 2 ? 18u : 54u);
    }
}

class ClientConnect : public testkit::SandboxTest {};

TEST_F(ClientConnect, MissingSocketFailsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    auto connection = ipc_test::run(kestrova::ipc::connect(1000, "_nobody_here"));
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().kind(), kestrova::ipc::ErrorKind::NotFound);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST_F(ClientConnect, MainChannelOfRootIsUidZerosFolder) {
    if (!ipc_test::running_as_root()) {
        GTEST_SKIP() << "the folder follows the effective uid";
    }
    const std::filesystem::path folder = root() / "tmp/Kestrova-0";
    std::filesystem::create_directories(folder);
    ipc_test::PlainListener listener(folder / "ipc");
    auto runtime = std::move(*kestrova::common::Runtime::build());
    auto connection = runtime->block_on(kestrova::ipc::connect(1000, ""));
    EXPECT_TRUE(connection.has_value());
}

TEST_F(ClientConnect, FullListenQueueIsAnErrorNotAHang) {
    const std::filesystem::path path = root() / "full.sock";
    std::filesystem::create_directories(root());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    auto runtime = std::move(*kestrova::common::Runtime::build());
    std::vector<kestrova::ipc::Connection> held;
    bool refused = false;
    for (int i = 0; i < 8 && !refused; ++i) {
        auto connection = runtime->block_on(kestrova::ipc::connect_with_timeout(path.string(), 200));
        if (connection) {
            held.push_back(std::move(*connection));
        } else {
            refused = true;
            EXPECT_EQ(connection.error().kind(), kestrova::ipc::ErrorKind::WouldBlock);
        }
    }
    EXPECT_TRUE(refused);
    ::close(fd);
}

}  // namespace
