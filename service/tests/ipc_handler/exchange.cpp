#include "exchange.h"

#include <boost/asio/local/connect_pair.hpp>

#include <gtest/gtest.h>

#include "common/hwcodec/hwcodec.h"
#include "common/runtime.h"
#include "config/app_paths.h"
#include "ipc/connection_state.h"
#include "ipc/handler.h"
#include "ipc/option_effects.h"
#include "ipc/switch_sides.h"
#include "privacy_mode/privacy_mode.h"

namespace handler_test {

namespace ipc = kestrova::ipc;

namespace {

// Counts the probe children a test would have started; starts none, since
// the probe child is this very test program.
class CountingLauncher final : public macos_standin::process::ChildLauncher {
public:
    std::expected<std::unique_ptr<macos_standin::process::ChildProcess>, std::string> spawn(
        const std::filesystem::path&, const std::vector<std::string>&) override {
        ++probe_children;
        return std::unexpected(std::string("no probe children in handler tests"));
    }
};

}  // namespace

int probe_children = 0;

std::vector<std::string> exchange(const std::string& message_text) {
    auto runtime = kestrova::common::Runtime::build();
    EXPECT_TRUE(runtime.has_value());
    auto task = [](std::string message_text) -> kestrova::common::Task<std::vector<std::string>> {
        auto executor = co_await boost::asio::this_coro::executor;
        ipc::Socket a(executor), b(executor);
        boost::asio::local::connect_pair(a, b);
        std::vector<std::string> answers;
        {
            ipc::Connection server(std::move(a));
            auto message = ipc::read_message(message_text);
            EXPECT_TRUE(message.has_value()) << message_text;
            if (!message) co_return answers;
            co_await ipc::handle_data(server, std::move(*message));
        }  // closing our end lets the reader see the end of the answers
        ipc::Connection client(std::move(b));
        for (;;) {
            auto next = co_await client.next_timeout(2000);
            if (!next || !next->has_value()) break;
            answers.push_back(ipc::write_message(**next));
        }
        co_return answers;
    };
    return (*runtime)->block_on(task(message_text));
}

void handle_with_peer_gone(const std::string& message_text) {
    auto runtime = kestrova::common::Runtime::build();
    ASSERT_TRUE(runtime.has_value());
    auto task = [](std::string message_text) -> kestrova::common::Task<void> {
        auto executor = co_await boost::asio::this_coro::executor;
        ipc::Socket a(executor), b(executor);
        boost::asio::local::connect_pair(a, b);
        b.close();
        ipc::Connection server(std::move(a));
        auto message = ipc::read_message(message_text);
        if (!message) co_return;
        co_await ipc::handle_data(server, std::move(*message));
    };
    (*runtime)->block_on(task(message_text));
}

std::string answer_to(const std::string& message_text) {
    auto answers = exchange(message_text);
    EXPECT_LE(answers.size(), 1u) << message_text;
    return answers.empty() ? std::string("<none>") : answers.front();
}

HandlerTest::HandlerTest() {
    scrap::common::hwcodec::testing::reset_config();
    scrap::common::hwcodec::testing::reset_check();
    probe_children = 0;
    scrap::common::hwcodec::testing::CheckEnvironment probe;
    probe.launcher = std::make_shared<CountingLauncher>();
    probe.start_thread = [](std::function<void()> body) -> std::expected<void, std::string> {
        body();
        return {};
    };
    scrap::common::hwcodec::testing::set_check_environment(std::move(probe));
    ipc::connection_state::testing::reset();
    kestrova::audio_service::testing::reset();
    kestrova::connection::testing::reset();
    kestrova::privacy_mode::testing::reset();
    zun_common::config::set_app_name("Kestrova");
}

HandlerTest::~HandlerTest() {
    scrap::common::hwcodec::testing::reset_check();
    scrap::common::hwcodec::testing::reset_config();
    ipc::connection_state::testing::reset();
    kestrova::connection::testing::reset();
    zun_common::config::set_app_name("Kestrova");
}

}  // namespace handler_test
