#include "ipc/switch_sides.h"

#include <gtest/gtest.h>

#include <regex>

#include "exchange.h"
#include "ipc/message.h"
#include "testkit/virtual_clock.h"

namespace handler_test {
namespace {

namespace conn = kestrova::connection;
using Mode = kestrova::ipc::SwitchSidesUuidMode;

class SwitchSides : public HandlerTest {
protected:
    SwitchSides() { conn::testing::set_clock(&clock_); }
    ~SwitchSides() override { conn::testing::set_clock(nullptr); }
};

std::string identifier_of(const std::string& answer) {
    static const std::regex pattern(R"re(^\{"t":"SwitchSidesRequest","c":"([0-9a-f-]{36})"\}$)re");
    std::smatch m;
    return std::regex_match(answer, m, pattern) ? m[1].str() : std::string();
}

TEST_F(SwitchSides, RequestsMakeANewIdentifierEachTime) {
    const std::string first = identifier_of(answer_to(R"({"t":"SwitchSidesRequest","c":"peer"})"));
    const std::string second = identifier_of(answer_to(R"({"t":"SwitchSidesRequest","c":"peer"})"));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(second[14], '4');  // version 4
    EXPECT_EQ(conn::testing::request_count(), 1u);
    EXPECT_EQ(conn::testing::request_of("peer"), conn::parse_uuid(second));
}

TEST_F(SwitchSides, UuidTextForms) {
    const auto u = conn::new_uuid_v4();
    const std::string text = conn::uuid_text(u);
    EXPECT_EQ(conn::parse_uuid(text), u);
    std::string upper = text;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(conn::parse_uuid(upper), u);
    std::string simple;
    for (char c : text) if (c != '-') simple += c;
    EXPECT_EQ(conn::parse_uuid(simple), u);
    EXPECT_EQ(conn::parse_uuid("{" + text + "}"), u);
    EXPECT_EQ(conn::parse_uuid("urn:uuid:" + text), u);
    for (const std::string& bad : std::vector<std::string>{"", "not-a-uuid", text.substr(1), text + "0", "g" + text.substr(1)}) {
        EXPECT_FALSE(conn::parse_uuid(bad).has_value()) << bad;
    }
}

TEST_F(SwitchSides, GrantsAreCheckedConsumedAndExpired) {
    const auto u = conn::new_uuid_v4();
    const std::string text = conn::uuid_text(u);
    auto ask = [&](const std::string& id, const std::string& peer, const char* mode) {
        return answer_to(R"({"t":"SwitchSidesUuid","c":[")" + id + R"(",")" + peer + R"(",")" + mode + R"(",null]})");
    };
    auto answer = [&](const std::string& id, const std::string& peer, const char* mode, bool outcome) {
        return R"({"t":"SwitchSidesUuid","c":[")" + id + R"(",")" + peer + R"(",")" + mode + R"(",)" +
               (outcome ? "true" : "false") + "]}";
    };
    EXPECT_EQ(ask("not-a-uuid", "peer", "Check"), answer("not-a-uuid", "peer", "Check", false));
    EXPECT_EQ(ask(text, "peer", "Check"), answer(text, "peer", "Check", false));  // nothing granted

    conn::testing::add_grant("peer", u, clock_.steady_now());
    EXPECT_EQ(ask(text, "other", "Check"), answer(text, "other", "Check", false));
    EXPECT_EQ(ask(text, "peer", "Check"), answer(text, "peer", "Check", true));
    EXPECT_EQ(ask(text, "peer", "Consume"), answer(text, "peer", "Consume", true));
    EXPECT_EQ(ask(text, "peer", "Consume"), answer(text, "peer", "Consume", false));
    EXPECT_EQ(ask(text, "peer", "Check"), answer(text, "peer", "Check", false));

    conn::testing::add_grant("peer", u, clock_.steady_now());
    clock_.advance(std::chrono::milliseconds(9999));
    EXPECT_TRUE(conn::match_switch_grant(u, Mode::Check, "peer"));
    clock_.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(conn::match_switch_grant(u, Mode::Check, "peer"));
    // Gone for good, even if the clock could go back.
    conn::testing::add_grant("later", u, clock_.steady_now() + std::chrono::seconds(30));
    EXPECT_TRUE(conn::match_switch_grant(u, Mode::Check, "later"));
}

}  // namespace
}  // namespace handler_test
