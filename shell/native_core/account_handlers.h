#pragma once

// The stand-in core's account calls: the address-book and group caches in
// files of the user's own, and the external sign-in against the API server.

#include <string>
#include <unordered_map>

#include "native_core/native_core.h"

namespace native_core {

// How long an external sign-in waits for the user, and how often it asks.
inline constexpr std::chrono::seconds kAccountAuthLimit{120};
inline constexpr std::chrono::milliseconds kAccountAuthPoll{1000};
// A cache file past this is not read.
inline constexpr size_t kMaxCacheBytes = 32 * 1024 * 1024;

void register_account_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& handlers);

}  // namespace native_core
