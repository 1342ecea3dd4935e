#pragma once

// The user's own IPC folder under the shared temporary folder, where the
// shell's per-user endpoints (the instance lock, the link socket, the server
// role's main channel) lie. It is held to the daemon's rules for an
// ordinary endpoint folder, because anyone can make a folder or a link of
// that name first: made mode 0700 without following a link, refused when it
// is a link, not a folder, or another user's; a folder of ours whose mode had
// to be repaired may hold what others planted, so the entries named are
// removed from it before use.

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ipc/endpoint.h"

namespace shell {

struct UserFolder {
    kestrova::ipc::ipc_fs::DirFd fd;  // the folder, opened without following a link
    bool repaired = false;            // its mode was open: what it held is gone
};

// Makes or repairs `dir` (its parents too, which lie under the sandbox root
// or are the system's /tmp) and opens it; `untrusted` are the entries that
// go when it had to be repaired. The error is the daemon's wording.
std::expected<UserFolder, std::string> open_user_folder(const std::filesystem::path& dir,
                                                        std::initializer_list<std::string_view> untrusted);

}  // namespace shell
