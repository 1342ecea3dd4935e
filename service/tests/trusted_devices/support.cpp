#include "support.h"

#include <gtest/gtest.h>

#include "config/config2.h"
#include "config/options.h"
#include "config/runtime.h"
#include "config/settings.h"
#include "machine/machine_id.h"
#include "password_security/password_security.h"
#include "trusted_devices/authority.h"
#include "trusted_devices/policy.h"
#include "trusted_devices/storage.h"

namespace td_test {

namespace zc = zun_common::config;
namespace ps = zun_common::password_security;
namespace td = kestrova::trusted_devices;

bool CountingRandom::fill(std::span<std::uint8_t> out) {
    if (fail) {
        return false;
    }
    ++draws;
    for (auto& b : out) b = static_cast<std::uint8_t>(draws);
    return true;
}

TrustedDevicesTest::TrustedDevicesTest() {
    macos_standin::machine::testing::set_platform_uuid_source(
        [] { return std::expected<std::string, std::string>("6F0C3A52-1D2B-4C3D-9E8F-0A1B2C3D4E5F"); });
    zc::testing::set_store_clock(&clock_);
    zc::testing::reset_settings();
    zc::testing::reset_store();
    td::testing::set_clock(&clock_);
    td::testing::set_random_source(&random_);
    td::testing::reset_rate_limiters();
    td::storage::testing::reset_storage_lock();
    set_now(kNow);
}

TrustedDevicesTest::~TrustedDevicesTest() {
    zc::testing::wait_for_background_stores();
    td::testing::set_clock(nullptr);
    td::testing::set_random_source(nullptr);
    td::storage::testing::reset_storage_lock();
    zc::testing::reset_store();
    zc::testing::reset_settings();
    zc::testing::set_store_clock(nullptr);
    macos_standin::machine::testing::set_platform_uuid_source({});
}

void TrustedDevicesTest::advance(std::chrono::milliseconds by) {
    clock_.advance(by);
}

void TrustedDevicesTest::set_now(std::int64_t ms) {
    clock_.set_system_time(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}

void TrustedDevicesTest::put_fields(std::optional<std::string> v2, std::string legacy) {
    zc::Config2 wanted;
    wanted.trusted_devices = std::move(legacy);
    if (v2) wanted.trusted_devices_v2 = zc::TomlValue(std::move(*v2));
    auto stored = zc::store_trusted_device_fields(wanted);
    ASSERT_TRUE(stored.has_value()) << stored.error();
}

std::pair<std::string, std::string> TrustedDevicesTest::fields() const {
    auto f = zc::read_trusted_device_fields();
    EXPECT_TRUE(f.has_value());
    return f ? *f : std::pair<std::string, std::string>{};
}

std::optional<Grants> TrustedDevicesTest::stored_grants() const {
    auto [v2, legacy] = fields();
    if (v2.size() < 3) return std::nullopt;
    auto sealed = ps::base64_decode(std::string_view(v2).substr(2));
    if (!sealed) return std::nullopt;
    auto plain = ps::symmetric_crypt(*sealed, false);
    if (!plain) return std::nullopt;
    auto grants = td::storage::read_grants(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    if (!grants) return std::nullopt;
    return *grants;
}

std::string TrustedDevicesTest::seal(std::string_view text) {
    auto sealed = ps::symmetric_crypt(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), true);
    return "00" + ps::base64_encode(*sealed);
}

void TrustedDevicesTest::store(const Grants& grants) {
    auto guard = td::storage::lock();
    ASSERT_TRUE(guard.has_value());
    auto stored = td::storage::store_grants(grants);
    ASSERT_TRUE(stored.has_value()) << stored.error().text();
}

Digest TrustedDevicesTest::current_scope() const {
    auto scope = td::authority::authentication_scope();
    EXPECT_TRUE(scope.has_value()) << scope.error().with_causes();
    return scope ? scope->digest : Digest{};
}

void TrustedDevicesTest::set_option(const std::string& key, const std::string& value) {
    auto options = zc::get_config2().options;
    options[key] = value;
    zc::set_options(options);
}

Digest digest_of(std::uint8_t fill) {
    Digest d{};
    d.fill(fill);
    return d;
}

Record grant(std::uint8_t verifier, std::int64_t time, std::optional<std::int64_t> expires_at,
             std::optional<std::uint8_t> origin, bool legacy) {
    Record r;
    r.verifier = digest_of(verifier);
    r.info.time = time;
    r.info.expires_at = expires_at;
    r.info.id = "1" + std::to_string(verifier);
    r.info.name = "device " + std::to_string(verifier);
    r.info.platform = "Mac OS";
    r.legacy = legacy;
    if (origin) r.origin = digest_of(*origin);
    return r;
}

}  // namespace td_test
