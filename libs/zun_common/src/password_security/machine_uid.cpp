#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "config/main_config.h"
#include "config/runtime.h"
#include "log/log.h"
#include "machine/machine_id.h"
#include "password_security/password_security.h"

namespace zun_common {
namespace {

constexpr const char* kTarget = "zun_common";
constexpr int kMaxLateFailureLines = 30;

struct MachineUid {
    std::mutex startup_lock;
    bool startup_done = false;
    std::mutex value_lock;
    std::optional<std::string> value;  // write-once
    std::atomic<int> late_failures{0};
};

MachineUid& cell() {
    static MachineUid c;
    return c;
}

std::string effective_user_name() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 512);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return "Unknown";
    }
    std::string name(found->pw_name);
    while (!name.empty() && name.back() == '\0') name.pop_back();
    return name;
}

std::string remember(std::string uid) {
    auto& c = cell();
    std::lock_guard guard(c.value_lock);
    if (!c.value) {
        c.value = std::move(uid);
    }
    return *c.value;
}

void startup_read() {
    auto& c = cell();
    std::lock_guard guard(c.startup_lock);
    if (c.startup_done) {
        return;
    }
    c.startup_done = true;
    int attempts = effective_user_name() == "root" ? 16 : 8;
    for (int n = 0; n < attempts; ++n) {
        auto uid = macos_standin::machine::read_platform_uuid();
        if (uid) {
            remember(std::move(*uid));
            return;
        }
        ZLOG_ERROR(kTarget, "Failed to get machine uid in macOS retry #{}: {}", n, uid.error());
        config::store_clock().sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

std::vector<std::uint8_t> get_machine_uid() {
    startup_read();
    auto& c = cell();
    {
        std::lock_guard guard(c.value_lock);
        if (c.value) {
            return {c.value->begin(), c.value->end()};
        }
    }
    auto uid = macos_standin::machine::read_platform_uuid();
    if (uid) {
        auto kept = remember(std::move(*uid));
        return {kept.begin(), kept.end()};
    }
    int seen = c.late_failures.load();
    while (seen < kMaxLateFailureLines && !c.late_failures.compare_exchange_weak(seen, seen + 1)) {
    }
    if (seen < kMaxLateFailureLines) {
        ZLOG_ERROR(kTarget, "Failed to get machine uid: {}", uid.error());
    }
    // The public key stands in; it is never remembered as the identifier.
    return config::get_key_pair().public_key;
}

namespace password_security::testing {
void reset_machine_uid() {
    auto& c = cell();
    std::lock_guard g1(c.startup_lock);
    std::lock_guard g2(c.value_lock);
    c.startup_done = false;
    c.value.reset();
    c.late_failures = 0;
}
}  // namespace password_security::testing

}  // namespace zun_common
