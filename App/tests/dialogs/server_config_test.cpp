#include "common/server_config.h"

#include <QLabel>
#include <gtest/gtest.h>

#include "common/api_server_warning.h"
#include "fake_dialog_core.h"

namespace app {
namespace {

using testing::DialogEngine;

const std::string kAbcShareText = "==QfiIiOikXZrJCLiIiOikGchJCLiIiOikXYsVmciwiIjJWYiojI0N3boJye";

TEST(ServerConfig, ShareTextOfTheKnownVectorAndBack) {
    ServerConfig abc("abc", "", "", "");
    EXPECT_EQ(abc.encode(), kAbcShareText);
    auto back = ServerConfig::decode(kAbcShareText);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, abc);
    EXPECT_EQ(ServerConfig(" abc\n", "\trelay ", "", " k ").idServer, "abc");
}

TEST(ServerConfig, DecodeAcceptsItsFormsAndRefusesTheRest) {
    ServerConfig full("id.example.org:21116", "relay.example.org", "https://api.example.org", "Key+/=");
    std::string share = full.encode();
    std::string unpadded = share;
    std::erase(unpadded, '=');
    std::string standard = share;
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    const ServerConfig umlaut("müller.example", "", "", "schlüssel");
    struct Case {
        std::string text;
        std::optional<ServerConfig> result;
    };
    const std::vector<Case> cases = {
        {R"({"host":"abc"})", ServerConfig("abc", "", "", "")},
        {R"({"host":"abc","relay":null})", ServerConfig("abc", "", "", "")},
        {share, full},
        {unpadded, full},
        {standard, full},
        {umlaut.encode(), umlaut},
        {R"({"host":7})", std::nullopt},
        {R"(["abc"])", std::nullopt},
        {"not a configuration", std::nullopt},
        {"", std::nullopt},
        {std::string(ServerConfig::kMaxShareText + 1, 'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        auto r = ServerConfig::decode(c.text);
        ASSERT_EQ(r.has_value(), c.result.has_value());
        if (r) {
            EXPECT_EQ(*r, *c.result);
        }
    }
    EXPECT_TRUE(full.encode().find('+') == std::string::npos);  // URL-safe alphabet
}

TEST(ServerConfig, FromOptionsTakesTheFourKeys) {
    auto c = ServerConfig::fromOptions({{"custom-rendezvous-server", "id"}, {"api-server", "http://a"}, {"other", "x"}});
    EXPECT_EQ(c, ServerConfig("id", "", "http://a", ""));
}

struct Store : ::testing::Test {
    DialogEngine d;
    ServerErrorTexts errors = makeServerErrorTexts();
    std::optional<bool> store(ServerConfig config) {
        auto r = ui_engine::spawn(common::setServerConfig(d.context(), std::nullopt, errors, config));
        d.run();
        return *r;
    }
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (auto& c : d.dialogs->calls)
            if (c.starts_with("main_set_option")) out.push_back(c);
        return out;
    }
};

TEST_F(Store, ValuesAreStoredTrimmedWithOneTrailingSlashLess) {
    EXPECT_EQ(store(ServerConfig(" id.example//", "relay/", "https://api.example/", " key ")), true);
    EXPECT_EQ(writes(), (std::vector<std::string>{"main_set_option custom-rendezvous-server=id.example/",
                                                  "main_set_option relay-server=relay",
                                                  "main_set_option api-server=https://api.example",
                                                  "main_set_option key=key"}));
    EXPECT_TRUE(d.dialogs->called("main_test_if_valid_server id.example/ proxy"));
    EXPECT_TRUE(d.dialogs->called("main_test_if_valid_server relay proxy"));
}

TEST_F(Store, AFailedCheckStoresNothingAndNamesItsField) {
    d.dialogs->answers["main_test_if_valid_server relay.bad proxy"] = "Invalid server";
    errors[0]->set("old");
    EXPECT_EQ(store(ServerConfig("", "relay.bad", "", "")), false);
    EXPECT_EQ(errors[1]->get(), "<Invalid server>");
    EXPECT_EQ(errors[0]->get(), "old");  // not checked: kept
    EXPECT_TRUE(writes().empty());

    EXPECT_EQ(store(ServerConfig("id", "", "HTTPS://api.example", "")), false);
    EXPECT_EQ(errors[2]->get(), "<API Server>: <invalid_http>");
    EXPECT_TRUE(writes().empty());
}

TEST_F(Store, ACheckThatDoesNotAnswerWithinFifteenSecondsStoresNothing) {
    d.dialogs->delays["main_test_if_valid_server slow.example proxy"] = std::chrono::seconds(60);
    auto r = ui_engine::spawn(common::setServerConfig(d.context(), std::nullopt, errors, ServerConfig("slow.example", "", "", "")));
    d.advance(std::chrono::milliseconds(14999));
    EXPECT_FALSE(r->has_value());
    d.advance(std::chrono::milliseconds(1));
    d.run();
    ASSERT_TRUE(r->has_value());
    EXPECT_FALSE(**r);
    EXPECT_EQ(errors[0]->get(), "<Timeout>");
    d.advance(std::chrono::seconds(60));  // the late answer changes nothing
    EXPECT_EQ(errors[0]->get(), "<Timeout>");
    EXPECT_TRUE(writes().empty());
}

TEST_F(Store, AWriteFailingPartWayPutsBackWhatThisRunWrote) {
    d.dialogs->options = {{"custom-rendezvous-server", "old-id"}, {"relay-server", "old-relay"}, {"api-server", ""}};
    d.dialogs->setOptionFault = [](const std::string& key) -> std::optional<std::string> {
        if (key == "api-server") return std::string("the store is read-only");
        return std::nullopt;
    };
    EXPECT_EQ(store(ServerConfig("new-id", "new-relay", "https://new.example", "k")), false);
    EXPECT_EQ(d.dialogs->options["custom-rendezvous-server"], "old-id");
    EXPECT_EQ(d.dialogs->options["relay-server"], "old-relay");
    EXPECT_FALSE(d.dialogs->options.contains("key"));
    EXPECT_EQ(d.toasts(), std::vector<std::string>{"<Failed to store the server configuration>: <the store is read-only>"});
}

struct FakeUser final : SignedInUser {
    std::string name;
    std::vector<std::string> loggedOut;
    std::string userName() const override { return name; }
    QCoro::Task<> logOut(std::string apiServer) override {
        loggedOut.push_back(apiServer);
        co_return;
    }
};

TEST_F(Store, SignOutOnlyWhenTheApiServerChangedAndSomeoneIsSignedIn) {
    struct Case {
        std::string userName, oldApi, newApi;
        bool signsOut;
    };
    const std::vector<Case> cases = {
        {"alice", "https://old.example", "https://new.example", true},
        {"alice", "https://same.example", "https://same.example", false},
        {"", "https://old.example", "https://new.example", false},
        {"alice", "", "https://new.example", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userName + " " + c.oldApi);
        auto user = std::make_shared<FakeUser>();
        user->name = c.userName;
        d.context().registry().put<SignedInUser>(user);
        d.dialogs->options = {{"api-server", c.oldApi}};
        EXPECT_EQ(store(ServerConfig("", "", c.newApi, "")), true);
        EXPECT_EQ(user->loggedOut, c.signsOut ? std::vector<std::string>{c.oldApi} : std::vector<std::string>{});
    }
    d.context().registry().remove<SignedInUser>();
    d.dialogs->options = {{"api-server", "https://a.example"}};
    EXPECT_EQ(store(ServerConfig("", "", "https://b.example", "")), true);  // nobody signed in: nothing to do
}

TEST_F(Store, ImportToastsAndStores) {
    struct Case {
        std::optional<std::string> text;
        bool answered;
        std::string toast;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false, "<Clipboard is empty>"},
        {"  \n", false, "<Clipboard is empty>"},
        {"garbage", false, "<Invalid server configuration>"},
        {R"({"relay":"r","api":"https://a"})", true, "<Invalid server configuration>"},
        {"  " + kAbcShareText + "\n", true, "<Import server configuration successfully>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        auto answer = common::importConfig(d.context(), nullptr, nullptr, c.text);
        d.run();
        EXPECT_EQ(answer.has_value(), c.answered);
        auto shown = d.toasts();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), c.toast);
        d.advance(std::chrono::seconds(3));
    }
    EXPECT_EQ(d.dialogs->options["custom-rendezvous-server"], "abc");
    d.dialogs->answers["main_test_if_valid_server abc proxy"] = "Invalid server";
    common::importConfig(d.context(), nullptr, nullptr, kAbcShareText);
    d.run();
    EXPECT_EQ(d.toasts().back(), "<Invalid server configuration>");
}

TEST(ApiServerWarning, ShouldWarnOnlyForPlainHttpToAnotherMachine) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://192.168.1.20", true},       {"http://192.168.1.20:21114", true}, {" http://10.0.0.5/ ", true},
        {"https://192.168.1.20", false},     {"https://api.example.org", false},  {"http://localhost:21114", false},
        {"http://127.0.0.1", false},         {"http://[::1]:21114", false},       {"192.168.1.20:21114", false},
        {"api.example.org", false},          {"", false},                         {"http://", false},
    };
    for (const auto& [address, warn] : cases) EXPECT_EQ(api_server_warning::shouldWarnApiServer(address), warn) << address;
}

