#pragma once

// The standard's percent-encode sets, each a table of the bytes it encodes.
// Every byte from 0x80 is in every set, so encoding a code point's UTF-8
// bytes one by one is the standard's UTF-8 percent-encode.

#include <array>
#include <string>
#include <string_view>

namespace zun_common::url::detail {

using EncodeSet = std::array<bool, 256>;

constexpr EncodeSet encode_set(std::string_view extra) {
    EncodeSet set{};
    for (int c = 0; c < 256; ++c) set[static_cast<std::size_t>(c)] = c < 0x20 || c > 0x7E;
    for (char c : extra) set[static_cast<unsigned char>(c)] = true;
    return set;
}

inline constexpr EncodeSet kC0ControlSet = encode_set("");
inline constexpr EncodeSet kFragmentSet = encode_set(" \"<>`");
inline constexpr EncodeSet kQuerySet = encode_set(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = encode_set(" \"#<>'");
inline constexpr EncodeSet kPathSet = encode_set(" \"#<>?^`{}");
inline constexpr EncodeSet kUserinfoSet = encode_set(" \"#<>?^`{}/:;=@[\\]|");

inline void percent_encode_to(std::string& out, std::string_view text, const EncodeSet& set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (set[c]) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
}

inline std::string percent_encode(std::string_view text, const EncodeSet& set) {
    std::string out;
    out.reserve(text.size());
    percent_encode_to(out, text, set);
    return out;
}

}  // namespace zun_common::url::detail
