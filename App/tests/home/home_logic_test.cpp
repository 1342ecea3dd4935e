// The rules of the home page that need no window: the ID field's formatter,
// the suggestion lookup, the panel heights, the status line's table and the
// password board's rule.

#include <gtest/gtest.h>

#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/widgets/online_status.h"
#include "utils/connect.h"

namespace app {
namespace {

}  // namespace

void PrintTo(const TextEditingValue& v, std::ostream* os) {
    *os << '"' << v.text.toStdString() << "\" [" << v.selectionBase << ", " << v.selectionExtent << "]";
}

namespace {

TextEditingValue at(const char* text, int cursor) { return TextEditingValue{QString::fromUtf8(text), cursor, cursor}; }

TEST(IDTextInputFormatter, RegroupsAndKeepsTheCursorInFrontOfTheSameCharacters) {
    struct Case {
        const char* what;
        TextEditingValue old, typed, want;
    } cases[] = {
        {"ninth digit typed at the end", at("12 345 678", 10), at("12 345 6789", 11), at("123 456 789", 11)},
        {"tenth digit typed at the end", at("123 456 789", 11), at("123 456 7890", 12), at("1 234 567 890", 13)},
        {"digit inserted at the front", at("123 456 789", 0), at("0123 456 789", 1), at("0 123 456 789", 2)},
        // "1|23 456" + "9" inside the first group: the cursor stays before "23".
        {"digit inserted inside a group", at("123 456", 1), at("1923 456", 2), at("1 923 456", 3)},
        {"digit deleted in the middle", at("123 456 789", 6), at("123 46 789", 5), at("12 346 789", 5)},
        {"digit deleted at the end", at("1 234 567 890", 13), at("1 234 567 89", 12), at("123 456 789", 11)},
        {"relay suffix kept", at("123 456 78", 10), at("123 456 789/r", 13), at("123 456 789/r", 13)},
        {"short ids stay as typed", at("12", 2), at("123", 3), at("123", 3)},
        {"host names are not regrouped", at("my-ho", 5), at("my-hos", 6), at("my-hos", 6)},
        {"everything deleted", at("1", 1), at("", 0), at("", 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IDTextInputFormatter::formatEditUpdate(c.old, c.typed), c.want) << c.what;
    }
    // A pure cursor move or selection keeps the value as it is.
    const TextEditingValue selection{"123 456", 0, 7};
    EXPECT_EQ(IDTextInputFormatter::formatEditUpdate(at("123 456", 3), selection), selection);
}

Peer peer(const char* id, const char* user = "", const char* host = "", const char* alias = "") {
    Peer p;
    p.id = id;
    p.username = user;
    p.hostname = host;
    p.alias = alias;
    return p;
}

std::vector<std::string> ids(const std::vector<Peer>& peers) {
    std::vector<std::string> out;
    for (const auto& p : peers) out.push_back(p.id);
    return out;
}

TEST(IdSuggestions, MatchEveryFieldCaseIgnoredInTheLoadersOrder) {
    const std::vector<Peer> peers{
        peer("123456789", "ada", "Studio-Mac"),
        peer("987654321", "grace", "build-box", "Office"),
        peer("555123999", "Linus", "ws-1"),
        peer("12345678901234567890123"),
    };
    using V = std::vector<std::string>;
    struct Case {
        const char* typed;
        V want;
    } cases[] = {
        {"123", V{"123456789", "555123999", "12345678901234567890123"}},
        {"123 456", V{"123456789", "12345678901234567890123"}},  // a number typed with blanks
        {"STUDIO", V{"123456789"}},                               // host names in any case
        {"studio-mac", V{"123456789"}},
        {"office", V{"987654321"}},                               // alias
        {"LINUS", V{"555123999"}},                                // user name
        // Too long for 64 bits: not a number, so its blanks stay and nothing matches.
        {"123456 78901234567890123", V{}},
        {"nobody", V{}},
        {"", V{}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(idSuggestions(c.typed, peers)), c.want) << c.typed;
    EXPECT_EQ(suggestionQuery("12 3"), "123");
    EXPECT_EQ(suggestionQuery("Ab C"), "ab c");
    EXPECT_EQ(suggestionQuery("99999999999999999999"), "99999999999999999999");
}

TEST(IdSuggestions, NonAsciiNamesAreLowerCasedToo) {
    const std::vector<Peer> peers{peer("1", "", "ÄRGER-PC")};
    EXPECT_EQ(ids(idSuggestions("ärger", peers)), std::vector<std::string>{"1"});
}

TEST(SuggestionPanel, HeightByCount) {
    const std::pair<std::size_t, int> cases[] = {{0, 0}, {1, 52}, {2, 100}, {3, 146}, {4, 193}, {5, 200}, {40, 200}};
    for (auto [n, h] : cases) EXPECT_EQ(suggestionPanelHeight(n), h) << n;
}

TEST(OnlineStatus, TableOfDotsTextsAndLinks) {
    struct Case {
        const char* reply;
        bool stopped, publicServer;
        QRgb dot;
        const char* text;
        bool startLink, hint;
    } cases[] = {
        {R"({"status_num":0})", false, true, kStatusOrange, "connecting_status", false, false},
        {R"({"status_num":1})", false, true, kStatusGreen, "Ready", false, true},
        {R"({"status_num":1})", false, false, kStatusGreen, "Ready", false, false},  // own server: no hint
        {R"({"status_num":-1})", false, true, kStatusRed, "not_ready_status", false, false},
        {R"({"status_num":2})", false, true, kStatusRed, "not_ready_status", false, false},
        {R"({"status_num":1})", true, true, kStatusOrange, "Service is not running", true, false},  // stopped while ready
    };
    for (const auto& c : cases) {
        auto reply = parseConnectStatus(c.reply);
        ASSERT_TRUE(reply) << c.reply;
        const StatusLook look = statusLook(c.stopped, reply->status, c.publicServer);
        EXPECT_EQ(look.dot.rgba(), c.dot) << c.reply << c.stopped;
        EXPECT_EQ(look.textKey, c.text) << c.reply << c.stopped;
        EXPECT_EQ(look.startServiceLink, c.startLink) << c.reply << c.stopped;
        EXPECT_EQ(look.serverHint, c.hint) << c.reply << c.stopped << c.publicServer;
    }
}

TEST(OnlineStatus, RepliesThatCannotBeReadAreErrors) {
    for (const char* bad : {"", "[1]", "not json", R"({"status_num":"1"})", R"({"video_conn_count":2})", R"({"status_num":1.5})"})
        EXPECT_FALSE(parseConnectStatus(bad)) << bad;
    auto counted = parseConnectStatus(R"({"status_num":1,"video_conn_count":3})");
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->videoConnCount, 3);
    EXPECT_FALSE(parseConnectStatus(R"({"status_num":1,"video_conn_count":"3"})")->videoConnCount);
}

TEST(PasswordBoard, OneTimePasswordInUse) {
    struct Case {
        const char* approve;
        const char* method;
        bool inUse;
    } cases[] = {
        {"", "use-both-passwords", true},
        {"password", "use-temporary-password", true},
        {"click", "use-both-passwords", false},
        {"", "use-permanent-password", false},
        {"password-click", "use-both-passwords", true},
    };
    for (const auto& c : cases) EXPECT_EQ(oneTimePasswordInUse(c.approve, c.method), c.inUse) << c.approve << " " << c.method;
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The main window's "connect" from another window: the ID and the five kind
// flags are required, of their own types; a missing or mistyped one refuses
// the call instead of opening a remote desktop.
TEST(MainWindowConnect, RequiredArgumentsAreCheckedAndTheSharedPasswordIsRead) {
    const std::string kinds =
        R"("isFileTransfer":false,"isViewCamera":true,"isTerminal":false,"isTcpTunneling":false,"isRDP":false)";
    struct Case {
        std::string args;
        bool ok;
    } cases[] = {
        {"{\"id\":\"555\"," + kinds + "}", true},
        {"{" + kinds + "}", false},
        {"{\"id\":555," + kinds + "}", false},
        {R"({"id":"555"})", false},
        {R"({"id":"555","isFileTransfer":false,"isViewCamera":true,"isTerminal":false,"isTcpTunneling":false})", false},
        {R"({"id":"555","isFileTransfer":"yes","isViewCamera":true,"isTerminal":false,"isTcpTunneling":false,"isRDP":false})", false},
        {R"({"id":"555","isFileTransfer":false,"isViewCamera":1,"isTerminal":false,"isTcpTunneling":false,"isRDP":false})", false},
        {R"({"id":"555","isFileTransfer":false,"isViewCamera":true,"isTerminal":null,"isTcpTunneling":false,"isRDP":false})", false},
        {"[]", false},
    };
    for (const auto& c : cases) {
        auto parsed = common::parseConnectForwardArguments(nlohmann::ordered_json::parse(c.args));
        EXPECT_EQ(parsed.has_value(), c.ok) << c.args;
        if (!parsed) EXPECT_NE(parsed.error().find("\"connect\" needs"), std::string::npos) << parsed.error();
    }
    auto read = common::parseConnectForwardArguments(nlohmann::ordered_json::parse(
        "{\"id\":\"555\"," + kinds + R"(,"password":"pw","isSharedPassword":true,"forceRelay":true})"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->options.isViewCamera);
    EXPECT_FALSE(read->options.isFileTransfer);
    EXPECT_TRUE(read->forceRelay);
    EXPECT_EQ(read->options.password, "pw");
    EXPECT_EQ(read->options.loginMethod, "");
    EXPECT_EQ(read->options.isSharedPassword, true) << "the shared-password flag goes on to the new window";
}

}  // namespace
}  // namespace app
