#pragma once

// Privacy mode above the display blackout: the registry of implementations by
// key, the one current implementation of the process, and the rule that at
// most one connection (by its id; 0 is no connection) holds privacy mode.
//
// Lock order: the current implementation's lock, then the registry's lock.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ipc/data_types.h"

namespace kestrova::privacy_mode {

using Error = std::string;
using ipc::PrivacyModeState;

inline constexpr std::string_view kMacosImplKey = "privacy_mode_impl_macos";
inline constexpr std::string_view kOccupied = "Privacy occupied by another one.";
inline constexpr std::string_view kNotOwner = "Failed to turn off privacy mode that belongs to someone else.";
inline constexpr std::string_view kTurnOnFailed = "Failed to turn on privacy mode";
inline constexpr std::string_view kTurnOffFailed = "Failed to turn off privacy mode";

class PrivacyModeBackend {
public:
    virtual ~PrivacyModeBackend() = default;
    virtual bool capability_flag() const = 0;
    virtual std::expected<void, Error> init() = 0;
    virtual void clear() = 0;
    virtual std::expected<bool, Error> turn_on(std::int32_t conn_id) = 0;
    virtual std::expected<void, Error> turn_off(std::int32_t conn_id, std::optional<PrivacyModeState> state) = 0;
    virtual std::int32_t holder_conn_id() const = 0;
    virtual std::string_view impl_key() const = 0;
    virtual std::expected<bool, Error> check_on(std::int32_t conn_id) const = 0;
    virtual std::expected<void, Error> check_off(std::int32_t conn_id) const = 0;
};

// Switches the blackout; true on success.
using BlackoutSwitch = std::function<bool(bool on)>;
// Whether the blackout is on now: it can end by itself (a display that could
// not be blacked out was added) while a connection still holds privacy mode.
using BlackoutActive = std::function<bool()>;

class MacPrivacyModeBackend final : public PrivacyModeBackend {
public:
    MacPrivacyModeBackend(std::string key, BlackoutSwitch blackout, BlackoutActive active);
    ~MacPrivacyModeBackend() override;
    MacPrivacyModeBackend(const MacPrivacyModeBackend&) = delete;
    MacPrivacyModeBackend& operator=(const MacPrivacyModeBackend&) = delete;

    bool capability_flag() const override { return false; }
    std::expected<void, Error> init() override { return {}; }
    void clear() override;
    std::expected<bool, Error> turn_on(std::int32_t conn_id) override;
    std::expected<void, Error> turn_off(std::int32_t conn_id, std::optional<PrivacyModeState> state) override;
    std::int32_t holder_conn_id() const override { return holder_; }
    std::string_view impl_key() const override { return key_; }
    std::expected<bool, Error> check_on(std::int32_t conn_id) const override;
    std::expected<void, Error> check_off(std::int32_t conn_id) const override;

private:
    std::string key_;
    std::int32_t holder_ = 0;
    BlackoutSwitch blackout_;
    BlackoutActive active_;
};

using Factory = std::function<std::unique_ptr<PrivacyModeBackend>(std::string_view key)>;

// The factory registered under "privacy_mode_impl_macos".
std::unique_ptr<PrivacyModeBackend> create_macos_backend(std::string_view key);

// Runs `f` with the current implementation (null when none) under its lock.
template <typename F>
auto with_current_backend(F&& f);

// Makes the implementation registered under `key` current, unless it already
// is; an unregistered key changes nothing.
void select_impl(std::string_view key);

// Turns privacy mode off through the current implementation: (false, none)
// when there is none, else (true, its result).
std::pair<bool, std::optional<std::expected<void, Error>>> turn_off_current(std::int32_t conn_id,
                                                                            PrivacyModeState state);

namespace detail {
struct Current {
    std::mutex lock;
    std::unique_ptr<PrivacyModeBackend> backend;
};
Current& current_backend();
}  // namespace detail

template <typename F>
auto with_current_backend(F&& f) {
    auto& current = detail::current_backend();
    std::lock_guard guard(current.lock);
    return f(current.backend.get());
}

namespace testing {
// Registers (or, with an empty factory, removes) a factory.
void set_factory(std::string key, Factory factory);
// Forgets the current implementation and the option snapshot, and restores the registry.
void reset();
}  // namespace testing

}  // namespace kestrova::privacy_mode

namespace kestrova::ui_interface {

// The value of `key` in the option map as it was at the first look-up; empty when absent.
std::string snapshot_option(std::string_view key);
// Forgets the snapshot (tests).
void reset_option_snapshot();

}  // namespace kestrova::ui_interface
