/*
 * Checks the rules that decide how long a device stays trusted and which grants survive, mostly on
 * in-memory option maps and grant sets. The option tests cover parsing the lifetime, layering the
 * settings and detecting relevant changes. The grant tests call prune and apply_expiration_days
 * with an explicit time, and their return value tells whether anything was dropped or shortened.
 */
#include <gtest/gtest.h>

#include "config/settings.h"
#include "log/log.h"
#include "support.h"
#include "trusted_devices/policy.h"

namespace td = kestrova::trusted_devices;
namespace zc = zun_common::config;
using namespace td_test;
using td::OptionMap;

namespace {

class PolicyTest : public TrustedDevicesTest {};

constexpr const char* kWarning = "Invalid trusted-device expiration period; using the default of 90 days";

TEST_F(PolicyTest, ExpirationDaysAcceptsOnlyTheFiveTexts) {
    struct Case {
        std::optional<std::string> value;
        std::uint32_t days;
        bool warns;
    };
    // Texts are matched exactly, not parsed as numbers: 090 and +7 fall back to 90 days with a
    // warning. An absent or empty value gives the same 90 days silently, since nothing wrong was
    // configured.
    const std::vector<Case> cases = {
        {std::nullopt, 90, false}, {"", 90, false},     {"0", 0, false},     {"1", 1, false},
        {"7", 7, false},           {"30", 30, false},   {"90", 90, false},   {"14", 90, true},
        {"60", 90, true},          {"365", 90, true},   {"090", 90, true},   {"-1", 90, true},
        {" 7", 90, true},          {"7 ", 90, true},    {"+7", 90, true},    {"seven", 90, true},
    };
    for (const auto& c : cases) {
        // Without a reset, the warning of one bad case would hold back that of the next, and the
        // count below would be 0.
        td::testing::reset_rate_limiters();
        zun_common::log::Capture capture;
        OptionMap options;
        // Leaves the key out altogether for the absent case, which is distinct from an empty text.
        if (c.value) options["trusted-device-expiration-days"] = *c.value;
        EXPECT_EQ(td::policy::expiration_days(options), c.days) << c.value.value_or("<absent>");
        auto warnings = capture.messages(zun_common::log::Level::warn, "libkestrova::trusted_devices::policy");
        EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u) << c.value.value_or("<absent>");
        if (c.warns && !warnings.empty()) {
            EXPECT_EQ(warnings[0], kWarning);
        }
    }
}

TEST_F(PolicyTest, InvalidLifetimeWarningIsRateLimitedWithCount) {
    zun_common::log::Capture capture;
    OptionMap options{{"trusted-device-expiration-days", "365"}};
    td::policy::expiration_days(options);
    advance(std::chrono::seconds(10));
    td::policy::expiration_days(options);
    td::policy::expiration_days(options);
    EXPECT_EQ(capture.messages(zun_common::log::Level::warn).size(), 1u);
    // Now 30 seconds after the first warning, so the next one is let through. Its count of 3 is
    // made up of the two held back at 10 seconds and this one.
    advance(std::chrono::seconds(20));
    EXPECT_EQ(td::policy::expiration_days(options), 90u);
    auto warnings = capture.messages(zun_common::log::Level::warn);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1], std::string(kWarning) + " (x3)");
}

// An override wins over a stored value, and a stored value over a default. Each of the three
// options here takes its value from a different layer.
TEST_F(PolicyTest, TrustOptionsLayersDefaultsStoredAndOverrides) {
    zc::put_setting(zc::SettingsTable::default_settings, "trusted-device-expiration-days", "7");
    zc::put_setting(zc::SettingsTable::default_settings, "2fa", "default");
    zc::put_setting(zc::SettingsTable::override_settings, "enable-trusted-devices", "N");
    auto effective = td::config::trust_options({{"2fa", "stored"}, {"enable-trusted-devices", "Y"}});
    EXPECT_EQ(effective.at("trusted-device-expiration-days"), "7");
    EXPECT_EQ(effective.at("2fa"), "stored");
    EXPECT_EQ(effective.at("enable-trusted-devices"), "N");
    EXPECT_EQ(td::policy::expiration_days(effective), 7u);

    // The stored 1 and the default 7 both lose to the override.
    zc::put_setting(zc::SettingsTable::override_settings, "trusted-device-expiration-days", "30");
    EXPECT_EQ(td::policy::expiration_days(td::config::trust_options({{"trusted-device-expiration-days", "1"}})), 30u);
}

