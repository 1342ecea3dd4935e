#include "ipc/close.h"

#include <spawn.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "config/app_paths.h"
#include "ipc/listener.h"
#include "log/log.h"
#include "paths/paths.h"
#include "platform/macos/macos.h"
#include "privacy_mode/privacy_mode.h"
#include "server/input_service.h"

extern char** environ;

namespace kestrova::ipc {

StartRole role_from_arguments(std::span<const std::string> args) {
    StartRole role;
    if (args.size() < 2) {
        role.main = true;
        return role;
    }
    const std::string& first = args[1];
    role.server = first == "--server";
    role.main = first.size() < 2 || first[0] != '-' || first[1] != '-';
    return role;
}

StartRole process_role() {
    static const StartRole role = [] {
        std::vector<std::string> args;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string arg;
        while (std::getline(in, arg, '\0')) {
            args.push_back(arg);
        }
        return role_from_arguments(args);
    }();
    return role;
}

CloseActions process_close_actions() {
    CloseActions a;
    a.release_keys = [] { server::input_service::fix_key_down_timeout_at_exit(); };
    a.privacy_off = [] { (void)privacy_mode::turn_off_current(0, PrivacyModeState{PrivacyModeState::OffByPeer{}}); };
    a.remove_file = [](const std::string& path) { (void)::unlink(path.c_str()); };
    a.wait = [](std::chrono::milliseconds duration) -> Task<void> {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
        co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    };
    a.start_program = [](const std::string& program, const std::vector<std::string>& args) {
        std::vector<char*> argv;
        std::string prog = program;
        argv.push_back(prog.data());
        std::vector<std::string> copies = args;
        for (auto& c : copies) argv.push_back(c.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // The child is not waited for; a failure to start is ignored.
        (void)::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ);
    };
    a.terminate_app = [] { platform::macos::terminate_app(); };
    a.exit = [](int status) {
        std::fflush(nullptr);
        std::_Exit(status);
    };
    return a;
}

Task<void> run_close_sequence(StartRole role, CloseActions& actions) {
    ZLOG_INFO(kTarget, "Receive close message");
    actions.release_keys();
    if (role.server) {
        actions.privacy_off();
    }
    if (role.main) {
        actions.remove_file(zun_common::config::ipc_path(""));
        co_await actions.wait(std::chrono::milliseconds(1500));
        const std::string program = zun_common::paths::system_path("/usr/bin/open").string();
        const std::vector<std::string> args = {
            "-n", zun_common::paths::system_path("/Applications/" + zun_common::config::app_name() + ".app").string()};
        actions.start_program(program, args);
        co_await actions.wait(std::chrono::milliseconds(300));
        actions.terminate_app();
    }
    actions.exit(-1);
}

Task<void> handle_close() {
    auto actions = process_close_actions();
    co_await run_close_sequence(process_role(), actions);
}

}  // namespace kestrova::ipc
