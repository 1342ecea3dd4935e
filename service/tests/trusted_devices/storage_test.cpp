#include <gtest/gtest.h>

#include <stdexcept>

#include "config/app_paths.h"
#include "config/config2.h"
#include "config/runtime.h"
#include "trusted_devices/policy.h"
#include "log/log.h"
#include "machine/machine_id.h"
#include "password_security/password_security.h"
#include "support.h"
#include "trusted_devices/storage.h"

namespace td = kestrova::trusted_devices;
namespace zc = zun_common::config;
namespace ps = zun_common::password_security;
using namespace td_test;
using zun_common::log::Level;

namespace {

constexpr const char* kStorageTarget = "libkestrova::trusted_devices::storage";

class StorageTest : public TrustedDevicesTest {
protected:
    std::expected<Grants, td::Error> load() {
        auto guard = td::storage::lock();
        EXPECT_TRUE(guard.has_value());
        return td::storage::load_grants();
    }
};

TEST_F(StorageTest, NothingStoredLoadsTheEmptySetAndWritesNothing) {
    auto g = load();
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(*g, Grants{});
    EXPECT_FALSE(std::filesystem::exists(zc::config_file_path("2")));
}

TEST_F(StorageTest, StoreAndLoadRoundTripWithFreshNonceEachStore) {
    Grants g;
    g.scope = digest_of(7);
    g.generation = digest_of(8);
    g.records = {grant(1, kNow - kDay, kNow + kDay, 3), grant(2, kNow - 2 * kDay, std::nullopt)};
    put_fields(std::nullopt, legacy_field("[]"));
    store(g);
    auto first = fields();
    EXPECT_TRUE(first.first.starts_with("00"));
    EXPECT_EQ(first.second, "");  // every store empties the legacy field
    EXPECT_EQ(load(), g);          // a load does not prune
    store(g);
    EXPECT_NE(fields().first, first.first);
    EXPECT_EQ(stored_grants(), g);
}

TEST_F(StorageTest, UnreadableSetIsRevokedWithTheReason) {
    std::string bad_padding = seal("{}");
    while (bad_padding.ends_with("=")) bad_padding.pop_back();
    std::string with_break = seal("{}");
    with_break.insert(10, "\n");
    std::string not_grants = seal(R"({"records":[]})");
    std::string other_machine;
    {
        macos_standin::machine::testing::set_platform_uuid_source(
            [] { return std::expected<std::string, std::string>("00000000-1111-2222-3333-444444444444"); });
        zc::testing::reset_store();
        other_machine = seal(td::storage::write_grants(Grants{}));
        macos_standin::machine::testing::set_platform_uuid_source(
            [] { return std::expected<std::string, std::string>("6F0C3A52-1D2B-4C3D-9E8F-0A1B2C3D4E5F"); });
        zc::testing::reset_store();
    }
    if (bad_padding.size() % 4 == 2) {
        // Base64 of the sealed bytes needs padding for this test to mean anything.
        ASSERT_NE(seal("{}"), bad_padding);
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "Invalid encrypted trusted-device grants"},
        {"01AAAA", "Invalid encrypted trusted-device grants"},
        {with_break, "Invalid encrypted trusted-device grants"},
        {other_machine, "Could not decrypt trusted-device grants"},
        {not_grants, "Invalid trusted-device grants"},
    };
    for (const auto& [stored, reason] : cases) {
        td::testing::reset_rate_limiters();
        put_fields(stored, legacy_field("[]"));
        zun_common::log::Capture capture;
        auto g = load();
        ASSERT_TRUE(g.has_value()) << reason;
        EXPECT_EQ(*g, Grants{});
        EXPECT_EQ(capture.messages(Level::warn, kStorageTarget),
                  std::vector<std::string>{"Revoking unreadable trusted-device grants: " + reason});
        EXPECT_FALSE(zc::has_trusted_device_grants().value());
        EXPECT_EQ(fields(), (std::pair<std::string, std::string>{"", ""}));
    }
    if (seal("{}").ends_with("=")) {
        put_fields(bad_padding, "");
        ASSERT_TRUE(load().has_value());
        EXPECT_EQ(fields().first, "");
    }
}