TEST(ApiServerWarning, ResolutionAndTheLineUnderTheField) {
    DialogEngine d;
    const std::string key = R"(main_get_common_sync resolve-api-server:["","id.example"])";
    d.dialogs->answers[key] = R"({"url":"http://id.example:21114"})";
    auto r = api_server_warning::resolveApiServer(d.context(), "", "id.example");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::optional<std::string>("http://id.example:21114"));
    d.dialogs->answers[key] = R"({"error":"no server"})";
    r = api_server_warning::resolveApiServer(d.context(), "", "id.example");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to resolve API server: no server");

    QLineEdit api, id;
    std::string resolved = "https://safe.example";
    ApiServerWarning warning(d.context(), &api, &id, "api_server_connection_tip", "api_server_empty_tip",
                             [&](const std::string&, const std::string&) -> std::expected<std::optional<std::string>, std::string> {
                                 if (resolved == "fail") return std::unexpected(std::string("Failed to resolve API server: x"));
                                 return std::optional<std::string>(resolved);
                             });
    EXPECT_EQ(warning.shownText(), "");
    resolved = "http://10.0.0.5";
    id.setText("10.0.0.5");
    EXPECT_EQ(warning.shownText(), "<api_server_empty_tip>");
    api.setText("http://10.0.0.5");
    EXPECT_EQ(warning.shownText(), "<api_server_connection_tip>");
    auto* line = warning.findChild<QLabel*>("apiServerWarningText");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFF57C00)) << "the warning's orange";
    resolved = "fail";
    api.setText("http://10.0.0.6");
    EXPECT_EQ(warning.shownText(), "");
    EXPECT_TRUE(d.e.logHas("Failed to resolve API server: x (while resolving the API server warning)"));
}

}  // namespace
}  // namespace app
