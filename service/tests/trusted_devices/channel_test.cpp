// Management requests over a real IPC connection: the request and answer
// travel as Data frames through the server and connection loops to the
// daemon's message handler.

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include "config/app_paths.h"
#include "ipc/client.h"
#include "ipc/handler.h"
#include "ipc/message.h"
#include "ipc/server.h"
#include "support.h"
#include "trusted_devices/management.h"

namespace td = kestrova::trusted_devices;
namespace asio = boost::asio;
using namespace td_test;
using namespace std::chrono_literals;
using kestrova::common::Runtime;
using kestrova::common::Task;
using kestrova::ipc::Connection;
using kestrova::ipc::Data;

namespace {

// Runs for as long as the server accepts connections. Any return counts as a test failure, and the
// error is read without a check because returning is itself the failure. The postfix is copied
// into the coroutine frame, while the handler is held by reference and must outlive this detached
// task.
Task<void> serve(std::string postfix, kestrova::ipc::DataHandler& handler) {
    auto result = co_await kestrova::ipc::start_server(postfix, handler);
    ADD_FAILURE() << "server ended: " << result.error().to_string();
}

// Waits by suspending on a timer, not by blocking the thread, so other coroutines on the same
// executor can advance meanwhile.
Task<void> pause(std::chrono::milliseconds how_long) {
    asio::steady_timer timer(co_await asio::this_coro::executor, how_long);
    co_await timer.async_wait(asio::use_awaitable);
}

// Sends one request on a fresh connection and gives back the answer as JSON text. A failure at any
// step comes back as plain text, so a failed comparison in a test prints the reason.
Task<std::string> ask(std::string postfix, std::string request) {
    auto connection = co_await kestrova::ipc::connect(1000, postfix);
    if (!connection) {
        co_return "connect failed: " + connection.error().to_string();
    }
    auto message = kestrova::ipc::read_message(request);
    if (!message) {
        co_return "unreadable request";
    }
    if (auto sent = co_await connection->send(*message); !sent) {
        co_return "send failed";
    }
    auto answer = co_await connection->next_timeout(5000);
    // Two layers to check before the double dereference below: the read itself may fail, or it may
    // succeed and carry no message.
    if (!answer || !answer->has_value()) {
        co_return "no answer";
    }
    co_return kestrova::ipc::write_message(**answer);
}

class ManagementChannelTest : public TrustedDevicesTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root() / "tmp");
        kestrova::common::spawn_detached(runtime_->context().get_executor(), serve(kPostfix, handler_));
        const std::string pid_file = zun_common::config::ipc_path(kPostfix) + ".pid";
        // Polls up to 100 times with a 10 ms pause, so about one second at most. The pauses run on
        // the runtime that serve was spawned on, and the pid file is the sign that the server has
        // started.
        for (int i = 0; i < 100 && !std::filesystem::exists(pid_file); ++i) {
            runtime_->block_on(pause(10ms));
        }
        // A fatal failure in SetUp makes gtest skip the test body, so no request is tried without
        // a server.
        ASSERT_TRUE(std::filesystem::exists(pid_file));
    }

    // The leading :: selects the free coroutine; a plain call would find this member, which hides
    // it.
    std::string ask(const std::string& request) { return runtime_->block_on(::ask(kPostfix, request)); }

    // Gives a list holding one id, hence the double brackets: id bytes 7, 8, 9 would print as
    // [[7,8,9]]. The id is the hash of the identity digest, which matches a grant stored without
    // an origin.
    static std::string ids_json(std::uint8_t identity) {
        auto id = td::sha256(digest_of(identity));
        std::string out = "[[";
        for (std::size_t i = 0; i < id.size(); ++i) out += (i ? "," : "") + std::to_string(id[i]);
        return out + "]]";
    }

    static constexpr const char* kPostfix = "_trusted_devices_test";
    // The daemon's own message handler, as it serves every endpoint.
    kestrova::ipc::DataHandler& handler_ = kestrova::ipc::service_data_handler();
    std::unique_ptr<Runtime> runtime_ = std::move(*Runtime::build());
};

TEST_F(ManagementChannelTest, ListRemoveRenewClearRoundTrip) {
    set_option("2fa", "otp");
    set_option("trusted-device-expiration-days", "30");
    Grants g;
    g.scope = current_scope();
    // Grant 1 has one day left and grant 2 never expires, since 0 means no end.
    g.records = {grant(1, kNow - 2 * kDay, kNow + kDay), grant(2, kNow - kDay, 0)};
    store(g);
    const auto [on_disk, legacy] = fields();
    EXPECT_TRUE(on_disk.starts_with("00"));
    EXPECT_EQ(on_disk.find("device"), std::string::npos);  // sealed, not clear text

    const std::string listed = ask(R"({"t":"TrustedDeviceManagement","c":"List"})");
    // The device list is a JSON string inside the JSON answer, so its own quotes arrive escaped.
    EXPECT_TRUE(listed.starts_with(R"({"t":"TrustedDeviceResponse","c":{"Ok":{"Devices":"{\"devices\":[{\"expires_at\":)"))
        << listed;
    EXPECT_NE(listed.find("device 1"), std::string::npos);
    EXPECT_NE(listed.find("device 2"), std::string::npos);

    EXPECT_EQ(ask(R"({"t":"TrustedDeviceManagement","c":{"Remove":)" + ids_json(2) + "}}"),
              R"({"t":"TrustedDeviceResponse","c":{"Ok":"Done"}})");
    EXPECT_EQ(ask(R"({"t":"TrustedDeviceManagement","c":{"Renew":)" + ids_json(1) + "}}"),
              R"({"t":"TrustedDeviceResponse","c":{"Ok":"Done"}})");
    auto renewed = stored_grants();
    ASSERT_TRUE(renewed.has_value());
    ASSERT_EQ(renewed->records.size(), 1u);
    // Renewal counts 30 days from now and replaces the single day that was left.
    EXPECT_EQ(renewed->records[0].info.expires_at, kNow + 30 * kDay);

    EXPECT_EQ(ask(R"({"t":"TrustedDeviceManagement","c":{"Renew":[]}})"),
              R"({"t":"TrustedDeviceResponse","c":{"Err":"Select at least one trusted device"}})");
    EXPECT_EQ(ask(R"({"t":"TrustedDeviceManagement","c":"Clear"})"),
              R"({"t":"TrustedDeviceResponse","c":{"Ok":"Done"}})");
    EXPECT_EQ(ask(R"({"t":"TrustedDeviceManagement","c":"List"})"),
              R"({"t":"TrustedDeviceResponse","c":{"Ok":{"Devices":"{\"devices\":[]}"}}})");
    // Clear keeps a readable, empty set in the store.
    EXPECT_TRUE(stored_grants()->records.empty());
}

}  // namespace
