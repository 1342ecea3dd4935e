#include "text/utf8.h"

#include <gtest/gtest.h>

namespace zun_common::text {
namespace {

TEST(Utf8, AcceptsWellFormedAndRejectsMalformed) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("K\xC3\xA9strova \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));              // truncated
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xFF"));
}

// ASCII is stepped over a word at a time: a sequence anywhere among it, at
// every offset from a word's start and split across words, is judged as alone.
TEST(Utf8, ASequenceAmongAsciiIsJudgedAtEveryOffset) {
    const std::pair<std::string, bool> cases[] = {
        {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true}, {"\xC3", false},
        {"\xC0\xAF", false}, {"\xED\xA0\x80", false},   {"\xFF", false},
    };
    for (const auto& [sequence, valid] : cases) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after : {std::size_t{0}, std::size_t{3}, std::size_t{9}}) {
                const std::string text = std::string(before, 'a') + sequence + std::string(after, 'b');
                EXPECT_EQ(is_valid_utf8(text), valid) << before << " + " << sequence.size() << " + " << after;
            }
        }
    }
}

TEST(Utf8, AppendsEachLengthAtItsBoundaries) {
    struct Case {
        char32_t cp;
        const char* bytes;
    } cases[] = {
        {U'\0', "\0"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_utf8(out, c.cp);
        std::string expected = c.cp == 0 ? std::string(1, '\0') : std::string(c.bytes);
        EXPECT_EQ(out, expected) << static_cast<unsigned>(c.cp);
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

}  // namespace
}  // namespace zun_common::text
