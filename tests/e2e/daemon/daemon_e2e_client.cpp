// A sibling application of the daemon, speaking to "_service".
//   sync FIRST COUNT [KEY=VALUE...]
//                     runs COUNT configuration syncs on one connection; round n
//                     sets the device ID to "e2e-<n>", the option "e2e-round"
//                     to n and the options given, on top of the pair the
//                     daemon answers
//   close             sends a close request
//   garbage           sends a frame that holds no message
// Prints "answer: <json>" per answer, "round <n> ok" per accepted sync,
// "error: <text>" when the connection fails.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "ipc/client.h"
#include "ipc/message.h"

namespace {

using kestrova::common::Task;
using kestrova::ipc::Connection;
using kestrova::ipc::Data;

Task<std::optional<Data>> ask(Connection& connection, const Data& question) {
    auto sent = co_await connection.send(question);
    if (!sent) {
        std::printf("error: %s\n", sent.error().to_string().c_str());
        co_return std::nullopt;
    }
    auto answer = co_await connection.next_timeout(10000);
    if (!answer) {
        std::printf("error: %s\n", answer.error().to_string().c_str());
        co_return std::nullopt;
    }
    if (!answer->has_value()) {
        std::printf("no message\n");
        co_return std::nullopt;
    }
    co_return std::move(**answer);
}

Task<int> sync_rounds(Connection& connection, int first, int count, std::map<std::string, std::string> options) {
    const Data query = kestrova::ipc::sync_config_query();
    auto current = co_await ask(connection, query);
    if (!current) co_return 1;
    const auto* pair = current->get_if<kestrova::ipc::data::SyncConfig>();
    if (pair == nullptr || !pair->value) {
        std::printf("answer: %s\n", current->serialize().c_str());
        co_return 1;
    }
    kestrova::ipc::ConfigPair base = **pair->value;
    for (int n = first; n < first + count; ++n) {
        kestrova::ipc::ConfigPair next = base;
        next.config.id = "e2e-" + std::to_string(n);
        next.config2.options["e2e-round"] = std::to_string(n);
        for (const auto& [key, value] : options) next.config2.options[key] = value;
        const Data sync(kestrova::ipc::data::SyncConfig{kestrova::ipc::Box<kestrova::ipc::ConfigPair>(next)});
        auto answer = co_await ask(connection, sync);
        if (!answer) co_return 1;
        if (*answer != Data(kestrova::ipc::data::SyncConfig{})) {
            std::printf("answer: %s\n", answer->serialize().c_str());
            co_return 1;
        }
        std::printf("round %d ok\n", n);
        std::fflush(stdout);
    }
    co_return 0;
}

Task<int> talk(std::vector<std::string> args) {
    auto connection = co_await kestrova::ipc::connect(2000, "_service");
    if (!connection) {
        std::printf("error: %s\n", connection.error().to_string().c_str());
        co_return 1;
    }
    const std::string mode = args.empty() ? "" : args[0];
    if (mode == "sync") {
        const int first = args.size() > 1 ? std::atoi(args[1].c_str()) : 1;
        const int count = args.size() > 2 ? std::atoi(args[2].c_str()) : 1;
        std::map<std::string, std::string> options;
        for (std::size_t i = 3; i < args.size(); ++i) {
            const auto equals = args[i].find('=');
            if (equals != std::string::npos) options[args[i].substr(0, equals)] = args[i].substr(equals + 1);
        }
        co_return co_await sync_rounds(*connection, first, count, std::move(options));
    }
    if (mode == "close") {
        const Data close = *kestrova::ipc::read_message(R"({"t":"Close"})");
        auto answer = co_await ask(*connection, close);
        if (answer) std::printf("answer: %s\n", answer->serialize().c_str());
        co_return 0;
    }
    if (mode == "garbage") {
        const std::string junk = "\x01\x02{\"t\":\"SyncConfig\",\"c\":{\"config\":";
        auto sent = co_await connection->send_frame(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
        if (!sent) {
            std::printf("error: %s\n", sent.error().to_string().c_str());
            co_return 0;
        }
        auto answer = co_await connection->next_timeout(5000);
        if (!answer) {
            std::printf("error: %s\n", answer.error().to_string().c_str());
        } else {
            std::printf("answer: %s\n", answer->has_value() ? (**answer).serialize().c_str() : "no message");
        }
        co_return 0;
    }
    std::printf("error: unknown mode\n");
    co_return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto runtime = kestrova::common::Runtime::build();
    if (!runtime) {
        std::printf("error: %s\n", runtime.error().c_str());
        return 1;
    }
    const int status = (*runtime)->block_on(talk(std::move(args)));
    std::fflush(stdout);
    return status;
}
