/*
 * Checks how the root daemon asks the main IPC channel for proxy, websocket and option settings,
 * and when it falls back on its own configuration store. A test can fill the store, start a
 * scripted server on the empty postfix and set the answer it gives; the query then runs on the
 * same run time as that server. A usable answer is both returned and written to the store, so
 * tests look at both. The store is shared between tests and is therefore reset before and after
 * each one.
 */
#include "ipc/main_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/steady_timer.hpp>

#include <filesystem>

#include "config/app_paths.h"
#include "config/options.h"
#include "config/runtime.h"
#include "config/server_settings.h"
#include "ipc/server.h"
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
using zun_common::config::Socks5Server;

constexpr kestrova::ipc::MainChannelTimeouts kShort{100ms, 100ms};

// The shell's per-user server, as far as these questions go: every question
// gets the scripted answer text (or none at all).
class ScriptedMainChannel final : public kestrova::ipc::DataHandler {
public:
    // Reads the script anew for each question, so a test can change the answer while the server
    // runs. The text must parse as a message, since the result is dereferenced at once. Questions
    // are counted even when no answer is set, which tells a silent server from one that was not
    // asked.
    Task<void> handle_data(Connection& connection, Data) override {
        ++questions;
        if (answer) {
            const Data message = *kestrova::ipc::read_message(*answer);
            co_await connection.send(message);
        }
    }
    std::optional<std::string> answer;
    int questions = 0;
};

// The result is dropped here; a server that fails to start shows up as a missing pid file in
// start_main_channel.
Task<void> serve(ScriptedMainChannel& handler) {
    co_await kestrova::ipc::start_server("", handler);
}

Task<void> pause(std::chrono::milliseconds how_long) {
    asio::steady_timer timer(co_await asio::this_coro::executor, how_long);
    co_await timer.async_wait(asio::use_awaitable);
}

class MainChannel : public testkit::SandboxTest {
protected:
    void SetUp() override {
        if (!ipc_test::running_as_root()) {
            GTEST_SKIP() << "the queries of the root daemon";
        }
        zun_common::config::testing::reset_store();
        std::filesystem::create_directories(root() / "tmp");
    }
    void TearDown() override { zun_common::config::testing::reset_store(); }

    void start_main_channel() {
        kestrova::common::spawn_detached(runtime_->context().get_executor(), serve(channel_));
        const std::string pid_file = zun_common::config::ipc_path("") + ".pid";
        // Each pause drives the run time so that the detached server can come up. The loop gives
        // up after 100 rounds of 10 ms, about one second.
        for (int i = 0; i < 100 && !std::filesystem::exists(pid_file); ++i) {
            runtime_->block_on(pause(10ms));
        }
        ASSERT_TRUE(std::filesystem::exists(pid_file));
    }

    kestrova::ipc::SocksWs socks_ws() { return runtime_->block_on(kestrova::ipc::get_socks_ws_async(kShort)); }
    std::map<std::string, std::string> options() {
        return runtime_->block_on(kestrova::ipc::get_options_async(kShort));
    }

    ScriptedMainChannel channel_;
    // Declared after channel_ and so destroyed before it: the detached server task refers to the
    // handler, which must outlive the run time.
    std::unique_ptr<Runtime> runtime_ = std::move(*Runtime::build());
};

TEST_F(MainChannel, WithoutServerTheStoreAnswersAtOnce) {
    zun_common::config::set_option("allow-websocket", "Y");
    zun_common::config::set_option("custom-rendezvous-server", "rs.example");
    const auto start = std::chrono::steady_clock::now();
    // The default time limits apply here, not kShort. With no server to ask, the answer must come
    // without waiting them out.
    auto [socks, websocket] = runtime_->block_on(kestrova::ipc::get_socks_ws_async());
    auto all = runtime_->block_on(kestrova::ipc::get_options_async());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(socks.has_value());
    EXPECT_EQ(websocket, "Y");
    EXPECT_EQ(all, zun_common::config::get_options());
}

TEST_F(MainChannel, SilentServerFallsBackAfterTheReplyTime) {
    start_main_channel();
    const auto start = std::chrono::steady_clock::now();
    auto all = options();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(channel_.questions, 1);
    EXPECT_EQ(all, zun_common::config::get_options());
}

