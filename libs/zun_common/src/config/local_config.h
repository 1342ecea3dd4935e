#pragma once

// LOCAL_CONFIG: the local record; the service reads and changes only its
// option map, the other fields are carried through every store.

#include <utility>

#include "config/holder.h"
#include "config/records.h"

namespace zun_common::config {

LocalConfig get_local_config();

namespace detail {
struct LocalConfigHolder : Holder<LocalConfig> {
    using Holder<LocalConfig>::Holder;
};
LocalConfigHolder& local_config_holder();
}  // namespace detail

template <typename F>
auto with_local_config_read(F&& f) {
    return detail::local_config_holder().read(std::forward<F>(f));
}
template <typename F>
auto with_local_config_write(F&& f) {
    return detail::local_config_holder().write(std::forward<F>(f));
}

}  // namespace zun_common::config
