#pragma once

// A sandbox root with the stand-in system tools, an installed bundle with
// its two property lists, and test images: tar archives of a bundle, which
// the stand-in hdiutil attaches.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testkit/sandbox.h"
#include "testkit/standin_tools.h"

namespace platform_test {

namespace fs = std::filesystem;

inline std::string info_plist(const std::string& identifier, const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>" + identifier + "</string>\n"
           "\t<key>CFBundleShortVersionString</key>\n\t<string>" + version + "</string>\n"
           "</dict>\n</plist>\n";
}

class UpdateFixture : public testkit::SandboxTest {
protected:
    UpdateFixture() {
        testkit::install_standin_tools(root());
        make_bundle(installed(), "com.pellwin.kestrova", "1.5.1");
        testkit::write_text(daemon_plist(), "daemon plist\n");
        testkit::write_text(agent_plist(), "agent plist\n");
    }

    fs::path installed() const { return root() / "Applications/Kestrova.app"; }
    fs::path daemon_plist() const { return root() / "Library/LaunchDaemons/com.pellwin.Kestrova_service.plist"; }
    fs::path agent_plist() const { return root() / "Library/LaunchAgents/com.pellwin.Kestrova_server.plist"; }

    // A bundle with Info.plist, both executables and a framework whose
    // Versions/Current names Versions/A.
    static void make_bundle(const fs::path& bundle, const std::string& identifier, const std::string& version) {
        testkit::write_text(bundle / "Contents/Info.plist", info_plist(identifier, version));
        testkit::write_text(bundle / "Contents/MacOS/Kestrova", "#!/bin/sh\n", fs::perms(0755));
        testkit::write_text(bundle / "Contents/MacOS/service", "#!/bin/sh\n", fs::perms(0755));
        const fs::path framework = bundle / "Contents/Frameworks/Core.framework";
        testkit::write_text(framework / "Versions/A/Core", "code", fs::perms(0755));
        fs::create_directory_symlink("A", framework / "Versions/Current");
        fs::create_symlink("Versions/Current/Core", framework / "Core");
    }

    // A tar image of the bundle at `bundle`, as "<name>.app" at its top.
    fs::path make_image(const fs::path& bundle, const std::string& name = "Kestrova") const {
        const fs::path image = root() / "download/Kestrova.dmg";
        fs::create_directories(image.parent_path());
        const std::string command = "tar -cf '" + image.string() + "' -C '" + bundle.parent_path().string() +
                                    "' --transform 's,^" + bundle.filename().string() + "," + name + ".app,' '" +
                                    bundle.filename().string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("tar failed");
        return image;
    }

    // The release candidate: a bundle of `version` in the work area.
    fs::path candidate(const std::string& version = "1.5.2", const std::string& identifier = "com.pellwin.kestrova") const {
        const fs::path bundle = root() / "build-area/Kestrova.app";
        fs::remove_all(bundle);
        make_bundle(bundle, identifier, version);
        return bundle;
    }

    // Every file below `dir` with its content (links as "-> target").
    static std::map<std::string, std::string> snapshot(const fs::path& dir) {
        std::map<std::string, std::string> out;
        if (!fs::exists(dir)) return out;
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
            const auto relative = fs::relative(it->path(), dir).string();
            if (it->is_symlink()) {
                out[relative] = "-> " + fs::read_symlink(it->path()).string();
                it.disable_recursion_pending();
            } else if (it->is_regular_file()) {
                out[relative] = testkit::read_text(it->path());
            } else {
                out[relative] = "<dir>";
            }
        }
        return out;
    }

    // The private folders that a pattern under /tmp made.
    std::vector<fs::path> temp_dirs(const std::string& prefix) const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(root() / "tmp")) {
            if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
        }
        return out;
    }
};

}  // namespace platform_test
