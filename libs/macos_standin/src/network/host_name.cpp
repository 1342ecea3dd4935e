#include "network/host_name.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace macos_standin::network {
namespace {
std::mutex g_mutex;
std::optional<std::expected<std::string, std::string>> g_answer;
}  // namespace

std::expected<std::string, std::string> host_name() {
    {
        std::lock_guard guard(g_mutex);
        if (g_answer) return *g_answer;
    }
    char buffer[256] = {};
    if (::gethostname(buffer, 255) != 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    return std::string(buffer, ::strnlen(buffer, 255));
}

namespace testing {
void set_host_name(std::optional<std::expected<std::string, std::string>> answer) {
    std::lock_guard guard(g_mutex);
    g_answer = std::move(answer);
}
}  // namespace testing

}  // namespace macos_standin::network
