/*
 * Pins key derivation and frame sealing to fixed vectors, then checks the rules that keep two
 * peers in step. A secret and a transcript give one key per direction, and the role decides which
 * of the two a side seals with. Each side numbers its sealed and opened frames separately, and the
 * number forms the nonce, so frames have to be opened in the order they were sealed. Deriving
 * session keys zeroes the caller's secret, which is why the tests make a fresh copy for each
 * derivation.
 */
#include "tcp/session_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace zun_common::tcp;
using zun_common::bytes_codec::BytesMut;
using zun_common::bytes_codec::IoErrorKind;

std::vector<std::uint8_t> unhex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    // Takes two digits at a time, so "16e5" gives 0x16 and 0xe5; the i + 1 bound ignores a lone
    // last digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::vector<std::uint8_t> bytes_from(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    std::iota(out.begin(), out.end(), first);
    return out;
}

// The constructor's argument has to reserve room without adding bytes: OpenRules expects a frame
// built from 0 or 1 byte to have just that size.
BytesMut frame_of(std::span<const std::uint8_t> bytes) {
    BytesMut frame(bytes.size());
    frame.extend(bytes);
    return frame;
}

std::vector<std::uint8_t> text_bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The fixed exchange of these vectors: secret 00..1f, client (local) key
// 20..3f, server (remote) key 40..5f, offered and used version 1, the default
// label "kestr-kx". Computed once with an independent BLAKE2b and raw secret boxes.
struct Vectors : ::testing::Test {
    std::vector<std::uint8_t> local = bytes_from(0x20, 32);
    std::vector<std::uint8_t> remote = bytes_from(0x40, 32);
    // Stays declared after local and remote, because member initializers run in declaration order
    // and this one reads both.
    KeyExchangeTranscript transcript{local, remote, 1, 1};

    // Gives a new copy at each call, since a copy passed to derive_session_keys comes back zeroed.
    static Key secret() {
        Key key{};
        std::iota(key.begin(), key.end(), 0);
        return key;
    }
    static constexpr std::string_view kKey1 = "16e5ea9916765345a9aee85f4d835df0a57dfd7e741e2727406bb5c440992b87";
    static constexpr std::string_view kKey2 = "b21352ec3fd585a09ce0819ffcbf62615d6e278e85982a68b3647cfd1cc506f2";
    // "hello" as frame 1 and "world" as frame 2 under key 1; the empty payload as frame 1.
    static constexpr std::string_view kHello1 = "3b3b02175bfd1c7c7ed5f4f6f1862f960c898e192e";
    // The 42 digits are 21 bytes: a 16-byte tag, then the five bytes of the text. The same text
    // sealed in another position would differ, because the frame number is in the nonce.
    static constexpr std::string_view kWorld2 = "d4cc8b779b644a4f95cfaf0b59e5a4fbd7b601a62b";
    static constexpr std::string_view kEmpty1 = "8d886956d7e9e2a028d6d233bd9419c9";

    SessionKeys keys(bool role) {
        Key s = secret();
        auto derived = derive_session_keys(s, role, transcript);
        // EXPECT and not ASSERT, as the fatal form returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(derived.has_value());
        return std::move(*derived);
    }
};

TEST_F(Vectors, LabelIsTheBuildDefault) {
    // The expected keys and frames hold only for this label, so this check tells a changed label
    // apart from a changed derivation.
    const auto label = derivation_label();
    EXPECT_EQ(std::string(label.begin(), label.end()), "kestr-kx");
}

TEST_F(Vectors, DirectionKeysMatch) {
    const Key s = secret();
    auto key1 = derive_direction_key(s, 1, transcript);
    auto key2 = derive_direction_key(s, 2, transcript);
    ASSERT_TRUE(key1 && key2);
    EXPECT_EQ(std::vector(key1->begin(), key1->end()), unhex(kKey1));
    EXPECT_EQ(std::vector(key2->begin(), key2->end()), unhex(kKey2));
}

TEST_F(Vectors, AnyChangeOfTheTranscriptGivesAnotherKey) {
    const Key s = secret();
    // Each entry differs from the fixture's transcript in one respect. Comparing with both known
    // keys also shows that swapping the public keys does not turn direction 1 into direction 2.
    const KeyExchangeTranscript changed[] = {
        {remote, local, 1, 1},  // keys swapped
        {local, remote, 2, 1},  // offered version
        {local, remote, 1, 0},  // used version
    };
    for (const auto& t : changed) {
        auto key = derive_direction_key(s, 1, t);
        ASSERT_TRUE(key);
        EXPECT_NE(std::vector(key->begin(), key->end()), unhex(kKey1));
        EXPECT_NE(std::vector(key->begin(), key->end()), unhex(kKey2));
    }
}

TEST_F(Vectors, RoleSetSealsUnderKeyOneWithCountersFromOne) {
    // The nonce is 24 bytes with the counter's low byte first: frame 1 gives 01 followed by 23
    // zero bytes.
    const auto nonce1 = frame_nonce(1);
    const auto nonce2 = frame_nonce(2);
    EXPECT_EQ(std::vector(nonce1.begin(), nonce1.end()), unhex("010000000000000000000000000000000000000000000000"));
    EXPECT_EQ(std::vector(nonce2.begin(), nonce2.end()), unhex("020000000000000000000000000000000000000000000000"));
    auto sender = keys(true);
    EXPECT_EQ(sender.version(), 1);
    EXPECT_EQ(*sender.seal(text_bytes("hello")), unhex(kHello1));
    EXPECT_EQ(*sender.seal(text_bytes("world")), unhex(kWorld2));
    // The counter holds the number of the last sealed frame, not of the next one: 0 before the
    // first seal and 2 after two.
    EXPECT_EQ(sender.send_counter(), 2u);
}

