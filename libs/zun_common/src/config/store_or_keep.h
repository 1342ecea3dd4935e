#pragma once

// The one shape of every setter of the configuration records: the held
// record takes a new value only together with its file. When the store fails
// the value is put back, so what runs is never what the file refused (a
// password in force until the next start, say).

#include <utility>

namespace zun_common::config {

// Sets `field` (a member of `held`) to `value` and stores `held`; on a failed
// store the field gets its old value back. True when the file holds it.
template <typename Record, typename Field>
bool store_or_keep(Record& held, Field& field, Field value) {
    Field old = std::exchange(field, std::move(value));
    if (Record::store(held)) {
        return true;
    }
    field = std::move(old);
    return false;
}

}  // namespace zun_common::config
