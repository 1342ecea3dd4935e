/*
 * Checks the rules behind the security dialogs as plain functions, without opening a dialog.
 * Tables of input and expected result cover whitelist entries, the text stored for an editor's
 * content and the rules for a new ID; the PIN back-off is fed its time points directly, so no test
 * has to sleep. Only the ID rules need an engine, because they are built from a context.
 */
#include "common/security_rules.h"

#include <gtest/gtest.h>

#include "common/widgets/dialog_fields.h"
#include "fake_dialog_core.h"

namespace app::security {
namespace {

TEST(Whitelist, IpEntriesAcceptedAndRefused) {
    struct Case {
        std::string entry;
        bool valid;
    } cases[] = {
        {"10.0.0.0/8", true},       {"192.168.1.1", true},     {"0.0.0.0/32", true},  {"255.255.255.255", true},
        {"10.0.0.256", false},      {"1.2.3.4/33", false},     {"1.2.3.4/0", false},  {"01.2.3.4", false},
        {"1.2.3", false},           {"1.2.3.4/", false},       {"", false},
        // IPv6: the parser's forms, a prefix of 1..128 without leading zeros.
        {"::1/128", true},          {"::", true},              {"fe80::1", true},     {"2001:DB8::/32", true},
        {"1:2:3:4:5:6:7:8", true},  {"1:2:3:4:5:6:7:8/64", true},
        {"1:2:3:4:5:6:7:8:9", false}, {"12345::", false},      {"1::2::3", false},    {"::1/0", false},
        {"::1/129", false},         {"::1/064", false},        {"::ffff:1.2.3.4", false}, {"fe80::1%eth0", false},
        {"abcdef", false},          {"::1/", false},           {":", false},          {"g::1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidIpWhitelistEntry(c.entry), c.valid) << c.entry;
}

TEST(Whitelist, ALongPastedHexRunIsRefusedAtOnce) {
    // The old nested pattern backtracked without bound on such a text.
    std::string run(10000, 'a');
    // No colon at all, so this is not an address; with "::" added below, the first group is still
    // far longer than four digits.
    EXPECT_FALSE(isValidIpWhitelistEntry(run));
    EXPECT_FALSE(isValidIpWhitelistEntry(run + "::"));
    // The valid address in front is passed over, and the error holds the whole run as one entry.
    auto v = whitelistValue(WhitelistKind::ip, "10.0.0.1 " + run, "");
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), run);
}

TEST(Whitelist, ValuesStoredForEditorTexts) {
    struct Case {
        WhitelistKind kind;
        std::string text;
        std::string defaultValue;
        // The value is the text to store, the error is the offending entry. An empty error
        // therefore means that an entry was itself empty.
        std::expected<std::string, std::string> stored;
    } cases[] = {
        {WhitelistKind::ip, "10.0.0.0/8\n::1/128", "", "10.0.0.0/8,::1/128"},
        {WhitelistKind::ip, "1.1.1.1, 2.2.2.2;3.3.3.3 \t4.4.4.4", "", "1.1.1.1,2.2.2.2,3.3.3.3,4.4.4.4"},
        // Only the first invalid entry is named.
        {WhitelistKind::ip, "10.0.0.256, 1.2.3.4/33", "", std::unexpected(std::string("10.0.0.256"))},
        // A leading or trailing comma leaves an empty entry, which fails.
        {WhitelistKind::ip, ",1.1.1.1", "", std::unexpected(std::string())},
        {WhitelistKind::ip, "1.1.1.1;", "", std::unexpected(std::string())},
        {WhitelistKind::ip, "  \n ", ",", ","},
        {WhitelistKind::ip, "", "", ""},
        // ID entries: empty ones are dropped, control characters refused.
        {WhitelistKind::id, ",abc,,def;\n", "", "abc,def"},
        {WhitelistKind::id, "abc\x01x", "", std::unexpected(std::string("abc\x01x"))},
        {WhitelistKind::id, "ok \xC2\x85z", "", std::unexpected(std::string("\xC2\x85z"))},
        {WhitelistKind::id, "caf\xC3\xA9*", "", "caf\xC3\xA9*"},
        {WhitelistKind::id, ";;", ",", ","},
    };
    // Compares the whole result, so a refusal has to name the right entry as well. Text of
    // separators and blanks alone gives the default, as ";;" gives "," for IDs.
    for (const auto& c : cases) EXPECT_EQ(whitelistValue(c.kind, c.text, c.defaultValue), c.stored) << c.text;
    EXPECT_FALSE(isValidIdWhitelistEntry("\x7f"));
    EXPECT_FALSE(isValidIdWhitelistEntry("\xff\xfe"));  // not UTF-8
    // The default and the empty text both appear as an empty editor; a real list is shown one
    // entry per line.
    EXPECT_EQ(whitelistEditorText(",", ","), "");
    EXPECT_EQ(whitelistEditorText("a,b", ","), "a\nb");
    EXPECT_EQ(whitelistEditorText("", ","), "");
}

TEST(NewId, RulesNameWhatFails) {
    testing::DialogEngine d;
    auto rules = newIdRules(d.context());
    // Six characters pass the length rule, while three and seventeen fail it. The empty ID fails
    // even the rule on allowed characters.
    struct Case {
        std::string id;
        std::vector<bool> passed;  // starts with a letter, length, allowed characters
    } cases[] = {
        {"a12345", {true, true, true}},   {"1abcde", {false, true, true}}, {"abc", {true, false, true}},
        {"abc-de_f", {true, true, true}}, {"abc def", {true, true, false}}, {"", {false, false, false}},
        {"a1234567890123456", {true, false, true}},
    };
    for (const auto& c : cases) {
        std::vector<bool> got;
        for (auto& r : rules) got.push_back(r->validate(c.id));
        EXPECT_EQ(got, c.passed) << c.id;
    }
}

TEST(UnlockPin, BackoffAfterThreeWrongTriesDoublesToThirtySeconds) {
    using namespace std::chrono_literals;
    PinBackoff b;
    // The clock is only a value handed in, so any fixed start will do.
    auto t = PinBackoff::Clock::time_point{} + 1000s;
    // The first two misses in a row cost no wait.
    for (int i = 0; i < 2; ++i) {
        b.failed(t);
        EXPECT_EQ(b.waitLeft(t), 0s);
    }
    std::vector<std::chrono::seconds> waits;
    for (int i = 0; i < 7; ++i) {
        b.failed(t);
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(b.waitLeft(t)));
        // Moves to the exact end of the wait, where nothing may be left. The next miss then comes
        // without overlapping the one before.
        t += b.waitLeft(t);
        EXPECT_EQ(b.waitLeft(t), 0s);
    }
    // The third miss waits 1 s and each further one twice as long; after 16 s the next would be 32
    // s, which is cut to 30 s and stays there.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
    b.succeeded();
    // A success clears the count, so this miss is the first of a new row and free again.
    b.failed(t);
    EXPECT_EQ(b.waitLeft(t), 0s);
}

TEST(UnlockPin, ConstantTimeCompareIsPlainEquality) {
    EXPECT_TRUE(constantTimeEquals("1234", "1234"));
    EXPECT_TRUE(constantTimeEquals("", ""));
    // Covers a difference in the last character, a prefix on either side and the empty text. Only
    // the result is checked here, not the time taken.
    for (auto [a, b] : {std::pair{"1234", "1235"}, {"1234", "12345"}, {"", "0"}, {"abc", "ab"}})
        EXPECT_FALSE(constantTimeEquals(a, b)) << a << " " << b;
}

TEST(TrustedDevices, RecordIdListTextAndTwoFactorSecret) {
    // Record IDs are written as arrays of byte values, and an empty ID stays in the list as [].
    EXPECT_EQ(recordIdListText({{12, 200, 7}}), "[[12,200,7]]");
    EXPECT_EQ(recordIdListText({{1}, {}, {0, 255}}), "[[1],[],[0,255]]");
    EXPECT_EQ(recordIdListText({}), "[]");
    EXPECT_EQ(secretOf("otpauth://totp/K:me?secret=JBSW&issuer=K"), "JBSW");
    // The secret is found wherever it stands in the query and ends at the next "&" or at the end
    // of the text; without one the result is empty.
    EXPECT_EQ(secretOf("otpauth://totp/K:me?issuer=K&secret=ABC"), "ABC");
    EXPECT_EQ(secretOf("otpauth://totp/K:me?issuer=K"), "");
}

}  // namespace
}  // namespace app::security
