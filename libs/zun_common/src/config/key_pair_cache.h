#pragma once

#include <mutex>
#include <optional>

#include "config/records.h"

namespace zun_common::config {

// KEY_PAIR: the process-wide cache of the device key pair. Lock order: the
// CONFIG lock (where held) before this one.
struct KeyPairCache {
    std::mutex lock;
    std::optional<KeyPair> pair;
};

KeyPairCache& key_pair_cache();

}  // namespace zun_common::config
