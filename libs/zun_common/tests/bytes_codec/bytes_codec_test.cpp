#include "bytes_codec/bytes_codec.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <random>

#include <string>
#include <vector>

namespace {

using zun_common::bytes_codec::Bytes;
using zun_common::bytes_codec::BytesCodec;
using zun_common::bytes_codec::BytesMut;
using zun_common::bytes_codec::IoErrorKind;

std::vector<std::uint8_t> header_of(std::size_t length) {
    std::uint8_t out[4];
    const std::size_t size = BytesCodec::encode_header(length, out);
    return std::vector<std::uint8_t>(out, out + size);
}

struct HeaderCase {
    std::size_t length;
    std::vector<std::uint8_t> header;
};

TEST(BytesCodecEncode, ShortestHeaderForEachLength) {
    const std::vector<HeaderCase> cases = {
        {0, {0x00}},
        {5, {0x14}},
        {63, {0xFC}},
        {64, {0x01, 0x01}},
        {300, {0xB1, 0x04}},
        {16383, {0xFD, 0xFF}},
        {16384, {0x02, 0x00, 0x01}},
        {100000, {0x82, 0x1A, 0x06}},
        {0x3FFFFF, {0xFE, 0xFF, 0xFF}},
        {0x400000, {0x03, 0x00, 0x00, 0x01}},
        {0x3FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x40000000, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(header_of(c.length), c.header) << "payload length " << c.length;
    }
    // encode writes the same header before the payload.
    for (std::size_t length : {0u, 5u, 64u, 300u, 16384u, 100000u}) {
        std::vector<std::uint8_t> payload(length, 0xAB);
        BytesCodec codec;
        BytesMut out;
        ASSERT_TRUE(codec.encode(payload, out).has_value());
        auto header = header_of(length);
        ASSERT_EQ(out.size(), header.size() + length);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), out.data()));
    }
}

TEST(BytesCodecEncode, TooLargePayloadLeavesBufferUnchanged) {
    // Address space only: encode must refuse before it reads a byte.
    const std::size_t size = 0x40000000;
    void* area = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    BytesCodec codec;
    BytesMut out;
    out.extend(std::string_view("keep"));
    auto overflow = codec.encode(std::span(static_cast<const std::uint8_t*>(area), size), out);
    munmap(area, size);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error().text(), "Overflow");
    EXPECT_EQ(overflow.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(out.as_string_view(), "keep");
}

TEST(BytesCodecDecode, RoundTripsAcrossHeaderSizes) {
    BytesCodec codec;
    BytesMut buffer;
    std::vector<std::string> payloads = {"", "x", std::string(63, 'a'), std::string(64, 'b'),
                                         std::string(16384, 'c'), std::string(0x400000, 'd')};
    for (const auto& p : payloads) {
        ASSERT_TRUE(codec.encode(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()), buffer));
    }
    for (const auto& p : payloads) {
        auto frame = codec.decode(buffer);
        ASSERT_TRUE(frame.has_value());
        ASSERT_TRUE(frame->has_value());
        EXPECT_EQ((*frame)->as_string_view(), p);
    }
    auto none = codec.decode(buffer);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

TEST(BytesCodecDecode, AcceptsLongerHeaderThanNeeded) {
    BytesCodec codec;
    BytesMut buffer;
    buffer.extend(std::vector<std::uint8_t>{0x17, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'});
    auto frame = codec.decode(buffer);
    ASSERT_TRUE(frame && frame->has_value());
    EXPECT_EQ((*frame)->as_string_view(), "hello");
    EXPECT_TRUE(buffer.empty());
}

TEST(BytesCodecDecode, HeaderFedOneByteAtATime) {
    BytesCodec codec;
    BytesMut buffer;
    buffer.extend(std::vector<std::uint8_t>{0x01});  // first byte of the 2-byte header for 64
    auto first = codec.decode(buffer);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->has_value());
    EXPECT_EQ(buffer.size(), 1u) << "a partial header must not be consumed";

    buffer.extend(std::vector<std::uint8_t>{0x01});
    auto second = codec.decode(buffer);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());
    EXPECT_TRUE(buffer.empty()) << "a complete header is consumed";

    // The length is remembered: 64 payload bytes now complete the frame, in pieces.
    buffer.extend(std::string(40, 'p'));
    auto third = codec.decode(buffer);
    ASSERT_TRUE(third.has_value());
    EXPECT_FALSE(third->has_value());
    buffer.extend(std::string(24, 'p'));
    auto done = codec.decode(buffer);
    ASSERT_TRUE(done && done->has_value());
    EXPECT_EQ((*done)->size(), 64u);
}