TEST_F(StorageTest, RevocationWarningIsRateLimited) {
    zun_common::log::Capture capture;
    for (int i = 0; i < 10; ++i) {
        put_fields("0", "");
        ASSERT_TRUE(load().has_value());
        advance(std::chrono::seconds(2));
    }
    EXPECT_EQ(capture.messages(Level::warn, kStorageTarget).size(), 1u);
    advance(std::chrono::seconds(30));
    put_fields("0", "");
    ASSERT_TRUE(load().has_value());
    auto lines = capture.messages(Level::warn, kStorageTarget);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Revoking unreadable trusted-device grants: Invalid encrypted trusted-device grants (x10)");
}

std::string legacy_entry(const std::string& hwid, std::int64_t time, const std::string& expires, const std::string& id) {
    return R"({"hwid":)" + hwid + R"(,"time":)" + std::to_string(time) + expires + R"(,"id":")" + id +
           R"(","name":"mac","platform":"Mac OS"})";
}

TEST_F(StorageTest, LegacyDevicesAreImportedOnceIntoASetBoundToTheScope) {
    const std::string list = "[" + legacy_entry("[1]", kNow - 89 * kDay, "", "a") + "," +
                             legacy_entry("[2]", kNow - 91 * kDay, "", "b") + "," +
                             legacy_entry("[3]", kNow + 1, "", "c") + "," +
                             legacy_entry("[4]", kNow - kDay, R"(,"expires_at":0)", "d") + "," +
                             legacy_entry("[1]", kNow - 10, "", "a") + "," +  // same as the first
                             legacy_entry("[]", kNow - kDay, "", "e") + "," +
                             legacy_entry("[6]", kNow - kDay, R"(,"expires_at":)" + std::to_string(kNow), "f") + "]";
    put_fields(std::nullopt, legacy_field(list));
    const Digest scope = current_scope();

    auto g = load();
    ASSERT_TRUE(g.has_value()) << g.error().text();
    EXPECT_EQ(g->scope, scope);
    EXPECT_EQ(g->generation, digest_of(1));  // drawn fresh
    ASSERT_EQ(g->records.size(), 2u);
    // Sorted by time: "a" (89 days old) before "d".
    EXPECT_EQ(g->records[0].info.id, "a");
    EXPECT_EQ(g->records[0].info.expires_at, kNow + kDay);  // time + 90 days, under the 90-day cap
    EXPECT_EQ(g->records[1].info.id, "d");
    EXPECT_EQ(g->records[1].info.expires_at, kNow + 90 * kDay);  // never, clamped to the lifetime
    for (const auto& r : g->records) {
        EXPECT_TRUE(r.legacy);
        EXPECT_FALSE(r.origin.has_value());
    }
    EXPECT_EQ(g->records[0].verifier, *td::storage::legacy_verifier(std::vector<std::uint8_t>{1}, g->records[0].info));
    EXPECT_EQ(stored_grants(), *g);
    EXPECT_EQ(fields().second, "");
    EXPECT_EQ(load(), *g);
}

TEST_F(StorageTest, NeverExpiringLifetimeDuringImportClearsEveryExpiry) {
    set_option("trusted-device-expiration-days", "0");
    put_fields(std::nullopt, legacy_field("[" + legacy_entry("[1]", kNow - kDay, "", "a") + "]"));
    auto g = load();
    ASSERT_TRUE(g.has_value()) << g.error().text();
    ASSERT_EQ(g->records.size(), 1u);
    EXPECT_EQ(g->records[0].info.expires_at, 0);
}

