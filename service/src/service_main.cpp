#include "service_main.h"

#include <cstdio>

#include "common/runtime.h"
#include "custom_client/custom_client.h"
#include "log/log.h"
#include "platform/macos/macos.h"
#include "platform/macos/plists.h"
#include "text/utf8.h"
#include "zuns_http/http_client.h"

namespace kestrova::service {

Mode choose_mode(std::span<const std::string> args) {
    if (args.size() >= 2 && args[1] == "--write-plists") {
        return Mode::WritePlists;
    }
    return Mode::Daemon;
}

int main(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::string arg(argv[i]);
        if (!zun_common::text::is_valid_utf8(arg)) {
            std::fprintf(stderr, "service: argument %d is not valid UTF-8\n", i);
            return 2;
        }
        args.push_back(std::move(arg));
    }

    // Before the mode is chosen: the custom settings can rename the
    // application, which both modes build their paths from.
    zun_common::custom_client::load_custom_client_config();

    if (choose_mode(args) == Mode::WritePlists) {
        auto written = platform::macos::write_plists();
        if (!written) {
            std::fprintf(stderr, "Failed to write plists: %s\n", written.error().c_str());
            return 1;
        }
        return 0;
    }

    // A write to a peer that has gone must be an error, never the end of the daemon.
    common::ignore_sigpipe();
    // The handle owns the log writers here, so it lives as long as the daemon.
    auto log = zun_common::setup_logging("service");
    zuns_http::http_client::load_connect_to_from_environment();
    platform::macos::run_service();
    return 0;
}

}  // namespace kestrova::service
