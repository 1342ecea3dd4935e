#include <gtest/gtest.h>

#include "webrtc/fragment.h"

namespace {

using namespace zun_common::webrtc;

std::vector<std::vector<std::uint8_t>> cut(std::size_t length) {
    std::vector<std::uint8_t> frame(length, 0x5a);
    std::vector<std::vector<std::uint8_t>> out;
    FragmentWriter writer(frame);
    while (!writer.done()) {
        out.push_back(writer.next().bytes());
    }
    return out;
}

TEST(FragmentWriter, Vectors) {
    struct Row {
        std::size_t length;
        std::vector<std::pair<std::uint8_t, std::size_t>> messages;  // header, message length
    };
    for (const auto& row : std::vector<Row>{
             {0, {{FRAG_END, 1}}},
             {1, {{FRAG_END, 2}}},
             {60'000, {{FRAG_END, 60'001}}},
             {60'001, {{FRAG_MORE, 60'001}, {FRAG_END, 2}}},
             {120'000, {{FRAG_MORE, 60'001}, {FRAG_END, 60'001}}},
             {120'001, {{FRAG_MORE, 60'001}, {FRAG_MORE, 60'001}, {FRAG_END, 2}}},
         }) {
        auto messages = cut(row.length);
        ASSERT_EQ(messages.size(), row.messages.size()) << row.length;
        EXPECT_EQ(fragment_count(row.length), row.messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i][0], row.messages[i].first) << row.length << " #" << i;
            EXPECT_EQ(messages[i].size(), row.messages[i].second) << row.length << " #" << i;
        }
    }
}

TEST(Reassembler, Vectors) {
    using Messages = std::vector<std::vector<std::uint8_t>>;
    struct Row {
        Messages messages;
        std::optional<std::string> frame;  // the frame the last message completes
        std::string error;
    };
    for (const auto& row : std::vector<Row>{
             {{{1, 'a'}, {1, 'b'}, {0}}, "ab", ""},
             {{{0}}, "", ""},
             {{{0, 'x', 'y'}}, "xy", ""},
             {{{1}}, std::nullopt, "WebRTC FRAG_MORE fragment carries no payload"},
             {{{2, 'a'}}, std::nullopt, "WebRTC fragment header 2 is neither FRAG_END nor FRAG_MORE"},
             {{{1, 'a'}, {255}}, std::nullopt, "WebRTC fragment header 255 is neither FRAG_END nor FRAG_MORE"},
         }) {
        Reassembler reassembler;
        std::expected<std::optional<BytesMut>, IoError> last = std::optional<BytesMut>();
        for (const auto& message : row.messages) {
            last = reassembler.push(message);
        }
        if (row.frame) {
            ASSERT_TRUE(last && *last);
            EXPECT_EQ((*last)->as_string_view(), *row.frame);
        } else {
            ASSERT_FALSE(last);
            EXPECT_EQ(last.error().text(), row.error);
            EXPECT_EQ(last.error().kind(), zun_common::bytes_codec::IoErrorKind::InvalidData);
        }
        EXPECT_EQ(reassembler.pending(), 0u);
    }
}

TEST(Reassembler, RefusesFramesAboveTheMaximumAndKeepsTheExactMaximum) {
    struct Row {
        std::vector<std::size_t> payloads;  // FRAG_MORE payloads, then an end with the last one
        bool accepted;
    };
    for (const auto& row : std::vector<Row>{{{4, 4, 2}, true}, {{4, 4, 3}, false}, {{10, 0}, true}, {{11}, false}}) {
        Reassembler reassembler(10);
        std::expected<std::optional<BytesMut>, IoError> last = std::optional<BytesMut>();
        for (std::size_t i = 0; i < row.payloads.size() && last; ++i) {
            std::vector<std::uint8_t> message(row.payloads[i] + 1, 'x');
            message[0] = i + 1 == row.payloads.size() ? FRAG_END : FRAG_MORE;
            last = reassembler.push(message);
        }
        if (row.accepted) {
            ASSERT_TRUE(last && *last);
            EXPECT_EQ((*last)->size(), 10u);
        } else {
            ASSERT_FALSE(last);
            EXPECT_EQ(last.error().text(), "WebRTC reassembled message exceeded maximum frame size");
            EXPECT_EQ(reassembler.pending(), 0u);
        }
    }
}

}  // namespace
