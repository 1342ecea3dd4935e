#include "ui_interface/ui_interface.h"

#include <mutex>
#include <optional>

#include "config/options.h"

namespace kestrova::ui_interface {

namespace {

struct Snapshot {
    std::mutex lock;
    std::optional<zun_common::config::OptionMap> options;
};

Snapshot& snapshot() {
    static Snapshot s;
    return s;
}

}  // namespace

std::string get_option(std::string_view key) {
    // The merged map is small; comparing it is what tells a changed store.
    auto current = zun_common::config::get_options();
    auto& s = snapshot();
    std::lock_guard guard(s.lock);
    if (!s.options || *s.options != current) s.options = std::move(current);
    auto found = s.options->find(std::string(key));
    return found == s.options->end() ? std::string() : found->second;
}

}  // namespace kestrova::ui_interface
