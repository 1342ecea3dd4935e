#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/json_reader.h"

namespace kestrova::json {
namespace {

TEST(JsonWriter, EscapesOnlyWhatMustBeEscaped) {
    std::string out;
    append_string(out, "\t\x01\"\\/\x7f\xc3\xa9\xf0\x9f\x98\x80\b\f\n\r\x1f");
    EXPECT_EQ(out, "\"\\t\\u0001\\\"\\\\/\x7f\xc3\xa9\xf0\x9f\x98\x80\\b\\f\\n\\r\\u001f\"");
}

TEST(JsonWriter, Float32Layout) {
    struct Case {
        float v;
        const char* text;
    } cases[] = {
        {1.0f, "1.0"},
        {0.1f, "0.1"},
        {12.5f, "12.5"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.001f, "0.001"},
        {0.000001f, "0.000001"},
        {1.5e-7f, "1.5e-7"},
        {1e30f, "1e30"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {-3.25f, "-3.25"},
        {16777216.0f, "16777216.0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f32(c.v), c.text) << c.text;
}

TEST(JsonWriter, Float64Layout) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {123456789.125, "123456789.125"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::nan(""), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f64(c.v), c.text) << c.text;
}

TEST(JsonWriter, CompactWithCommasInPlace) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.i64(-2147483648);
    w.u64(18446744073709551615u);
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.null();
    w.end_array();
    w.key("b");
    w.boolean(true);
    w.end_object();
    EXPECT_EQ(out, R"({"a":[-2147483648,18446744073709551615,{},[],null],"b":true})");
}

TEST(JsonWriter, PrettyOneMemberPerLine) {
    std::string out;
    Writer w(out, Layout::pretty);
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.i64(-1);
    w.begin_object();
    w.key("k\n");
    w.string("v");
    w.key("e");
    w.begin_object();
    w.end_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.key("b");
    w.boolean(true);
    w.end_object();
    EXPECT_EQ(out,
              "{\n"
              "  \"a\": [\n"
              "    -1,\n"
              "    {\n"
              "      \"k\\n\": \"v\",\n"
              "      \"e\": {}\n"
              "    },\n"
              "    []\n"
              "  ],\n"
              "  \"b\": true\n"
              "}");

    std::string top;
    Writer(top, Layout::pretty).u64(7);
    EXPECT_EQ(top, "7");
}

// Short texts are copied byte by byte, longer ones by blocks of sixteen: an
// escape at every offset of both, and the text read back whole.
TEST(JsonWriter, EscapesAtEveryOffsetOfShortAndLongTexts) {
    struct Piece {
        char byte;
        const char* written;
    } pieces[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}};
    for (const auto& piece : pieces) {
        for (std::size_t before = 0; before < 40; ++before) {
            for (std::size_t after : {0u, 1u, 15u, 16u, 17u}) {
                const std::string text = std::string(before, 'a') + piece.byte + std::string(after, '\xc3');
                std::string out = "[";
                append_string(out, text);
                EXPECT_EQ(out, "[\"" + std::string(before, 'a') + piece.written + std::string(after, '\xc3') + "\"")
                    << piece.written << " after " << before;
            }
        }
    }
    for (std::size_t length = 0; length < 70; ++length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(i % 2 ? 'x' : (i % 7 ? '\t' : '"'));
        std::string out;
        append_string(out, text);
        auto back = read(out, [](Reader& r) {
            std::string t;
            r.read_string(t);
            return t;
        });
        ASSERT_TRUE(back) << length;
        EXPECT_EQ(*back, text) << length;
    }
}

// Texts of 4 to 15 bytes are checked as two words that overlap: every byte
// value at every place of every short length, against the escaping rule
// written out byte by byte.
TEST(JsonWriter, ShortTextsEscapeEveryByteWhereItStands) {
    const auto expected = [](const std::string& text) {
        std::string out = "\"";
        for (unsigned char c : text) {
            if (c == '"') out += "\\\"";
            else if (c == '\\') out += "\\\\";
            else if (c == '\b') out += "\\b";
            else if (c == '\t') out += "\\t";
            else if (c == '\n') out += "\\n";
            else if (c == '\f') out += "\\f";
            else if (c == '\r') out += "\\r";
            else if (c < 0x20) {
                constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    };
    // Alone (the writer has no room yet) and inside a list in a string with
    // room.
    const auto check = [&](const std::string& text, const std::string& where) {
        std::string alone;
        append_string(alone, text);
        ASSERT_EQ(alone, expected(text)) << where;
        std::string listed;
        listed.reserve(64);
        {
            Writer w(listed);
            w.begin_array();
            w.string(text);
            w.end_array();
        }
        ASSERT_EQ(listed, "[" + expected(text) + "]") << where;
    };
    check("", "empty");
    for (std::size_t length = 1; length < 16; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text(length, 'a');
                text[at] = static_cast<char>(byte);
                check(text, "byte " + std::to_string(byte) + " at " + std::to_string(at) + " of " +
                                std::to_string(length));
            }
        }
    }
}

TEST(JsonWriter, ByteListsAsTheirNumbers) {
    const std::vector<std::uint8_t> bytes = {0, 9, 10, 99, 100, 255};
    for (Layout layout : {Layout::compact, Layout::pretty}) {
        std::string listed;
        std::string counted;
        {
            Writer w(listed, layout);
            w.begin_array();
            w.bytes(bytes);
            w.bytes({});
            w.end_array();
        }
        {
            Writer w(counted, layout);
            w.begin_array();
            w.begin_array();
            for (auto b : bytes) w.u64(b);
            w.end_array();
            w.begin_array();
            w.end_array();
            w.end_array();
        }
        EXPECT_EQ(listed, counted);
    }
}

TEST(JsonWriter, TheStringHoldsEachFinishedValue) {
    std::string out = "> ";
    Writer w(out);
    w.begin_array();
    w.string(std::string(300, 'x'));
    w.end_array();
    EXPECT_EQ(out, "> [\"" + std::string(300, 'x') + "\"]");
    out += " | ";  // the caller's own text between two values stays
    w.u64(12);      // a further value follows a comma, as in a list
    EXPECT_EQ(out, "> [\"" + std::string(300, 'x') + "\"] | ,12");
}

}  // namespace
}  // namespace kestrova::json
