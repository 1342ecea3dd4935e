/*
 * Fixed inputs pin down how raw tool output is cut into lines, fields, uids and user names, mostly
 * at the edges: odd line ends, Unicode spaces, number limits and broken bytes.
 */
#include "platform/macos/tool_output.h"

#include <gtest/gtest.h>

namespace kestrova::platform::macos::tool_output {
namespace {

using Views = std::vector<std::string_view>;

TEST(ToolOutput, Lines) {
    EXPECT_EQ(lines("a\nb"), (Views{"a", "b"}));
    EXPECT_EQ(lines("a\r\nb\r\n"), (Views{"a", "b"}));
    EXPECT_EQ(lines("a\n\nb\n"), (Views{"a", "", "b"}));
    // Only one carriage return belongs to the line end; an earlier one is content.
    EXPECT_EQ(lines("a\r\r\n"), (Views{"a\r"}));
    EXPECT_EQ(lines("\n"), (Views{""}));
    EXPECT_EQ(lines(""), Views{});
}

TEST(ToolOutput, FieldsAndTrimFollowUnicodeWhiteSpace) {
    EXPECT_EQ(fields("  a  b\tc\v"), (Views{"a", "b", "c"}));
    // The separators are U+3000, U+00A0 and U+2028. The literals are split because a hex escape
    // would swallow a following letter such as "b" or "c".
    EXPECT_EQ(fields("a\xE3\x80\x80" "b\xC2\xA0" "c\xE2\x80\xA8" "d"), (Views{"a", "b", "c", "d"}));
    EXPECT_EQ(fields("\xC3\xA9t\xC3\xA9 x"), (Views{"\xC3\xA9t\xC3\xA9", "x"}));
    EXPECT_EQ(fields(" \t "), Views{});
    EXPECT_EQ(trim("\xE2\x80\x83 501\xE3\x80\x80\n"), "501");
    EXPECT_EQ(trim(" \n"), "");
}

TEST(ToolOutput, Uids) {
    // 4294967295 is the largest 32-bit value; one more gives no uid instead of wrapping to 0.
    const struct {
        const char* text;
        std::optional<std::uint32_t> uid;
    } cases[] = {
        {"0", 0u},          {"+501", 501u},      {"00012", 12u},   {"4294967295", 4294967295u},
        {"4294967296", {}}, {"99999999999999999999", {}},         {"-5", {}},
        {"", {}},           {"+", {}},           {"++5", {}},      {" 5", {}},
        {"5 ", {}},         {"0x10", {}},        {"\xD9\xA3", {}},  // an Arabic-Indic digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_uid(c.text), c.uid) << c.text;
    }
    EXPECT_EQ(id_uid(" 501\r\n"), 501u);
    EXPECT_EQ(id_uid("5 01\n"), std::nullopt);
}

TEST(ToolOutput, WhoNamesKeepOrderAndRepeatsAndReplaceBadBytes) {
    EXPECT_EQ(who_user_names("bob ttys0\n\n   \nalice console\nbob ttys1"),
              (std::vector<std::string>{"bob", "alice", "bob"}));
    // The invalid byte becomes U+FFFD, and the name is kept.
    EXPECT_EQ(who_user_names("\xFF" "bob x\n"), std::vector<std::string>{"\xEF\xBF\xBD" "bob"});
}

}  // namespace
}  // namespace kestrova::platform::macos::tool_output
