// The executables of a test bundle, linked under their bundle names: as
// "service" the daemon (or, with --write-plists, the property-list writer),
// as "Kestrova" the agent (with --server) or the user interface. The daemon
// and the agent listen on their IPC sockets under the sandbox root. A file
// "job-mode" beside the link changes what they do: "daemon-exits",
// "agent-exits", "plists-fail", "plists-hang".

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "paths/paths.h"
#include "platform/macos/plists.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void wait_for_the_end() {
    for (;;) ::pause();
}

int listen_on(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        std::perror("listen");
        return 1;
    }
    wait_for_the_end();
}

int write_plists() {
    namespace macos = kestrova::platform::macos;
    const struct {
        const char* resource;
        const char* path;
    } lists[] = {
        {"daemon.plist", "/Library/LaunchDaemons/com.pellwin.Kestrova_service.plist"},
        {"agent.plist", "/Library/LaunchAgents/com.pellwin.Kestrova_server.plist"},
    };
    for (const auto& list : lists) {
        const auto text = macos::correct_app_name(*macos::embedded_resource(list.resource), "com.pellwin.kestrova",
                                                  "Kestrova");
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        if (!macos::write_file_atomically(zun_common::paths::system_path(list.path).string(), bytes)) {
            std::fprintf(stderr, "Failed to write plists: %s\n", list.path);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = argv[0];
    std::string mode;
    std::ifstream(self.parent_path() / "job-mode") >> mode;
    const std::string first = argc > 1 ? argv[1] : "";
    const fs::path root = zun_common::paths::root_prefix();
    if (self.filename() == "service") {
        if (first == "--write-plists") {
            if (mode == "plists-fail") {
                std::fprintf(stderr, "Failed to write plists: the new build cannot\n");
                return 1;
            }
            if (mode == "plists-hang") wait_for_the_end();
            return write_plists();
        }
        if (mode == "daemon-exits") return 1;
        return listen_on(root / "tmp/Kestrova-service/ipc_service");
    }
    if (first == "--server") {
        if (mode == "agent-exits") return 1;
        return listen_on(root / ("tmp/Kestrova-" + std::to_string(::getuid())) / "ipc");
    }
    wait_for_the_end();
}