TEST_F(Vectors, EmptyPayloadSealsToSixteenBytesAndOpensEmpty) {
    auto sender = keys(true);
    auto sealed = sender.seal({});
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, unhex(kEmpty1));
    auto receiver = keys(false);
    auto frame = frame_of(*sealed);
    // Opening works in place, so the 16 bytes shrink to none. The receiver needs the opposite role
    // to hold the key this frame was sealed under.
    ASSERT_TRUE(receiver.open(frame));
    EXPECT_TRUE(frame.empty());
}

TEST_F(Vectors, OppositeRolesTalkBothWays) {
    auto client = keys(true);
    auto server = keys(false);
    for (int round = 0; round < 3; ++round) {
        auto up = frame_of(*client.seal(text_bytes("up")));
        ASSERT_TRUE(server.open(up));
        EXPECT_EQ(up.as_string_view(), "up");
        auto down = frame_of(*server.seal(text_bytes("down")));
        ASSERT_TRUE(client.open(down));
        EXPECT_EQ(down.as_string_view(), "down");
    }
    // The same role on both sides cannot read each other.
    auto twin = keys(true);
    // Both objects are at their first frame, so the nonces agree and the failure comes from the
    // keys alone.
    auto frame = frame_of(*keys(true).seal(text_bytes("x")));
    EXPECT_FALSE(twin.open(frame));
}

TEST_F(Vectors, WrongLengthKeyFailsBeforeHashingAndWipesTheSecret) {
    const std::vector<std::uint8_t> short_key(local.begin(), local.begin() + 31);
    const KeyExchangeTranscript t{short_key, remote, 1, 1};
    Key s = secret();
    auto keys = derive_session_keys(s, true, t);
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error().text(), "key exchange transcript has a public key of the wrong length");
    // The secret is gone after a failure too, so a caller that wants to try again has to keep its
    // own copy.
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](auto b) { return b == 0; }));

    Key good = secret();
    ASSERT_TRUE(derive_session_keys(good, true, transcript));
    EXPECT_TRUE(std::all_of(good.begin(), good.end(), [](auto b) { return b == 0; }));
}

TEST(SessionKeys, VersionZeroUsesOneKeyBothWaysAndEachSideCountsItsOwnFrames) {
    Key key{};
    key.fill(7);
    auto a = SessionKeys::single(key);
    auto b = SessionKeys::single(key);
    EXPECT_EQ(a.version(), 0);
    for (int i = 1; i <= 2; ++i) {
        // Both frames are sealed before either is opened. With one counter for both directions, a
        // would stand at 1 after sealing and expect b's frame as number 2, while b sealed it as 1.
        auto from_a = frame_of(*a.seal(text_bytes("a")));
        auto from_b = frame_of(*b.seal(text_bytes("b")));
        ASSERT_TRUE(b.open(from_a));
        ASSERT_TRUE(a.open(from_b));
        EXPECT_EQ(from_a.as_string_view(), "a");
        EXPECT_EQ(from_b.as_string_view(), "b");
    }
    EXPECT_EQ(a.send_counter(), 2u);
    EXPECT_EQ(a.receive_counter(), 2u);
}

TEST(SessionKeys, OpenRules) {
    Key key{};
    key.fill(9);
    auto sender = SessionKeys::single(key);
    auto receiver = SessionKeys::single(key);

    // Frames of 0 and 1 byte pass unopened and do not count.
    for (std::size_t length : {0u, 1u}) {
        auto frame = frame_of(std::vector<std::uint8_t>(length, 0xAB));
        ASSERT_TRUE(receiver.open(frame));
        EXPECT_EQ(frame.size(), length);
    }
    EXPECT_EQ(receiver.receive_counter(), 0u);

    // 2 bytes cannot hold a tag: it counts and fails.
    auto tiny = frame_of(std::vector<std::uint8_t>{1, 2});
    auto failed = receiver.open(tiny);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "decryption error");
    EXPECT_EQ(failed.error().kind(), IoErrorKind::Other);
    EXPECT_EQ(receiver.receive_counter(), 1u);

    // A forged frame fails and stays as received; the peer's next frame (its
    // counter one higher) still opens. The sender's frame 1 is the one the
    // two-byte frame above stood in for.
    ASSERT_TRUE(sender.seal(text_bytes("lost")));
    auto frame2 = *sender.seal(text_bytes("forged"));
    std::vector<std::uint8_t> forged = frame2;
    // Byte 3 lies within the 16-byte tag at the front, so one flipped bit is enough to fail
    // authentication.
    forged[3] ^= 0x40;
    auto bad = frame_of(forged);
    ASSERT_FALSE(receiver.open(bad));
    EXPECT_EQ(bad.span().size(), forged.size());
    EXPECT_TRUE(std::equal(forged.begin(), forged.end(), bad.span().begin()));
    auto good = frame_of(*sender.seal(text_bytes("next")));
    ASSERT_TRUE(receiver.open(good));
    EXPECT_EQ(good.as_string_view(), "next");
    // The two-byte frame, the forged one and "next" make 3; the frames of 0 and 1 byte were not
    // counted.
    EXPECT_EQ(receiver.receive_counter(), 3u);
}

TEST(SessionKeys, SendCounterNeverWraps) {
    Key key{};
    // Starts one below the maximum: the first seal takes the last number, and the second would
    // wrap to 0. Refusing it matters because a repeated nonce under the same key breaks the secret
    // box, and the counter stays at the maximum.
    SessionKeys keys(key, std::numeric_limits<std::uint64_t>::max() - 1, 0, 0, Key{});
    ASSERT_TRUE(keys.seal(text_bytes("last")));
    auto refused = keys.seal(text_bytes("wrapped"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(keys.send_counter(), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
