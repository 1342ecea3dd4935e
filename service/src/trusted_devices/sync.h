#pragma once

// The blocking tasks behind the IPC writes that touch what the grants depend
// on: a configuration sync, an option write, a permanent-password write and a
// salt write. Each keeps the stored grant set in step with the write: a
// change of the authentication scope revokes every grant and binds the empty
// set to the new scope; a change of the lifetime only shortens expiries.
//
// Fail-closed: when a step after a revoke fails, the grants stay revoked and
// the error is logged and returned; nothing is rolled back into trust.
// All run on the blocking pool; lock order is the storage lock, then the
// configuration locks.

#include <expected>
#include <string>

#include "common/runtime.h"
#include "config/records.h"
#include "trusted_devices/error.h"
#include "trusted_devices/policy.h"

namespace kestrova::trusted_devices {

// Stores both records, then writes the grant fields the sync carries, but
// only when the scope of the written configuration is consistent.
std::expected<void, Error> sync_config(zun_common::config::Config config, zun_common::config::Config2 config2);

namespace policy {

// `check_scope`: the caller's estimate, made before the task, that the write
// changes what the scope covers. A map the configuration file did not take is
// an error (errors::kOptionsNotStored): the running options stay as they were.
std::expected<void, Error> apply_options(OptionMap options, bool check_scope);
// The result is whether the configuration store accepted the password.
std::expected<bool, Error> apply_permanent_password(std::string password, bool check_scope);
// The result is whether the salt is the stored one afterwards (refused or
// not written: false).
std::expected<bool, Error> apply_salt(std::string salt, bool check_scope);

}  // namespace policy

namespace config {

// The options write of the IPC handler: decides `check_scope` from the
// running options and the new map, then runs apply_options on the blocking pool.
common::Task<std::expected<void, Error>> set_options(OptionMap options);

}  // namespace config

}  // namespace kestrova::trusted_devices
