#pragma once

#include <string>
#include <string_view>

namespace zun_common::config {

// The stored form to write for a secret field, given the stored form the file
// holds now: that same text when it still opens to `plain` (no fresh nonce),
// else a fresh seal. A secret too long to seal keeps the stored form as it is
// (logged), so a store never silently empties the field.
std::string encrypt_for_store(std::string_view plain, std::string_view stored);

}  // namespace zun_common::config
