#include "config/app_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "paths/paths.h"
#include "text/utf8.h"

namespace zun_common::config {
namespace {

constexpr std::string_view kStockAppName = "Kestrova";
constexpr std::string_view kOrg = "com.pellwin";

struct AppName {
    std::shared_mutex lock;
    std::string value{kStockAppName};
};

AppName& app_name_cell() {
    static AppName cell;
    return cell;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return text;
    }
    std::string::size_type at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

std::filesystem::path home_from_user_database() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 512);
    passwd entry{};
    passwd* found = nullptr;
    while (true) {
        int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        break;
    }
    if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return {};
    }
    // The daemon's home (/var/root) is a fixed system path: keep it inside the sandbox.
    return paths::system_path(found->pw_dir);
}

}  // namespace

std::string app_name() {
    auto& cell = app_name_cell();
    std::shared_lock guard(cell.lock);
    return cell.value;
}

void set_app_name(std::string name) {
    auto& cell = app_name_cell();
    std::unique_lock guard(cell.lock);
    cell.value = std::move(name);
}

std::string org() { return std::string(kOrg); }

std::filesystem::path home_dir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    return home_from_user_database();
}

std::filesystem::path config_path(const std::filesystem::path& name) {
    auto home = home_dir();
    if (home.empty()) {
        return {};
    }
    std::string folder;
    for (const auto& part : {org(), app_name()}) {
        auto dashed = replace_all(part, " ", "-");
        if (dashed.empty()) {
            continue;
        }
        if (!folder.empty()) {
            folder += '.';
        }
        folder += dashed;
    }
    std::filesystem::path dir = home / "Library/Application Support" / folder;
    if (text::is_valid_utf8(dir.native())) {
        dir = replace_all(dir.native(), "Application Support", "Preferences");
    }
    return dir / name;
}

std::filesystem::path config_file_path(std::string_view suffix) {
    std::string file_name = app_name();
    file_name += suffix;
    auto path = config_path(file_name);
    if (path.empty() || !path.has_filename()) {
        return path;
    }
    // An existing extension is kept in front of ours ("A.B" gives "A.B.toml").
    path += ".toml";
    return path;
}

std::filesystem::path log_path() {
    auto home = home_dir();
    if (home.empty()) {
        return {};
    }
    return home / "Library/Logs" / app_name();
}

bool is_protected_ipc_postfix(std::string_view postfix) {
    return postfix == "_service" || postfix.starts_with("_uinput_");
}

std::string ipc_dir(std::uint32_t uid, std::string_view postfix) {
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + string here.
    std::string dir("/tmp/");
    dir.append(app_name());
    if (is_protected_ipc_postfix(postfix)) {
        dir.append("-service");
    } else {
        dir.append("-");
        dir.append(std::to_string(uid));
    }
    return paths::system_path(dir).string();
}

std::string ipc_path(std::string_view postfix) {
    std::string path = ipc_dir(static_cast<std::uint32_t>(::geteuid()), postfix);
    if (!path.ends_with('/')) {
        path += '/';
    }
    path += "ipc";
    path += postfix;
    if (!text::is_valid_utf8(path)) {
        return {};
    }
    return path;
}

std::error_code make_private_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
    auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (auto failed = make_private_folders(parent)) return failed;
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have taken the owner's own bits.
        if (::chmod(folder.c_str(), 0700) != 0) return {errno, std::generic_category()};
    } else if (errno != EEXIST) {
        return {errno, std::generic_category()};
    }
    if (!std::filesystem::is_directory(folder, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    return {};
}

}  // namespace zun_common::config
