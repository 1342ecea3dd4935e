#include "config/local_config.h"

#include "config/app_paths.h"
#include "config/record_toml.h"
#include "log/log.h"

namespace zun_common::config {
namespace {
constexpr const char* kTarget = "zun_common::config";
}

LocalConfig LocalConfig::load() {
    auto path = config_file_path("_local");
    auto loaded = load_local_config_path(path);
    if (loaded) {
        return std::move(*loaded);
    }
    if (!loaded.error().is_not_found()) {
        ZLOG_ERROR(kTarget, "Failed to load config '{}': {}", path.string(), loaded.error().text());
    }
    return {};
}

bool LocalConfig::store(const LocalConfig& record) {
    auto stored = store_path(config_file_path("_local"), record);
    if (!stored) {
        ZLOG_ERROR(kTarget, "Failed to store _local config: {}", stored.error().text());
        return false;
    }
    return true;
}

LocalConfig get_local_config() {
    return with_local_config_read([](const LocalConfig& r) { return r; });
}

namespace detail {
LocalConfigHolder& local_config_holder() {
    static LocalConfigHolder holder([] { return LocalConfig::load(); });
    return holder;
}
}  // namespace detail

}  // namespace zun_common::config
