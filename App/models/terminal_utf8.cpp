#include "models/terminal_utf8.h"

namespace app {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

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
        std::uint64_t word;
        if (s.size() - i >= 8 && asciiWord(s.data() + i, word)) {
            i += 8;
            continue;
        }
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
