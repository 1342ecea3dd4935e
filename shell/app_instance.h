#pragma once

// One running application per user, as the system keeps it: the first start
// of the application (the main window's role) holds the user's instance lock
// and takes links; a later start with a link of the program's scheme hands
// the link to the running one, which shows it through the App's link source
// (`listenUriLinks`), and ends. A plain start (no arguments) hands over the
// bare link of the scheme, which brings the running main window up. Roles of
// their own (`--cm`, `--install`, `--server`, a session window) and starts
// with other arguments run as they are, as a program started by hand does.
//
// The lock and the socket lie in the user's own IPC folder (user_folder.h);
// a link goes only to a listener of the same user and is taken only from a
// process of the same user, at most 64 KiB of it.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

inline constexpr std::size_t kMaxLinkBytes = 64 * 1024;

// Whether these arguments start the application itself (its main window).
bool is_application_start(const std::vector<std::string>& args);
// The link a start hands over: its first argument, when it is one of `scheme`
// ("kestrova://"); for a start without arguments the bare `scheme`.
std::optional<std::string> start_link(const std::vector<std::string>& args, const std::string& scheme);

class AppInstance {
public:
    // Takes the user's instance lock in `dir` (made or repaired as
    // user_folder.h says; a folder refused there is the error); a null
    // instance while another process holds it.
    static std::expected<std::unique_ptr<AppInstance>, std::string> claim(const std::filesystem::path& dir);
    ~AppInstance();
    AppInstance(const AppInstance&) = delete;
    AppInstance& operator=(const AppInstance&) = delete;

    // Takes links on a thread of its own; `deliver` answers whether the link was taken.
    std::expected<void, std::string> serve(std::function<bool(const std::string&)> deliver);

private:
    AppInstance(std::filesystem::path dir, int lock) : dir_(std::move(dir)), lock_(lock) {}
    struct Server;

    std::filesystem::path dir_;
    int lock_ = -1;
    std::shared_ptr<Server> server_;
};

// Hands the link to the instance serving in `dir`, waiting up to `patience`
// for it to take links (it may be starting); the error says why it was not
// taken. Nothing is sent when the folder is refused or had to be repaired,
// or when the listener is another user's.
std::expected<void, std::string> hand_over_link(const std::filesystem::path& dir, const std::string& link,
                                                std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

}  // namespace shell
