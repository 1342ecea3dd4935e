#include "user_folder.h"

namespace shell {

namespace ipc_fs = kestrova::ipc::ipc_fs;

std::expected<UserFolder, std::string> open_user_folder(const std::filesystem::path& dir,
                                                        std::initializer_list<std::string_view> untrusted) {
    const std::string parent = dir.string();
    std::error_code ec;
    if (const auto above = dir.parent_path(); !above.empty() && !std::filesystem::exists(above, ec)) {
        std::filesystem::create_directories(above, ec);
    }
    // The user's folder is that of an ordinary endpoint (postfix ""): 0700, the user's own.
    auto state = ipc_fs::prepare_parent("", parent, false);
    if (!state) return std::unexpected(state.error().to_string());
    auto fd = ipc_fs::open_dir_nofollow(parent);
    if (!fd) return std::unexpected("failed to open ipc parent dir (no-follow): postfix=, parent=" + parent + ", err=" +
                                    kestrova::ipc::Error::from_errno(fd.error()).to_string());
    UserFolder folder{std::move(*fd), state->repaired};
    if (folder.repaired) {
        for (const auto name : untrusted) {
            if (auto removed = ipc_fs::remove_parent_entry(folder.fd.get(), parent, name); !removed) {
                return std::unexpected(removed.error().to_string());
            }
        }
    }
    return folder;
}

}  // namespace shell