TEST(BytesCodecDecode, TwoFramesAndHalfOfAThird) {
    BytesCodec codec;
    BytesMut buffer;
    ASSERT_TRUE(codec.encode(std::vector<std::uint8_t>{'a'}, buffer));
    ASSERT_TRUE(codec.encode(std::vector<std::uint8_t>{'b', 'b'}, buffer));
    buffer.extend(std::vector<std::uint8_t>{0x0C, 'c'});  // header for 3 bytes, one of them here

    auto a = codec.decode(buffer);
    ASSERT_TRUE(a && a->has_value());
    EXPECT_EQ((*a)->as_string_view(), "a");
    auto b = codec.decode(buffer);
    ASSERT_TRUE(b && b->has_value());
    EXPECT_EQ((*b)->as_string_view(), "bb");
    auto c = codec.decode(buffer);
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(c->has_value());
    EXPECT_EQ(buffer.size(), 1u) << "the third header is consumed, its one payload byte stays";
    EXPECT_EQ((*a)->as_string_view(), "a") << "frames handed out stay intact while the buffer moves on";
}

TEST(BytesCodecDecode, MaximumPayloadLength) {
    BytesCodec codec;
    codec.set_max_payload_length(5);
    BytesMut buffer;
    buffer.extend(std::vector<std::uint8_t>{0x18, 1, 2, 3, 4, 5, 6});  // n = 6
    auto too_big = codec.decode(buffer);
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().text(), "Too big packet");
    EXPECT_EQ(too_big.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(buffer.size(), 7u) << "a rejected header is not consumed";

    BytesMut exact;
    exact.extend(std::vector<std::uint8_t>{0x14, 1, 2, 3, 4, 5});  // n = 5, equal to the maximum
    auto ok = codec.decode(exact);
    ASSERT_TRUE(ok && ok->has_value());
    EXPECT_EQ((*ok)->size(), 5u);
}

TEST(BytesCodecDecode, HugeAnnouncementReservesBoundedRoom) {
    BytesCodec codec;
    BytesMut buffer(8192);
    buffer.extend(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});  // 1 GiB announced
    auto frame = codec.decode(buffer);
    ASSERT_TRUE(frame.has_value());
    EXPECT_FALSE(frame->has_value());
    EXPECT_GE(buffer.spare_capacity(), BytesCodec::kMaxReserveAhead);
    EXPECT_LE(buffer.capacity(), 2 * BytesCodec::kMaxReserveAhead + 8192);
}

TEST(BytesCodecDecode, EndOfStream) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool clean;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{0x01}, false},             // half a header
        {{0x14, 'a', 'b'}, false},   // header and part of the payload
        {{0x14}, true},              // header only: consumed, so the buffer is empty
        {{0x15, 0x00}, true},        // a 2-byte header only
        {{0x14, 'a'}, false},        // one payload byte after the header
    };
    for (const auto& c : cases) {
        BytesCodec codec;
        BytesMut buffer;
        buffer.extend(c.bytes);
        // The frame reader decodes before it reads; then input ends.
        ASSERT_TRUE(codec.decode(buffer).has_value());
        auto end = codec.decode_eof(buffer);
        if (c.clean) {
            ASSERT_TRUE(end.has_value());
            EXPECT_FALSE(end->has_value());
        } else {
            ASSERT_FALSE(end.has_value()) << "bytes: " << c.bytes.size();
            EXPECT_EQ(end.error().text(), "bytes remaining on stream");
            EXPECT_EQ(end.error().kind(), IoErrorKind::Other);
        }
    }
}

TEST(BytesCodecDecode, EndOfStreamStillDeliversACompleteFrame) {
    BytesCodec codec;
    BytesMut buffer;
    buffer.extend(std::vector<std::uint8_t>{0x00});
    auto end = codec.decode_eof(buffer);
    ASSERT_TRUE(end && end->has_value());
    EXPECT_TRUE((*end)->empty());
}

