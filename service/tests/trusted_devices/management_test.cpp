/*
 * Drives the management handler directly, without IPC, and checks both its answer and what is left
 * in the store. A test usually sets options, stores grants bound to the resulting scope, sends a
 * request and then reads the grants back. The clock is set by hand, so expiry can be tested to the
 * exact unit. Comparing the raw stored fields before and after a request shows whether it wrote
 * anything.
 */
#include <gtest/gtest.h>

#include "config/app_paths.h"
#include "config/config2.h"
#include "config/record_toml.h"
#include "log/log.h"
#include "support.h"
#include "trusted_devices/management.h"
#include "trusted_devices/storage.h"

namespace td = kestrova::trusted_devices;
namespace zc = zun_common::config;
using namespace td_test;
using kestrova::ipc::TrustedDeviceManagement;
using kestrova::ipc::TrustedDeviceResponse;
using zun_common::log::Level;

namespace {

using M = TrustedDeviceManagement;

class ManagementTest : public TrustedDevicesTest {
protected:
    static std::expected<TrustedDeviceResponse, td::Error> run(M::List) { return td::management::handle({M::List{}}); }
    static std::expected<TrustedDeviceResponse, td::Error> run(M::Clear) { return td::management::handle({M::Clear{}}); }
    static std::expected<TrustedDeviceResponse, td::Error> remove(std::vector<Digest> ids) {
        return td::management::handle({M::Remove{std::move(ids)}});
    }
    static std::expected<TrustedDeviceResponse, td::Error> renew(std::vector<Digest> ids) {
        return td::management::handle({M::Renew{std::move(ids)}});
    }
    // Extracts the list text. The checks are non-fatal, so the function must still return on a
    // wrong answer; an empty string then makes the caller's comparison fail too. The streamed
    // error is evaluated only when the check fails, when an error does exist.
    static std::string devices(const std::expected<TrustedDeviceResponse, td::Error>& answer) {
        EXPECT_TRUE(answer.has_value()) << answer.error().text();
        if (!answer) return {};
        auto* list = std::get_if<TrustedDeviceResponse::Devices>(&answer->value);
        EXPECT_NE(list, nullptr);
        return list != nullptr ? list->value : std::string();
    }
    // False for an error and equally for a successful answer of another kind.
    static bool is_done(const std::expected<TrustedDeviceResponse, td::Error>& answer) {
        return answer && std::holds_alternative<TrustedDeviceResponse::Done>(answer->value);
    }
    // The placeholder lets an unexpected success show up as a readable mismatch, without touching
    // an error that is not there.
    static std::string error_of(const std::expected<TrustedDeviceResponse, td::Error>& answer) {
        return answer ? std::string("<no error>") : answer.error().text();
    }
    static std::string id_json(const Digest& d) {
        std::string out = "[";
        for (std::size_t i = 0; i < d.size(); ++i) out += (i ? "," : "") + std::to_string(d[i]);
        return out + "]";
    }
    // Matches a grant whose origin has this identity, or one without an origin whose verifier has
    // it.
    static Digest id_of(std::uint8_t identity) { return td::sha256(digest_of(identity)); }

