#include "host_fixture.h"

#include <csignal>
#include <fstream>
#include <thread>

#include "config/app_paths.h"
#include "ipc/client.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrova::common::Task;
using kestrova::ipc::Data;

namespace {

Task<std::optional<Data>> exchange(std::string postfix, std::vector<Data> messages, std::chrono::milliseconds limit,
                                   bool wait_for_answer) {
    auto connection = co_await kestrova::ipc::connect(2000, postfix);
    if (!connection) co_return std::nullopt;
    for (const auto& message : messages) {
        auto sent = co_await connection->send(message);
        if (!sent) co_return std::nullopt;
    }
    if (!wait_for_answer) co_return std::nullopt;
    auto answer = co_await connection->next_timeout(static_cast<std::uint64_t>(limit.count()));
    if (!answer || !answer->has_value()) co_return std::nullopt;
    co_return std::move(**answer);
}

}  // namespace

void HandlerHost::SetUp() {
    fs::create_directories(root() / "tmp");
    auto runtime = kestrova::common::Runtime::build();
    ASSERT_TRUE(runtime.has_value()) << runtime.error();
    runtime_ = std::move(*runtime);
}

void HandlerHost::TearDown() {
    if (host_) {
        host_->signal(SIGKILL);
        host_->wait_exit(5s);
        host_.reset();
    }
}

void HandlerHost::start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--postfix", kPostfix});
    host_ = std::make_unique<Child>(HANDLER_HOST_BINARY, all, extra_env);
    const fs::path pid_file = zun_common::config::ipc_path(kPostfix) + ".pid";
    for (int i = 0; i < 500 && !fs::exists(pid_file); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(fs::exists(pid_file)) << host_->output();
}

std::optional<Data> HandlerHost::ask(const Data& question, std::chrono::milliseconds limit) {
    return runtime_->block_on(exchange(kPostfix, {question}, limit, true));
}

std::optional<Data> HandlerHost::ask_after(const std::vector<Data>& first, const Data& question,
                                           std::chrono::milliseconds limit) {
    std::vector<Data> all = first;
    all.push_back(question);
    return runtime_->block_on(exchange(kPostfix, std::move(all), limit, true));
}

void HandlerHost::tell(const Data& message) { runtime_->block_on(exchange(kPostfix, {message}, 0ms, false)); }

std::string HandlerHost::log_text() const {
    std::ifstream in(home() / "Library/Logs/Kestrova/handler_host/handler_host_rCURRENT.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t HandlerHost::count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

bool HandlerHost::wait_for_log(const std::string& needle, std::size_t times, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (count_of(log_text(), needle) < times) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace e2e
