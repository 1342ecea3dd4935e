// A sibling application of the daemon that changes settings as the stand-in
// core does and lets its configuration sync carry them:
//   HOME KEY=VALUE... [password=TEXT]
// Sets HOME first (its own configuration files), stores the options and the
// permanent password, reports every change to the sync in one burst and
// prints "synced N failed M" once the sync has settled.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/options.h"
#include "config/permanent_password.h"
#include "native_core/config_sync.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    ::setenv("HOME", argv[1], 1);
    native_core::ConfigSync sync(&native_core::sync_with_daemon);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos) return 2;
        const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        if (key == "password") {
            if (!zun_common::config::set_permanent_password(value)) return 3;
        } else {
            zun_common::config::set_option(key, value);
        }
        sync.changed();
    }
    // One grouped exchange (within its 3 s limit), or a failure and its retry.
    for (int waited = 0; waited < 120 && sync.done() + sync.failed() == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("synced %d failed %d\n", sync.done(), sync.failed());
    return sync.done() == 1 ? 0 : 1;
}