    // Two-factor on, and grants bound to the current scope.
    Grants enable_and_store(std::vector<Record> records) {
        set_option("2fa", "otp");
        Grants g;
        g.scope = current_scope();
        g.generation = digest_of(100);
        g.records = std::move(records);
        store(g);
        return g;
    }
};

TEST_F(ManagementTest, ListWithNothingStoredIsEmptyAndWritesNothing) {
    EXPECT_EQ(devices(run(M::List{})), R"({"devices":[]})");
    // Both stored fields stay empty, so reading alone does not create a store.
    EXPECT_EQ(fields(), (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(ManagementTest, ListShowsActiveGrantsOncePerIdAndDropsExpiredOnes) {
    auto a = grant(1, kNow - 3 * kDay, 0, 9);
    a.info = {kNow - 3 * kDay, 0, "123 456", "Mac \"mini\"", "Mac OS"};
    auto b = grant(2, kNow - 2 * kDay, kNow + kDay, 9);  // same origin as a
    auto c = grant(3, kNow - kDay, kNow + 5);             // expires a moment from now
    // Stored newest first on purpose: the answer must come back oldest first. Since a and b share
    // origin 9, the older one, a, stands for both.
    enable_and_store({c, b, a});
    const std::string c_entry = R"({"expires_at":)" + std::to_string(kNow + 5) + R"(,"id":"13","name":"device 3","platform":"Mac OS","record_id":)" +
                                id_json(id_of(3)) + R"(,"time":)" + std::to_string(kNow - kDay) + "}";
    // Device texts are escaped as JSON, and the keys within an entry appear in alphabetical order.
    EXPECT_EQ(devices(run(M::List{})),
              R"({"devices":[{"expires_at":0,"id":"123 456","name":"Mac \"mini\"","platform":"Mac OS","record_id":)" +
                  id_json(id_of(9)) + R"(,"time":)" + std::to_string(kNow - 3 * kDay) + "}," + c_entry + "]}");
    // The expiry of c is exactly this moment, which already counts as expired.
    set_now(kNow + 5);
    EXPECT_EQ(devices(run(M::List{})), R"({"devices":[{"expires_at":0,"id":"123 456","name":"Mac \"mini\"","platform":"Mac OS","record_id":)" +
                                           id_json(id_of(9)) + R"(,"time":)" + std::to_string(kNow - 3 * kDay) + "}]}");
    // The two left are a and b. Sharing an id hides b from the list but does not remove it from
    // the store.
    EXPECT_EQ(stored_grants()->records.size(), 2u);  // the expired one is gone from the store too
}

TEST_F(ManagementTest, ListAndRenewRefuseGrantsOfAnotherScope) {
    set_option("2fa", "otp");
    // A set without any scope is refused just like one bound to a different scope. Two-factor is
    // on, so the refusal of the renewal comes from the scope and not from the policy.
    for (const std::optional<Digest>& scope : {std::optional<Digest>(), std::optional<Digest>(digest_of(5))}) {
        Grants g;
        g.scope = scope;
        g.records = {grant(1, kNow - kDay, 0)};
        store(g);
        const auto before = fields();
        EXPECT_EQ(error_of(run(M::List{})), "Trusted-device grants are out of sync; restart the host to synchronize");
        EXPECT_EQ(error_of(renew({id_of(1)})), "Trusted-device grants are out of sync; restart the host to synchronize");
        // A refused request must leave the stored fields exactly as they were.
        EXPECT_EQ(fields(), before);
    }
}

TEST_F(ManagementTest, ClearRevokesEverythingAndBindsTheEmptySet) {
    EXPECT_TRUE(is_done(run(M::Clear{})));
    EXPECT_EQ(fields(), (std::pair<std::string, std::string>{"", ""}));  // nothing to clear, nothing written

    enable_and_store({grant(1, kNow - kDay, 0)});
    EXPECT_TRUE(is_done(run(M::Clear{})));
    auto after = stored_grants();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->records.empty());
    // The empty set is bound to the current scope and gets a new generation, so it differs from
    // the earlier set in more than its records.
    EXPECT_EQ(after->scope, current_scope());
    EXPECT_NE(after->generation, digest_of(100));
}

TEST_F(ManagementTest, ClearWhileSettingsAreOutOfSyncStillRevokes) {
    enable_and_store({grant(1, kNow - kDay, 0)});
    // Edits the settings file behind the loaded configuration, so that memory and disk disagree
    // and the authentication scope cannot be determined.
    auto on_disk = zc::load_config2_from(zc::config_file_path("2"));
    ASSERT_TRUE(on_disk.has_value());
    on_disk->options["2fa"] = "changed elsewhere";
    ASSERT_TRUE(zc::store_path(zc::config_file_path("2"), *on_disk).has_value());

    zun_common::log::Capture capture;
    EXPECT_TRUE(is_done(run(M::Clear{})));
    auto after = stored_grants();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->records.empty());
    // Revoking takes priority over binding: the grants go even though no scope can be recorded,
    // and the warning tells why.
    EXPECT_FALSE(after->scope.has_value());
    EXPECT_EQ(capture.messages(Level::warn, "libkestrova::trusted_devices"),
              std::vector<std::string>{
                  "Cannot read trusted-device authentication settings; revoking grants without an authentication "
                  "scope: Trusted-device authentication settings are out of sync; reconnect after configuration sync"});
}

