#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

namespace kestrova::json {
namespace {

std::expected<Value, Error> parse_text(std::string_view text) { return parse(text); }

TEST(JsonReader, NumbersKeepTheirKind) {
    struct Case {
        const char* text;
        NumberKind kind;
    } cases[] = {
        {"0", NumberKind::unsigned_integer},
        {"18446744073709551615", NumberKind::unsigned_integer},
        {"18446744073709551616", NumberKind::floating},
        {"-1", NumberKind::signed_integer},
        {"-9223372036854775808", NumberKind::signed_integer},
        {"-9223372036854775809", NumberKind::floating},
        {"-0", NumberKind::floating},
        {"1.0", NumberKind::floating},
        {"1e3", NumberKind::floating},
        {"-2.5E-3", NumberKind::floating},
    };
    for (const auto& c : cases) {
        auto v = parse_text(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
        EXPECT_EQ(v->kind, Kind::number) << c.text;
        EXPECT_EQ(v->number_kind, c.kind) << c.text;
    }
    EXPECT_EQ(parse_text("-9223372036854775808")->i, INT64_MIN);
    EXPECT_EQ(parse_text("18446744073709551615")->u, UINT64_MAX);
    EXPECT_TRUE(std::signbit(parse_text("-0")->d));
}

TEST(JsonReader, RejectsMalformedText) {
    struct Case {
        const char* text;
        ErrorKind kind;
    } cases[] = {
        {"", ErrorKind::eof},
        {"   ", ErrorKind::eof},
        {"[1,]", ErrorKind::syntax},
        {"{\"a\":1,}", ErrorKind::syntax},
        {"[1 2]", ErrorKind::syntax},
        {"01", ErrorKind::trailing_characters},
        {"1.", ErrorKind::eof},
        {"1.x", ErrorKind::syntax},
        {"-", ErrorKind::eof},
        {"+1", ErrorKind::syntax},
        {"nul", ErrorKind::eof},
        {"nulx", ErrorKind::syntax},
        {"\"a", ErrorKind::eof},
        {"\"\x01\"", ErrorKind::syntax},
        {"\"\\x\"", ErrorKind::syntax},
        {"\"\\ud800\"", ErrorKind::syntax},
        {"\"\\udc00\"", ErrorKind::syntax},
        {"\"\\ud800\\u0041\"", ErrorKind::syntax},
        {"\"\xff\"", ErrorKind::syntax},
        {"\"\xc0\xaf\"", ErrorKind::syntax},      // overlong
        {"\"\xed\xa0\x80\"", ErrorKind::syntax},  // encoded surrogate
        {"{1:2}", ErrorKind::syntax},
        {"{\"a\" 1}", ErrorKind::syntax},
        {"[] []", ErrorKind::trailing_characters},
        {"1e400", ErrorKind::out_of_range},
        {"\xc3\xa9", ErrorKind::syntax},
    };
    for (const auto& c : cases) {
        auto v = parse_text(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().kind, c.kind) << c.text << ": " << v.error().to_string();
    }
}

TEST(JsonReader, DecodesStringsAndChecksUtf8) {
    auto v = parse_text(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(parse_text("\"\xf0\x9f\x98\x80\xc3\xa9\"")->text, "\xf0\x9f\x98\x80\xc3\xa9");
    EXPECT_EQ(parse_text(R"("\u0000")")->text, std::string(1, '\0'));
}

TEST(JsonReader, KeepsMemberOrderAndRepeatedKeys) {
    auto v = parse_text(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->members.size(), 3u);
    EXPECT_EQ(v->members[0].first, "b");
    EXPECT_EQ(v->members[1].first, "a");
    EXPECT_EQ(v->members[2].second.u, 3u);
}

std::string nested_arrays(int n) { return std::string(n, '[') + std::string(n, ']'); }

TEST(JsonReader, NestingBudgetAllows127OpenContainers) {
    EXPECT_TRUE(parse_text(nested_arrays(127)));
    auto deep = parse_text(nested_arrays(128));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().kind, ErrorKind::too_deep);
}

TEST(JsonReader, SkippedValuesDoNotCountAgainstTheBudget) {
    // 10000 levels deep under a skipped value: passed over without recursion.
    const std::string deep = "{\"x\":" + nested_arrays(10000) + ",\"y\":[{\"z\":\"\\ud800\"},1e999]}";
    auto r = read(deep, [](Reader& reader) {
        reader.begin_object();
        std::string_view key;
        int members = 0;
        while (reader.next_key(key)) {
            reader.skip_value();
            ++members;
        }
        return members;
    });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, 2);
}

TEST(JsonReader, SkipStillChecksSyntax) {
    for (const char* text : {"[1,]", "{\"a\":}", "[\"\x01\"]", "{\"a\" 1}", "[[]", "[\"\\q\"]", "[01]"}) {
        auto r = read(text, [](Reader& reader) { reader.skip_value(); });
        EXPECT_FALSE(r) << text;
    }
}

TEST(JsonReader, ErrorsCarryLineAndColumn) {
    auto v = parse_text("{\n  \"a\": [1,\n    x]}");
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().line, 3u);
    EXPECT_EQ(v.error().column, 5u);
    EXPECT_NE(v.error().to_string().find("line 3 column 5"), std::string::npos);
}

TEST(JsonReader, FloatConversionRoundsOnceFromTheDigits) {
    // The nearest float to this text differs from the float nearest to its
    // nearest double: a reader that goes through double gets it wrong.
    auto r = read("1.00000005960464477550", [](Reader& reader) { return reader.to_float(reader.read_number()); });
    ASSERT_TRUE(r);
    float direct = 0;
    std::string_view s = "1.00000005960464477550";
    std::from_chars(s.data(), s.data() + s.size(), direct);
    EXPECT_EQ(*r, direct);
    auto big = read("1e39", [](Reader& reader) { return reader.to_float(reader.read_number()); });
    ASSERT_TRUE(big);
    EXPECT_TRUE(std::isinf(*big));
    auto tiny = read("1e-400", [](Reader& reader) { return reader.to_double(reader.read_number()); });
    ASSERT_TRUE(tiny);
    EXPECT_EQ(*tiny, 0.0);
    auto huge = read("1e400", [](Reader& reader) { return reader.to_float(reader.read_number()); });
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind, ErrorKind::out_of_range);
}