TEST_F(MainChannel, SocksAnswerIsStoredAndGiven) {
    start_main_channel();
    // The content is an array of two: the proxy record, then the websocket text. Both parts must
    // reach the caller and the store.
    channel_.answer =
        R"({"t":"SocksWs","c":[{"proxy":"socks5://proxy.example:1080","username":"user","password":"pw"},"Y"]})";
    auto [socks, websocket] = socks_ws();
    ASSERT_TRUE(socks.has_value());
    EXPECT_EQ(socks->proxy, "socks5://proxy.example:1080");
    EXPECT_EQ(socks->password, "pw");
    EXPECT_EQ(websocket, "Y");
    EXPECT_EQ(zun_common::config::get_socks(), socks);
    EXPECT_EQ(zun_common::config::get_option("allow-websocket"), "Y");

    // An answer of an absent record and the empty text clears both.
    channel_.answer = R"({"t":"SocksWs","c":[null,""]})";
    auto [cleared, empty] = socks_ws();
    EXPECT_FALSE(cleared.has_value());
    EXPECT_EQ(empty, "");
    EXPECT_FALSE(zun_common::config::get_socks().has_value());
}

TEST_F(MainChannel, AnswersWithoutContentLeaveTheStoreAlone) {
    zun_common::config::set_option("allow-websocket", "Y");
    start_main_channel();
    // Null content, no content and another message type all count as no answer, so the stored "Y"
    // stands. This differs from [null,""] in the test above, which is an answer and clears both
    // values.
    for (const char* answer : {R"({"t":"SocksWs","c":null})", R"({"t":"SocksWs"})", R"({"t":"Empty"})"}) {
        channel_.answer = answer;
        auto [socks, websocket] = socks_ws();
        EXPECT_FALSE(socks.has_value()) << answer;
        EXPECT_EQ(websocket, "Y") << answer;
    }
    const auto stored = zun_common::config::get_options();
    for (const char* answer : {R"({"t":"Options"})", R"({"t":"Options","c":null})", R"({"t":"Empty"})"}) {
        channel_.answer = answer;
        EXPECT_EQ(options(), stored) << answer;
    }
}

TEST_F(MainChannel, OptionsAnswerReplacesTheMap) {
    zun_common::config::set_option("allow-websocket", "Y");
    start_main_channel();
    // An empty map is a real answer and clears the options. The map is replaced as a whole and not
    // merged, so "allow-websocket" is gone afterwards.
    channel_.answer = R"({"t":"Options","c":{}})";
    EXPECT_TRUE(options().empty());
    EXPECT_EQ(zun_common::config::get_option("allow-websocket"), "");

    channel_.answer = R"({"t":"Options","c":{"direct-server":"Y"}})";
    EXPECT_EQ(options(), (std::map<std::string, std::string>{{"direct-server", "Y"}}));
}

TEST_F(MainChannel, FolderNotPrivateToRootIsNotBelieved) {
    start_main_channel();
    channel_.answer = R"({"t":"Options","c":{"direct-server":"Y"}})";
    const std::filesystem::path folder = zun_common::config::ipc_dir(0, "");
    // Done after the start, because creating the listener sets the folder's mode itself. The count
    // of zero below shows that the folder is judged before any question is sent.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    zun_common::log::Capture capture;
    EXPECT_EQ(options(), zun_common::config::get_options());
    EXPECT_EQ(channel_.questions, 0);
    EXPECT_TRUE(capture.contains("Ignored main ipc channel in untrusted folder: path=" + folder.string()));
}


TEST_F(MainChannel, NatTestNeedsADirectPath) {
    EXPECT_TRUE(kestrova::ipc::nat_test_applicable());
    zun_common::config::set_option("allow-websocket", "Y");
    EXPECT_FALSE(kestrova::ipc::nat_test_applicable());
    // Cleared so that the proxy alone accounts for the next refusal.
    zun_common::config::set_option("allow-websocket", "");
    zun_common::config::set_socks(Socks5Server{"socks5://proxy.example:1080", "", ""});
    EXPECT_FALSE(kestrova::ipc::nat_test_applicable());
}

}  // namespace
