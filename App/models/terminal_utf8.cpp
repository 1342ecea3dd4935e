#include "models/terminal_utf8.h"

namespace app {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

int utf8SequenceLength(std::string_view s, std::size_t i) {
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

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = utf8SequenceLength(bytes, i);
        if (n <= 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) ++units;
        if (b >= 0xF0) ++units;  // a surrogate pair
    }
    return units;
}

std::string lastUtf16Units(std::string_view text, std::size_t units) {
    std::size_t have = 0;
    std::size_t i = text.size();
    while (i > 0) {
        std::size_t start = i - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const std::size_t w = static_cast<unsigned char>(text[start]) >= 0xF0 ? 2 : 1;
        if (have + w > units) break;
        have += w;
        i = start;
    }
    return std::string(text.substr(i));
}

std::string Utf8StreamDecoder::decode(std::string_view chunk) {
    std::string scratch;
    return std::string(decode(chunk, scratch));
}

std::string_view Utf8StreamDecoder::decode(std::string_view chunk, std::string& scratch) {
    std::string_view s = chunk;
    if (!tail_.empty()) {
        scratch.assign(tail_);
        scratch.append(chunk);
        tail_.clear();
        s = scratch;
    }
    // The common case: everything valid, nothing carried.
    // The common cases: everything valid, or valid up to a character the
    // next chunk completes.
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const int n = utf8SequenceLength(s, i);
        if (n < 0) {
            tail_.assign(s.substr(i));
            return s.substr(0, i);
        }
        if (n == 0) break;
        i += static_cast<std::size_t>(n);
    }
    if (i == s.size()) return s;
    std::string out;
    out.reserve(s.size() + 2);
    out.append(s.substr(0, i));
    std::size_t runStart = i;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int n = utf8SequenceLength(s, i);
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        out.append(s.substr(runStart, i - runStart));
        if (n < 0) {
            tail_.assign(s.substr(i));
            scratch = std::move(out);
            return scratch;
        }
        out.append(kReplacement);
        ++i;
        runStart = i;
    }
    out.append(s.substr(runStart));
    scratch = std::move(out);
    return scratch;
}

std::string Utf8StreamDecoder::finish() {
    std::string out;
    if (!tail_.empty()) out.append(kReplacement);
    tail_.clear();
    return out;
}

}  // namespace app
