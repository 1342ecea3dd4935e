#include "service_main.h"

#include <cstdio>

#include "text/utf8.h"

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

    switch (choose_mode(args)) {
    case Mode::WritePlists:
        std::fprintf(stderr, "Failed to write plists: the property-list writer is not built yet\n");
        return 1;
    case Mode::Daemon:
        std::fprintf(stderr, "service: the daemon role is not built yet\n");
        return 1;
    }
    return 1;
}

}  // namespace kestrova::service