TEST_F(ManagementTest, RemoveDropsEveryGrantWithTheIdAndRewritesOnlyOnAChange) {
    // Grants 1 and 2 share origin 9, and 2 has already expired; grant 3 has an id of its own.
    enable_and_store({grant(1, kNow - 3 * kDay, 0, 9), grant(2, kNow - 2 * kDay, kNow - 1, 9), grant(3, kNow - kDay, 0)});
    const auto before = fields();
    // An unknown id and an empty list both count as done. The fields stay identical, so not even
    // the expired grant is pruned on the way.
    EXPECT_TRUE(is_done(remove({id_of(77)})));
    EXPECT_TRUE(is_done(remove({})));
    EXPECT_EQ(fields(), before);

    EXPECT_TRUE(is_done(remove({id_of(9)})));  // also the expired grant with that origin
    auto after = stored_grants();
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(after->records.size(), 1u);
    EXPECT_EQ(after->records[0].verifier, digest_of(3));
}

TEST_F(ManagementTest, RenewRefusals) {
    // Nothing is stored or enabled yet, so the empty selection is reported ahead of the policy
    // checks.
    EXPECT_EQ(error_of(renew({})), "Select at least one trusted device");

    enable_and_store({grant(1, kNow - kDay, kNow + kDay), grant(2, kNow - kDay, kNow + 1)});
    set_option("enable-trusted-devices", "N");
    EXPECT_EQ(error_of(renew({id_of(1)})), "Trusted devices require two-factor authentication to be enabled");
    set_option("enable-trusted-devices", "Y");
    // An empty two-factor value counts as switched off, even with the trusted-device switch on.
    set_option("2fa", "");
    EXPECT_EQ(error_of(renew({id_of(1)})), "Trusted devices require two-factor authentication to be enabled");
    set_option("2fa", "otp");
    // With a lifetime of 0 grants do not expire, so there is no date to renew to.
    set_option("trusted-device-expiration-days", "0");
    EXPECT_EQ(error_of(renew({id_of(1)})), "Trusted devices are configured to never expire");
    set_option("trusted-device-expiration-days", "30");

    // Binds the grants to the scope that holds after the option changes above; otherwise the next
    // request could be refused for its scope and not for the expired grant.
    Grants g = *stored_grants();
    g.scope = current_scope();
    store(g);
    set_now(kNow + 1);  // grant 2 expires now
    // Renewal is all or nothing: one expired id among the selected ones refuses the whole request.
    EXPECT_EQ(error_of(renew({id_of(1), id_of(2)})), "Trusted device expired or was revoked; refresh the list");
    auto after = stored_grants();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->records[0].info.expires_at, kNow + kDay);  // the valid id was not renewed either
}

TEST_F(ManagementTest, RenewSetsNowPlusTheLifetimeOnEveryGrantWithTheId) {
    set_option("trusted-device-expiration-days", "30");
    // The three grants have equal times, and the indexes below rely on the stored order being
    // kept.
    enable_and_store({grant(1, kNow - kDay, kNow + 60 * kDay, 9), grant(2, kNow - kDay, kNow + kDay, 9),
                      grant(3, kNow - kDay, kNow + kDay)});
    set_now(kNow + 1000);
    EXPECT_TRUE(is_done(renew({id_of(9)})));
    auto after = stored_grants();
    ASSERT_TRUE(after.has_value());
    // The new expiry is counted from the moment of renewal and ignores the old one, so 60 days
    // left become 30, and one day left becomes 30 too.
    EXPECT_EQ(after->records[0].info.expires_at, kNow + 1000 + 30 * kDay);  // shortened
    EXPECT_EQ(after->records[1].info.expires_at, kNow + 1000 + 30 * kDay);  // extended
    // Grant 3 was not selected and keeps its expiry.
    EXPECT_EQ(after->records[2].info.expires_at, kNow + kDay);
}

TEST_F(ManagementTest, PoisonedLockFailsEveryRequestButAnEmptyRenew) {
    try {
        // The exception leaves the block while the guard is held, and that marks the lock as
        // poisoned. Later requests must then refuse to work on data that may be half updated.
        auto guard = td::storage::lock();
        throw std::runtime_error("mid-update");
    } catch (const std::runtime_error&) {
    }
    const std::string text = "Trusted-device storage lock is poisoned";
    EXPECT_EQ(error_of(run(M::List{})), text);
    EXPECT_EQ(error_of(run(M::Clear{})), text);
    EXPECT_EQ(error_of(remove({id_of(1)})), text);
    EXPECT_EQ(error_of(renew({id_of(1)})), text);
    // An empty selection is answered before the state of the lock matters.
    EXPECT_EQ(error_of(renew({})), "Select at least one trusted device");
}

}  // namespace