TEST_F(StorageTest, LegacyDevicesAreDroppedWhenTheSetBelongsToAnotherScope) {
    Grants other;
    other.scope = digest_of(9);
    other.generation = digest_of(5);
    other.records = {grant(1, kNow - kDay, 0)};
    store(other);
    put_fields(fields().first, legacy_field("[" + legacy_entry("[1]", kNow - kDay, "", "a") + "]"));
    EXPECT_EQ(load(), other);
    EXPECT_EQ(fields().second, "");
    EXPECT_EQ(stored_grants(), other);
}

TEST_F(StorageTest, UnreadableLegacyFieldFailsWithoutWriting) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"00AAAA", "Could not decrypt legacy trusted devices"},
        {seal(R"([{"hwid":"x"}])"), "Invalid legacy trusted devices"},
    };
    for (const auto& [legacy, reason] : cases) {
        put_fields(std::nullopt, legacy);
        auto g = load();
        ASSERT_FALSE(g.has_value());
        EXPECT_EQ(g.error().text(), reason);
        EXPECT_EQ(fields(), (std::pair<std::string, std::string>{"", legacy}));
    }
}

TEST_F(StorageTest, ResetDrawsAGenerationOrFailsUntouched) {
    Grants g;
    g.records = {grant(1, 0, 0)};
    ASSERT_TRUE(td::storage::reset_grants(g, digest_of(4)).has_value());
    EXPECT_EQ(g.generation, digest_of(1));
    EXPECT_EQ(g.scope, digest_of(4));
    EXPECT_TRUE(g.records.empty());

    Grants before = g;
    random_.fail = true;
    auto failed = td::storage::reset_grants(g, std::nullopt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(), "Could not initialize secure random generation");
    EXPECT_EQ(g, before);
}

TEST_F(StorageTest, LoadForManagementBindsAnEmptySetAndRefusesAnotherScope) {
    const Digest scope = current_scope();
    {
        auto guard = td::storage::lock();
        auto g = td::storage::load_for_management(scope);
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(g->scope, scope);
        EXPECT_TRUE(g->records.empty());
    }
    EXPECT_EQ(stored_grants()->scope, scope);

    Grants other;
    other.scope = digest_of(9);
    other.records = {grant(1, kNow - kDay, kNow - 1)};
    store(other);
    const auto before = fields();
    auto guard = td::storage::lock();
    auto refused = td::storage::load_for_management(scope);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "Trusted-device grants are out of sync; restart the host to synchronize");
    EXPECT_EQ(fields(), before);
}

TEST_F(StorageTest, LoadForManagementStoresOnlyWhenPruningChangedTheSet) {
    Grants g;
    g.scope = current_scope();
    g.records = {grant(1, kNow - kDay, kNow + kDay), grant(2, kNow - kDay, kNow + 2 * kDay)};
    store(g);
    auto guard = td::storage::lock();
    const auto before = fields();
    ASSERT_TRUE(td::storage::load_for_management(*g.scope).has_value());
    EXPECT_EQ(fields(), before);
    set_now(kNow + kDay + 1);
    auto pruned = td::storage::load_for_management(*g.scope);
    ASSERT_TRUE(pruned.has_value());
    EXPECT_EQ(pruned->records.size(), 1u);
    EXPECT_NE(fields(), before);
    EXPECT_EQ(stored_grants()->records.size(), 1u);
}

TEST_F(StorageTest, AHolderThatFailsMidUpdatePoisonsTheLockForGood) {
    try {
        auto guard = td::storage::lock();
        ASSERT_TRUE(guard.has_value());
        throw std::runtime_error("failure during an update");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(td::storage::is_poisoned());
    for (int i = 0; i < 2; ++i) {
        auto again = td::storage::lock();
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().text(), "Trusted-device storage lock is poisoned");
    }
}

TEST_F(StorageTest, AnOrdinaryReleaseDoesNotPoison) {
    {
        auto guard = td::storage::lock();
        ASSERT_TRUE(guard.has_value());
        guard->release();
        guard->release();
    }
    EXPECT_TRUE(td::storage::lock().has_value());
    EXPECT_FALSE(td::storage::is_poisoned());
}

}  // namespace
