// A client process of the protected endpoint. `ask N` sends the configuration
// question N times on one connection; `close` sends a Close request. Each
// answer is printed as "answer: <json>", a failure as "error: <text>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/runtime.h"
#include "ipc/client.h"

namespace {

kestrova::common::Task<int> talk(std::string mode, int count) {
    auto connection = co_await kestrova::ipc::connect(1000, "_service");
    if (!connection) {
        std::printf("error: %s\n", connection.error().to_string().c_str());
        co_return 0;
    }
    for (int i = 0; i < count; ++i) {
        const kestrova::ipc::Data question = mode == "close" ? *kestrova::ipc::read_message(R"({"t":"Close"})")
                                                             : kestrova::ipc::sync_config_query();
        auto sent = co_await connection->send(question);
        if (!sent) {
            std::printf("error: %s\n", sent.error().to_string().c_str());
            co_return 0;
        }
        auto answer = co_await connection->next_timeout(5000);
        if (!answer) {
            std::printf("error: %s\n", answer.error().to_string().c_str());
            co_return 0;
        }
        if (!answer->has_value()) {
            std::printf("no message\n");
            continue;
        }
        std::printf("answer: %s\n", kestrova::ipc::write_message(**answer).c_str());
    }
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "ask";
    const int count = argc > 2 ? std::atoi(argv[2]) : 1;
    auto runtime = kestrova::common::Runtime::build();
    if (!runtime) {
        std::printf("error: %s\n", runtime.error().c_str());
        return 1;
    }
    const int status = (*runtime)->block_on(talk(mode, count));
    std::fflush(stdout);
    return status;
}
