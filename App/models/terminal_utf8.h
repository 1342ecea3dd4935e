#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace app {

// Length of the valid UTF-8 character at s[i] (1 to 4), 0 when it is
// malformed, -1 when it could still become valid with more bytes. Inline:
// every byte of terminal output above ASCII is checked here, more than once.
inline int utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
    else if (b0 == 0xE0) need = 2, lo = 0xA0;
    else if (b0 >= 0xE1 && b0 <= 0xEC) need = 2;
    else if (b0 == 0xED) need = 2, hi = 0x9F;
    else if (b0 >= 0xEE && b0 <= 0xEF) need = 2;
    else if (b0 == 0xF0) need = 3, lo = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
    else if (b0 == 0xF4) need = 3, hi = 0x8F;
    else return 0;
    for (int k = 1; k <= need; ++k) {
        if (i + static_cast<std::size_t>(k) >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return 0;
    }
    return need + 1;
}

// Whether the eight bytes at p are all ASCII (a cheap test that lets the
// readers of output step over plain text a word at a time).
inline bool asciiWord(const char* p, std::uint64_t& word) {
    std::memcpy(&word, p, 8);
    return (word & 0x8080808080808080ull) == 0;
}
// Whether one of the eight ASCII bytes of `word` is `byte` (below 0x80).
inline bool wordHas(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (ones * byte);
    return ((x - ones) & ~x & (ones * 0x80)) != 0;
}
// Whether one of the eight ASCII bytes of `word` is below `limit` (at most 0x80).
inline bool wordHasBelow(std::uint64_t word, unsigned char limit) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    return ((word - ones * limit) & ~word & (ones * 0x80)) != 0;
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isValidUtf8(std::string_view bytes);
// Length of UTF-8 text in UTF-16 code units (valid text assumed).
std::size_t utf16Length(std::string_view text);
// The last `units` UTF-16 code units of valid UTF-8 text.
std::string lastUtf16Units(std::string_view text, std::size_t units);

// Decodes one byte stream into valid UTF-8, chunk by chunk: a character
// split between two chunks is carried (at most 3 bytes) instead of turning
// into two replacement characters; malformed sequences become U+FFFD.
class Utf8StreamDecoder {
public:
    std::string decode(std::string_view chunk);
    // The same text, without copies where the chunk is whole valid UTF-8
    // after a whole character: a view of the chunk, else of `scratch`.
    std::string_view decode(std::string_view chunk, std::string& scratch);
    // The carried tail, as replacement, for the end of the stream.
    std::string finish();

private:
    std::string tail_;
};

}  // namespace app
