#pragma once

#include "config/holder.h"

namespace zun_common::config {
namespace detail {
struct ConfigHolder : Holder<Config> {
    using Holder<Config>::Holder;
};
}  // namespace detail

template <typename F>
auto with_config_write(F&& change) {
    return detail::config_holder().write(std::forward<F>(change));
}

template <typename F>
auto with_config_read(F&& read) {
    return detail::config_holder().read(std::forward<F>(read));
}

}  // namespace zun_common::config