// Strings are read by blocks of sixteen bytes, with separate steps for plain
// runs, escapes and non-ASCII text: put each kind at every offset around the
// block edges and read it as a value, as a key and as a skipped value.
TEST(JsonReader, StringPiecesAtEveryOffsetReadTheSame) {
    struct Piece {
        const char* written;
        const char* decoded;
    } pieces[] = {
        {"", ""},
        {R"(\n)", "\n"},
        {R"(\")", "\""},
        {R"(\u00e9)", "\xc3\xa9"},
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& piece : pieces) {
        for (std::size_t before = 0; before < 40; ++before) {
            for (std::size_t after : {0u, 1u, 15u, 16u, 17u}) {
                const std::string written = std::string(before, 'a') + piece.written + std::string(after, 'b');
                const std::string decoded = std::string(before, 'a') + piece.decoded + std::string(after, 'b');
                const std::string where = std::string(piece.written) + " after " + std::to_string(before);
                auto value = parse_text("\"" + written + "\"");
                ASSERT_TRUE(value) << where << ": " << value.error().to_string();
                EXPECT_EQ(value->text, decoded) << where;
                auto keyed = read("{\"" + written + "\":[\"" + written + "\"]}", [](Reader& r) {
                    r.begin_object();
                    std::string_view key;
                    EXPECT_TRUE(r.next_key(key));
                    std::string k(key);
                    r.skip_value();
                    EXPECT_FALSE(r.next_key(key));
                    return k;
                });
                ASSERT_TRUE(keyed) << where << ": " << keyed.error().to_string();
                EXPECT_EQ(*keyed, decoded) << where;
            }
        }
    }
}

TEST(JsonReader, StringFaultsAtEveryOffsetAreFoundWhereTheyStand) {
    struct Fault {
        const char* written;
        std::size_t column_in_fault;  // where the reader stops, from the fault's first byte
        ErrorKind kind;
    } faults[] = {
        {"\x01", 0, ErrorKind::syntax},
        {"\x1f", 0, ErrorKind::syntax},
        {"\xff", 0, ErrorKind::syntax},
        {"\xc3(", 0, ErrorKind::syntax},
        {R"(\x)", 1, ErrorKind::syntax},
        {R"(\u12g4)", 4, ErrorKind::syntax},
        {R"(\udc00)", 6, ErrorKind::syntax},
        {R"(\ud800x)", 6, ErrorKind::syntax},
    };
    for (const auto& fault : faults) {
        for (std::size_t before = 0; before < 40; ++before) {
            const std::string text = "\"" + std::string(before, 'a') + fault.written + "bb\"";
            const std::string where = std::string(fault.written) + " after " + std::to_string(before);
            for (bool as_key : {false, true}) {
                auto r = as_key ? parse_text("{" + text + ":1}") : parse_text(text);
                ASSERT_FALSE(r) << where;
                EXPECT_EQ(r.error().kind, fault.kind) << where;
                EXPECT_EQ(r.error().column, (as_key ? 3 : 2) + before + fault.column_in_fault) << where;
            }
        }
        // Unterminated after the fault: the fault is still what is reported.
        auto open = parse_text(std::string("\"abc") + fault.written);
        ASSERT_FALSE(open);
        EXPECT_EQ(open.error().column, 5 + fault.column_in_fault) << fault.written;
    }
    for (std::size_t length = 0; length < 40; ++length) {
        auto r = parse_text("\"" + std::string(length, 'a') + "\\n" + std::string(length, 'b'));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrorKind::eof) << length;
        EXPECT_EQ(r.error().column, 2 * length + 4) << length;
    }
}

}  // namespace
}  // namespace kestrova::json
