#include "common/hwcodec/hwcodec.h"

#include <mutex>

#include "config/config_file.h"
#include "config/toml_writer.h"
#include "log/log.h"

namespace scrap::common::hwcodec {

namespace {

constexpr const char* kTarget = "scrap::common::hwcodec";

struct CachedConfig {
    std::mutex mutex;
    std::optional<HwCodecConfig> config;
};

struct ConfigSet {
    std::mutex mutex;
    bool set = false;
};

CachedConfig& cached_config() {
    static CachedConfig value;
    return value;
}

ConfigSet& config_set() {
    static ConfigSet value;
    return value;
}

}  // namespace

void set_config(std::string json) {
    auto record = read_config(json);
    if (!record) {
        // A record that cannot be read must not replace a good file other
        // processes read, nor stop later probes by raising the flag.
        ZLOG_WARN(kTarget, "Ignored a hwcodec config that is not a valid record: {}", record.error().to_string());
        return;
    }
    ZLOG_INFO(kTarget, "set hwcodec config");
    ZLOG_DEBUG(kTarget, "{}", describe(*record));

    zun_common::config::TomlWriter file;
    file.string("config", write_pretty(*record));
    // A failed write is logged by the store; the record is still cached.
    (void)zun_common::config::store_record("_hwcodec", file);

    {
        auto& cache = cached_config();
        std::lock_guard guard(cache.mutex);
        cache.config = std::move(*record);
    }
    {
        auto& flag = config_set();
        std::lock_guard guard(flag.mutex);
        flag.set = true;
    }
}

std::optional<HwCodecConfig> get_config() {
    if (!is_config_set()) {
        return std::nullopt;
    }
    auto& cache = cached_config();
    std::lock_guard guard(cache.mutex);
    return cache.config;
}

bool is_config_set() {
    auto& flag = config_set();
    std::lock_guard guard(flag.mutex);
    return flag.set;
}

namespace testing {
void reset_config() {
    {
        auto& cache = cached_config();
        std::lock_guard guard(cache.mutex);
        cache.config.reset();
    }
    auto& flag = config_set();
    std::lock_guard guard(flag.mutex);
    flag.set = false;
}
}  // namespace testing

}  // namespace scrap::common::hwcodec
