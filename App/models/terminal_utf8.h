#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// Length of the valid UTF-8 character at s[i] (1 to 4), 0 when it is
// malformed, -1 when it could still become valid with more bytes.
int utf8SequenceLength(std::string_view s, std::size_t i);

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
