#include "config/runtime.h"

#include <atomic>

#include "config/config2.h"
#include "config/key_pair_cache.h"
#include "config/local_config.h"
#include "config/main_config.h"
#include "config/record_toml.h"
#include "password_security/password_security.h"

namespace zun_common::config {
namespace {
std::atomic<clock::Clock*> g_clock{nullptr};
}

clock::Clock& store_clock() {
    auto* c = g_clock.load();
    return c != nullptr ? *c : clock::system_clock();
}

namespace detail {
void wait_for_key_pair_writers();
}

namespace testing {
void set_store_clock(clock::Clock* c) { g_clock.store(c); }

void wait_for_background_stores() { detail::wait_for_key_pair_writers(); }

void reset_store() {
    wait_for_background_stores();
    detail::config_holder().reset();
    detail::config2_holder().reset();
    detail::local_config_holder().reset();
    {
        auto& cache = key_pair_cache();
        std::lock_guard guard(cache.lock);
        cache.pair.reset();
    }
    password_security::testing::reset_machine_uid();
    password_security::testing::reset_temporary_password();
    forget_kept_records();
}
}  // namespace testing

}  // namespace zun_common::config
