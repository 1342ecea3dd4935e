#include "exchange.h"

#include <boost/asio/local/connect_pair.hpp>

#include <gtest/gtest.h>

#include "common/runtime.h"
#include "config/app_paths.h"
#include "ipc/connection_state.h"
#include "ipc/handler.h"
#include "ipc/option_effects.h"
#include "ipc/switch_sides.h"
#include "privacy_mode/privacy_mode.h"

namespace handler_test {

namespace ipc = kestrova::ipc;

std::vector<std::string> exchange(const std::string& message_text) {
    auto runtime = kestrova::common::Runtime::build();
    EXPECT_TRUE(runtime.has_value());
    auto task = [&]() -> kestrova::common::Task<std::vector<std::string>> {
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
    return (*runtime)->block_on(task());
}

void handle_with_peer_gone(const std::string& message_text) {
    auto runtime = kestrova::common::Runtime::build();
    ASSERT_TRUE(runtime.has_value());
    auto task = [&]() -> kestrova::common::Task<void> {
        auto executor = co_await boost::asio::this_coro::executor;
        ipc::Socket a(executor), b(executor);
        boost::asio::local::connect_pair(a, b);
        b.close();
        ipc::Connection server(std::move(a));
        auto message = ipc::read_message(message_text);
        if (!message) co_return;
        co_await ipc::handle_data(server, std::move(*message));
    };
    (*runtime)->block_on(task());
}

std::string answer_to(const std::string& message_text) {
    auto answers = exchange(message_text);
    EXPECT_LE(answers.size(), 1u) << message_text;
    return answers.empty() ? std::string("<none>") : answers.front();
}

HandlerTest::HandlerTest() {
    ipc::connection_state::testing::reset();
    kestrova::audio_service::testing::reset();
    kestrova::connection::testing::reset();
    kestrova::privacy_mode::testing::reset();
    zun_common::config::set_app_name("Kestrova");
}

HandlerTest::~HandlerTest() {
    ipc::connection_state::testing::reset();
    kestrova::connection::testing::reset();
    zun_common::config::set_app_name("Kestrova");
}

}  // namespace handler_test