TEST(BytesCodecDecode, EverySplitOfAStreamGivesTheSameFrames) {
    BytesCodec writer;
    BytesMut stream;
    const std::vector<std::string> payloads = {"", "one", std::string(70, 'x'), std::string(20000, 'y'), "z"};
    for (const auto& p : payloads) {
        ASSERT_TRUE(writer.encode(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()), stream));
    }
    const std::string all(reinterpret_cast<const char*>(stream.data()), stream.size());
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 4096u}) {
        BytesCodec codec;
        BytesMut buffer;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < all.size(); at += chunk) {
            buffer.extend(std::string_view(all).substr(at, chunk));
            for (;;) {
                auto frame = codec.decode(buffer);
                ASSERT_TRUE(frame.has_value());
                if (!frame->has_value()) {
                    break;
                }
                got.emplace_back((*frame)->as_string_view());
            }
        }
        EXPECT_EQ(got, payloads) << "chunk " << chunk;
    }
}

TEST(BytesCodecDecode, ArbitraryBytesNeverOverReserve) {
    // Whatever a peer sends, decode either cuts frames, waits, or refuses, and
    // the buffer never grows far beyond the bytes that actually arrived.
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        BytesCodec codec;
        codec.set_max_payload_length(round % 2 ? 1 << 20 : std::numeric_limits<std::size_t>::max());
        BytesMut buffer(BytesCodec::kInitialBufferCapacity);
        std::size_t received = 0;
        bool refused = false;
        for (int chunk = 0; chunk < 50 && !refused; ++chunk) {
            std::string bytes(random() % 300, '\0');
            for (auto& b : bytes) {
                b = static_cast<char>(random());
            }
            buffer.extend(bytes);
            received += bytes.size();
            for (;;) {
                auto frame = codec.decode(buffer);
                if (!frame) {
                    EXPECT_EQ(frame.error().text(), "Too big packet");
                    refused = true;
                    break;
                }
                if (!frame->has_value()) {
                    break;
                }
            }
            ASSERT_LE(buffer.capacity(), received + 2 * BytesCodec::kMaxReserveAhead + BytesCodec::kInitialBufferCapacity);
        }
    }
}

TEST(BytesCodecRaw, PassesBytesThrough) {
    BytesCodec codec;
    codec.set_raw(true);
    BytesMut buffer;
    ASSERT_TRUE(codec.encode(std::vector<std::uint8_t>{'a', 'b'}, buffer));
    EXPECT_EQ(buffer.size(), 2u);
    auto all = codec.decode(buffer);
    ASSERT_TRUE(all && all->has_value());
    EXPECT_EQ((*all)->as_string_view(), "ab");
    auto none = codec.decode(buffer);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

}  // namespace

namespace {

// Writable frames: every split point gives the same frames, and writing into
// a handed-out frame (as opening a sealed frame in place does) or growing it
// never touches the bytes still in the read buffer.
TEST(BytesCodecDecodeMut, EverySplitGivesTheSameWritableFrames) {
    BytesCodec writer;
    BytesMut stream;
    const std::vector<std::string> payloads = {"", "one", std::string(70, 'x'), "z"};
    for (const auto& p : payloads) {
        ASSERT_TRUE(writer.encode(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()), stream));
    }
    const std::string all(stream.as_string_view());
    for (std::size_t split = 0; split <= all.size(); ++split) {
        BytesCodec codec;
        BytesMut buffer(all.size());
        std::vector<std::string> got;
        for (std::string_view part : {std::string_view(all).substr(0, split), std::string_view(all).substr(split)}) {
            buffer.extend(part);
            for (;;) {
                auto frame = codec.decode_mut(buffer);
                ASSERT_TRUE(frame.has_value());
                if (!frame->has_value()) {
                    break;
                }
                BytesMut& mine = **frame;
                got.emplace_back(mine.as_string_view());
                if (!mine.empty()) {
                    mine.data()[0] = '#';
                    mine.truncate(mine.size() - 1);
                }
                mine.extend(std::string_view("tail"));
            }
        }
        EXPECT_EQ(got, payloads) << "split " << split;
        auto last = codec.decode_eof_mut(buffer);
        ASSERT_TRUE(last.has_value());
        EXPECT_FALSE(last->has_value());
    }
}

}  // namespace
