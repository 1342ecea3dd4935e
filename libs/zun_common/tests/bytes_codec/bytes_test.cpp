#include "bytes_codec/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zun_common::bytes_codec::Bytes;
using zun_common::bytes_codec::BytesMut;

TEST(BytesMut, SplitFramesShareStorageAndSurviveGrowth) {
    BytesMut buffer(16);
    buffer.extend(std::string_view("headtail"));
    const std::uint8_t* before = buffer.data();
    Bytes head = buffer.split_to(4);
    EXPECT_EQ(head.data(), before) << "split must not copy";
    EXPECT_EQ(head.as_string_view(), "head");
    // Growing while `head` is held moves only the tail, and leaves head intact.
    buffer.extend(std::string(100, 'x'));
    EXPECT_EQ(head.as_string_view(), "head");
    EXPECT_EQ(buffer.as_string_view().substr(0, 4), "tail");
    EXPECT_EQ(buffer.size(), 104u);
}

TEST(BytesMut, ReusesFreedFrontWhenNothingIsHeld) {
    BytesMut buffer(64);
    buffer.extend(std::string(60, 'a'));
    buffer.advance(58);
    const std::size_t capacity_before = buffer.capacity() + 58;
    buffer.reserve(40);
    EXPECT_EQ(buffer.capacity(), capacity_before) << "compacted in place";
    EXPECT_EQ(buffer.as_string_view(), "aa");
}

TEST(BytesMut, SpareAndCommit) {
    BytesMut buffer(8);
    auto room = buffer.spare();
    ASSERT_EQ(room.size(), 8u);
    room[0] = 'o';
    room[1] = 'k';
    buffer.commit(2);
    EXPECT_EQ(buffer.as_string_view(), "ok");
    EXPECT_EQ(buffer.spare_capacity(), 6u);
}

}  // namespace