TEST_F(PolicyTest, TrustOptionsChangedWatchesOnlyTwoFactorAndSwitch) {
    struct Case {
        OptionMap before, after;
        bool changed;
    };
    // Presence counts as well as text: an empty two-factor value and a missing one differ, and so
    // do Y and y. A new lifetime does not count as a change here.
    const std::vector<Case> cases = {
        {{}, {}, false},
        {{{"other", "1"}}, {{"other", "2"}}, false},
        {{{"trusted-device-expiration-days", "90"}}, {{"trusted-device-expiration-days", "7"}}, false},
        {{}, {{"enable-trusted-devices", "Y"}}, true},
        {{{"2fa", ""}}, {}, true},
        {{{"2fa", "abc"}}, {{"2fa", "abd"}}, true},
        {{{"2fa", "abc"}, {"enable-trusted-devices", "Y"}}, {{"2fa", "abc"}, {"enable-trusted-devices", "Y"}}, false},
        {{{"enable-trusted-devices", "Y"}}, {{"enable-trusted-devices", "y"}}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(td::policy::trust_options_changed(cases[i].before, cases[i].after), cases[i].changed) << "case " << i;
    }
}

TEST_F(PolicyTest, PruneDropsInactiveSortsAndCapsNonLegacyOnly) {
    Grants g;
    // Builds 130 ordinary grants with distinct times, the lowest numbers being the oldest.
    for (int i = 0; i < 130; ++i) {
        g.records.push_back(grant(static_cast<std::uint8_t>(i), kNow - (130 - i) * 1000, 0));
    }
    // The legacy grants are older than the ordinary ones, so a cap that counted them would drop
    // them first.
    for (int i = 0; i < 5; ++i) {
        g.records.push_back(grant(static_cast<std::uint8_t>(200 + i), kNow - 500'000 - i, 0, std::nullopt, true));
    }
    g.records.push_back(grant(250, kNow - 10, kNow));           // expired at now
    g.records.push_back(grant(251, kNow + 1, 0));               // made in the future
    g.records.push_back(grant(252, kNow - 10, std::nullopt));   // no expiry: inactive
    // Puts the newest first, so the sorted result cannot come from the input order.
    std::reverse(g.records.begin(), g.records.end());

    EXPECT_TRUE(td::policy::prune(g, kNow));
    // 128 ordinary grants remain of the 130, plus the 5 legacy ones. The three inactive grants are
    // gone.
    ASSERT_EQ(g.records.size(), 133u);
    EXPECT_EQ(std::count_if(g.records.begin(), g.records.end(), [](const Record& r) { return r.legacy; }), 5);
    EXPECT_TRUE(std::is_sorted(g.records.begin(), g.records.end(),
                               [](const Record& a, const Record& b) { return a.info.time < b.info.time; }));
    // The two oldest non-legacy grants went.
    for (const auto& r : g.records) {
        EXPECT_NE(r.verifier, digest_of(0));
        EXPECT_NE(r.verifier, digest_of(1));
    }
    // A second run finds nothing to drop and says so.
    EXPECT_FALSE(td::policy::prune(g, kNow));
}

TEST_F(PolicyTest, PruneSortIsStableForEqualTimes) {
    Grants g;
    g.records = {grant(3, kNow - 5, 0), grant(1, kNow - 9, 0), grant(2, kNow - 5, 0)};
    // Sorting alone is not reported as a change: the order below differs from the input, yet the
    // result is false. Grants 3 and 2 have equal times and keep their relative order.
    EXPECT_FALSE(td::policy::prune(g, kNow));
    ASSERT_EQ(g.records.size(), 3u);
    EXPECT_EQ(g.records[0].verifier, digest_of(1));
    EXPECT_EQ(g.records[1].verifier, digest_of(3));
    EXPECT_EQ(g.records[2].verifier, digest_of(2));
}

TEST_F(PolicyTest, ApplyExpirationDaysShortensButNeverExtends) {
    auto make = [] {
        Grants g;
        g.records = {grant(1, kNow - kDay, 0), grant(2, kNow - kDay, kNow + 60 * kDay), grant(3, kNow - kDay, kNow + kDay)};
        return g;
    };
    Grants seven = make();
    // The limit is now plus 7 days. Grant 1 had no end and grant 2 had 60 days, so both are cut to
    // it, while grant 3 ends sooner and stays.
    EXPECT_TRUE(td::policy::apply_expiration_days(seven, 7, kNow));
    EXPECT_EQ(seven.records[0].info.expires_at, kNow + 7 * kDay);
    EXPECT_EQ(seven.records[1].info.expires_at, kNow + 7 * kDay);
    EXPECT_EQ(seven.records[2].info.expires_at, kNow + kDay);

    Grants longer = seven;
    // A longer lifetime does not give back time that was cut earlier.
    EXPECT_FALSE(td::policy::apply_expiration_days(longer, 90, kNow));
    EXPECT_EQ(longer, seven);

    Grants never = make();
    // A lifetime of 0 is the exception to the rule in the test's name: it removes the end date
    // even from grants that had one.
    EXPECT_TRUE(td::policy::apply_expiration_days(never, 0, kNow));
    for (const auto& r : never.records) EXPECT_EQ(r.info.expires_at, 0);

    Grants saturating;
    saturating.records = {grant(1, kNow, 0)};
    // Adding 90 days this close to the largest 64-bit value would overflow, so the sum has to stop
    // at that maximum and not wrap to a date in the past.
    td::policy::apply_expiration_days(saturating, 90, std::numeric_limits<std::int64_t>::max() - 5);
    EXPECT_EQ(saturating.records[0].info.expires_at, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
