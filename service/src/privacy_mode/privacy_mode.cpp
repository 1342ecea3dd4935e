#include "privacy_mode/privacy_mode.h"

#include <map>
#include <mutex>

#include "config/options.h"
#include "privacy/mac_blackout.h"

namespace kestrova::ui_interface {

namespace {
struct Snapshot {
    std::mutex lock;
    std::optional<std::map<std::string, std::string>> options;
};
Snapshot& option_snapshot() {
    static Snapshot s;
    return s;
}
}  // namespace

std::string snapshot_option(std::string_view key) {
    auto& s = option_snapshot();
    std::lock_guard guard(s.lock);
    if (!s.options) {
        s.options = zun_common::config::get_options();
    }
    auto it = s.options->find(std::string(key));
    return it == s.options->end() ? std::string() : it->second;
}

void reset_option_snapshot() {
    auto& s = option_snapshot();
    std::lock_guard guard(s.lock);
    s.options.reset();
}

}  // namespace kestrova::ui_interface

namespace kestrova::privacy_mode {

MacPrivacyModeBackend::MacPrivacyModeBackend(std::string key, BlackoutSwitch blackout, BlackoutActive active)
    : key_(std::move(key)), blackout_(std::move(blackout)), active_(std::move(active)) {}

MacPrivacyModeBackend::~MacPrivacyModeBackend() {
    (void)blackout_(false);
    holder_ = 0;
}

void MacPrivacyModeBackend::clear() {
    (void)blackout_(false);
    holder_ = 0;
}

std::expected<bool, Error> MacPrivacyModeBackend::turn_on(std::int32_t conn_id) {
    if (conn_id == 0) {
        return false;  // no connection can hold privacy mode
    }
    if (conn_id == holder_) {
        if (active_()) {
            return true;
        }
        // The blackout ended by itself: switch it on again for the holder.
        if (!blackout_(true)) {
            holder_ = 0;
            return std::unexpected(std::string(kTurnOnFailed));
        }
        return true;
    }
    if (holder_ != 0) {
        return std::unexpected(std::string(kOccupied));
    }
    if (!blackout_(true)) {
        return std::unexpected(std::string(kTurnOnFailed));
    }
    holder_ = conn_id;
    return true;
}

std::expected<void, Error> MacPrivacyModeBackend::turn_off(std::int32_t conn_id,
                                                           std::optional<PrivacyModeState> /*state*/) {
    if (auto owner = check_off(conn_id); !owner) {
        return owner;
    }
    if (!blackout_(false)) {
        return std::unexpected(std::string(kTurnOffFailed));
    }
    holder_ = 0;
    return {};
}

std::expected<bool, Error> MacPrivacyModeBackend::check_on(std::int32_t conn_id) const {
    if (conn_id == holder_) {
        return holder_ != 0 && active_();
    }
    if (holder_ != 0) {
        return std::unexpected(std::string(kOccupied));
    }
    return false;
}

std::expected<void, Error> MacPrivacyModeBackend::check_off(std::int32_t conn_id) const {
    if (conn_id != holder_ && conn_id != 0 && holder_ != 0) {
        return std::unexpected(std::string(kNotOwner));
    }
    return {};
}

std::unique_ptr<PrivacyModeBackend> create_macos_backend(std::string_view key) {
    return std::make_unique<MacPrivacyModeBackend>(
        std::string(key), [](bool on) { return privacy::MacSetPrivacyMode(on); },
        [] { return privacy::MacPrivacyModeActive(); });
}

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, Factory, std::less<>> factories;
};

void register_macos_impl(Registry& r) {
    r.factories.clear();
    r.factories.emplace(std::string(kMacosImplKey), &create_macos_backend);
}

Registry& backend_factories() {
    static Registry* r = [] {
        auto* made = new Registry;  // lives for the process, like the backends it makes
        register_macos_impl(*made);
        return made;
    }();
    return *r;
}

std::string default_backend_key() {
    return std::string(kMacosImplKey);
}

std::unique_ptr<PrivacyModeBackend> init_current_backend() {
    std::string key = ui_interface::snapshot_option("privacy-mode-impl-key");
    if (key != kMacosImplKey) {
        key = default_backend_key();
    }
    auto& r = backend_factories();
    std::lock_guard guard(r.lock);
    auto it = r.factories.find(key);
    return it == r.factories.end() ? nullptr : it->second(key);
}

}  // namespace

namespace detail {
Current& current_backend() {
    static Current* c = [] {
        auto* made = new Current;  // never destroyed: a backend switches the blackout off when dropped
        made->backend = init_current_backend();
        return made;
    }();
    return *c;
}
}  // namespace detail

void select_impl(std::string_view key) {
    auto& current = detail::current_backend();
    std::lock_guard guard(current.lock);
    if (current.backend && current.backend->impl_key() == key) {
        return;
    }
    auto& r = backend_factories();
    std::lock_guard registry_guard(r.lock);
    auto it = r.factories.find(key);
    if (it == r.factories.end()) {
        return;
    }
    auto made = it->second(key);
    current.backend = std::move(made);  // the old one switches the blackout off as it goes
}

std::pair<bool, std::optional<std::expected<void, Error>>> turn_off_current(std::int32_t conn_id,
                                                                            PrivacyModeState state) {
    return with_current_backend([&](PrivacyModeBackend* backend)
                                    -> std::pair<bool, std::optional<std::expected<void, Error>>> {
        if (backend == nullptr) {
            return {false, std::nullopt};
        }
        return {true, backend->turn_off(conn_id, state)};
    });
}

namespace testing {

void set_factory(std::string key, Factory factory) {
    auto& r = backend_factories();
    std::lock_guard guard(r.lock);
    if (factory) {
        r.factories.insert_or_assign(std::move(key), std::move(factory));
    } else {
        r.factories.erase(key);
    }
}

void reset() {
    auto& current = detail::current_backend();
    {
        std::lock_guard guard(current.lock);
        current.backend.reset();
    }
    {
        auto& r = backend_factories();
        std::lock_guard guard(r.lock);
        register_macos_impl(r);
    }
    ui_interface::reset_option_snapshot();
    std::lock_guard guard(current.lock);
    current.backend = init_current_backend();
}

}  // namespace testing

}  // namespace kestrova::privacy_mode
