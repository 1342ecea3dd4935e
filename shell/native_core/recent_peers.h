#pragma once

#include <string>

#include "native_core/native_core.h"
#include "native_core/store.h"

namespace native_core {

// A session got in: the peer is a new stored peer again, and what its
// profile says of itself (user, host, platform) replaces what the core knew.
void learn_peer(NativeCore::Store& st, const std::string& peer);

// A sign-in whose password is to be remembered: the core keeps a salted
// digest of it with the peer and hands it to the main window
// ("sync_peer_hash_password_to_personal_ab" {"id", "hash"}) for the
// personal address book. The password itself goes nowhere.
void remember_password(NativeCore& core, NativeCore::Store& st, const std::string& peer, const std::string& password);

}  // namespace native_core
