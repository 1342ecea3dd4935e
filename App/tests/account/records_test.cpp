// The API server's records: lenient about missing keys, strict about kinds.

#include <gtest/gtest.h>

#include "common/zuns/zuns.h"
#include "fake_account_core.h"

namespace {

using namespace app;
using json = nlohmann::json;

TEST(UserPayloadRecord, DefaultsStatusRuleAdminFlagAndItsTwoForms) {
    auto u = UserPayload::fromJson(json{{"name", "ann"}});
    ASSERT_TRUE(u);
    EXPECT_EQ(u->displayName, "");
    EXPECT_EQ(u->status, UserStatus::kNormal);
    EXPECT_FALSE(u->isAdmin);
    EXPECT_EQ(u->displayNameOrName(), "ann");
    u->displayName = "   ";
    EXPECT_EQ(u->displayNameOrName(), "ann");

    struct Case {
        json status;
        int written;
    } cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, 1}, {nullptr, 1}};
    for (const auto& c : cases) {
        auto r = UserPayload::fromJson(json{{"name", "n"}, {"status", c.status}});
        ASSERT_TRUE(r) << c.status;
        EXPECT_EQ(r->toJson()["status"], c.written) << c.status;
    }
    EXPECT_FALSE(UserPayload::fromJson(json{{"name", "n"}, {"is_admin", "true"}})->isAdmin);
    EXPECT_TRUE(UserPayload::fromJson(json{{"name", "n"}, {"is_admin", true}})->isAdmin);
    auto full = UserPayload::fromJson(json{{"name", "n"}, {"display_name", "N"}, {"email", "e@x"}, {"is_admin", true}});
    EXPECT_EQ(full->toJson().dump(), R"({"name":"n","display_name":"N","avatar":"","status":1})");
    EXPECT_EQ(full->toGroupCacheJson().dump(), R"({"name":"n","display_name":"N"})");
    for (json bad : {json{{"name", 5}}, json{{"status", "1"}}, json{{"note", 1}}, json{{"verifier", json::array()}}}) {
        EXPECT_FALSE(UserPayload::fromJson(bad)) << bad;
    }
}

TEST(PeerPayloadRecord, PlatformFromOsAndTheMadePeer) {
    struct Case {
        const char* os;
        std::optional<std::string> platform;
    } cases[] = {{"WINDOWS / 11", "Windows"}, {"Ubuntu / 22.04 linux 6.1", "Linux"}, {"ios / 17", std::nullopt},
                 {"macos", "Mac OS"},         {"Android / 14", "Android"},          {"freebsd", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(platformFromOs(c.os), c.platform) << c.os;

    auto p = PeerPayload::fromJson(json{{"id", "1"}, {"user_name", "ann"}, {"device_group_name", "g"}, {"note", "n"},
                                        {"status", 1}, {"info", {{"username", "u"}, {"os", "linux / x"}, {"device_name", "h"}}}});
    ASSERT_TRUE(p);
    auto peer = p->toPeer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->loginName, "ann");
    EXPECT_EQ(peer->username, "u");
    EXPECT_EQ(peer->platform, "Linux");
    EXPECT_EQ(peer->hostname, "h");
    EXPECT_EQ(peer->deviceGroupName, "g");
    EXPECT_EQ(peer->note, "n");

    auto bare = PeerPayload::fromJson(json{{"id", "2"}, {"info", "not an object"}})->toPeer();
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->username, "");
    EXPECT_EQ(bare->platform, "");
    EXPECT_EQ(bare->hostname, "");
    for (json bad : {json{{"id", 1}}, json{{"status", "on"}}, json{{"user", 3}}}) EXPECT_FALSE(PeerPayload::fromJson(bad)) << bad;
}

TEST(LoginRecords, RequestKeyOrderAndTheSecondStepForm) {
    LoginRequest first;
    first.username = "ann";
    first.password = "pw";
    first.id = "123";
    first.uuid = "u";
    first.type = "account";
    first.deviceInfo = nlohmann::ordered_json{{"os", "macos"}};
    EXPECT_EQ(first.toJson().dump(),
              R"({"username":"ann","password":"pw","id":"123","uuid":"u","autoLogin":true,"type":"account","deviceInfo":{"os":"macos"}})");
    LoginRequest second;
    second.id = "123";
    second.uuid = "u";
    second.type = "email_code";
    second.verificationCode = "123456";
    second.tfaCode = "123456";
    second.secret = "s";
    EXPECT_EQ(second.toJson().dump(),
              R"({"id":"123","uuid":"u","autoLogin":true,"type":"email_code","verificationCode":"123456","tfaCode":"123456","secret":"s","deviceInfo":{}})");

    app::testing::AccountEngine e;
    EXPECT_EQ(LoginRequest::deviceInfoFrom(e.context(), "[1]").dump(), "{}");
    EXPECT_TRUE(e.logHas("Failed to decode get device info: "));

    auto r = LoginResponse::fromJson(json{{"type", "email_check"}, {"tfa_type", "tfa_check"}, {"secret", "s"}, {"user", nullptr}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->user);
    EXPECT_FALSE(r->access_token);
    EXPECT_EQ(r->tfa_type, "tfa_check");
    EXPECT_FALSE(LoginResponse::fromJson(json{{"access_token", 5}}));
    EXPECT_FALSE(LoginResponse::fromJson(json{{"user", {{"name", 1}}}}));
}

TEST(TrustedDevices, NewestFirstStrictReadingAndDaysLeft) {
    auto list = TrustedDevice::parseList(
        R"({"devices":[{"record_id":[1,257],"time":1,"expires_at":0,"id":"a","name":"A","platform":"Mac OS"},
                       {"record_id":[],"time":5,"expires_at":0,"id":"b","name":"B","platform":"Linux"}]})");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, "b");
    EXPECT_EQ((*list)[1].recordId, (std::vector<std::uint8_t>{1, 1}));
    for (std::string bad : {"", "{}", R"({"devices":[{"record_id":"x"}]})", R"({"devices":[{"record_id":[],"id":4}]})"})
        EXPECT_FALSE(TrustedDevice::parseList(bad)) << bad;

    app::testing::AccountEngine e;
    const std::int64_t now = 1'700'000'000'000;
    const std::int64_t hour = 3'600'000;
    TrustedDevice d;
    EXPECT_EQ(d.daysRemaining(e.context(), now), "Forever");
    struct Case {
        std::int64_t expires;
        const char* days;
    } cases[] = {{now - 1, "0"}, {now + 36 * hour, "2"}, {now + 11 * hour, "0"}, {now + 12 * hour, "1"}};
    for (const auto& c : cases) {
        d.expiresAt = c.expires;
        EXPECT_EQ(d.daysRemaining(e.context(), now), c.days) << c.expires - now;
    }
}

}  // namespace
