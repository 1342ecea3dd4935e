/*
 * Copies a daemon and its application into a bundle tree, starts the daemon from there and polls
 * its log until it serves. The folder layOutBundle returns is what startDaemon takes, so the tree
 * has to be laid out first.
 */
#include "e2e/daemon_bundle.h"

#include <fstream>

#include <gtest/gtest.h>

namespace e2e {

namespace fs = std::filesystem;

fs::path layOutBundle(const fs::path& root, const fs::path& daemon, const fs::path& application, const std::string& machineId) {
    const fs::path bundle = root / "Applications/Kestrova.app/Contents/MacOS";
    fs::create_directories(bundle);
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "etc");
    std::ofstream(root / "etc/machine-id") << machineId << "\n";
    // Without options copy_file throws when the target exists, so a root can be laid out only
    // once.
    fs::copy_file(daemon, bundle / "service");
    fs::copy_file(application, bundle / "Kestrova");
    for (fs::path p = bundle; p != root.parent_path(); p = p.parent_path()) fs::permissions(p, fs::perms(0755));
    return bundle;
}

fs::path daemonLog(const fs::path& home) { return home / "Library/Logs/Kestrova/service/service_rCURRENT.log"; }

std::unique_ptr<Child> startDaemon(const fs::path& bundle, const fs::path& home, std::size_t times,
                                   std::chrono::milliseconds limit) {
    auto daemon = std::make_unique<Child>((bundle / "service").string(), std::vector<std::string>{}, std::vector<std::string>{});
    // A non-fatal check: the Child is returned even after a time-out, with its output and the log
    // in the failure message.
    EXPECT_TRUE(wait_for_in_file(daemonLog(home), kDaemonServes, limit, times))
        << daemon->collect_output() << read_file(daemonLog(home));
    return daemon;
}

bool closedWithoutAnswer(const std::string& output) {
    // An answer anywhere in the output outweighs an error line that follows it.
    return output.find("answer: ") == std::string::npos &&
           (output.find("error: reset by the peer") != std::string::npos ||
            output.find("error: Connection reset by peer") != std::string::npos ||
            output.find("error: Broken pipe") != std::string::npos);
}

}  // namespace e2e
