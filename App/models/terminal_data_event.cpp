#include "models/terminal_data_event.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "models/model.h"
#include "models/terminal_model.h"
#include "models/terminal_utf8.h"

namespace app {

namespace {

bool fastPathOn = true;

// A cursor over the event's text. Every step answers false where the normal
// reader might see something else than this one: the caller then gives up.
struct Reader {
    const char* p;
    const char* end;

    void space() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }
    bool take(char c) {
        if (p == end || *p != c) return false;
        ++p;
        return true;
    }

    // A string whose bytes are its value: printable ASCII, no escape. The
    // Base64 text of a flood is read here, so this is one tight loop.
    bool plainString(std::string_view& out) {
        if (!take('"')) return false;
        const char* start = p;
        // Eight bytes at a time while none is a quote, a backslash, a
        // control character or past ASCII (a false alarm only ends the run).
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        while (end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            const std::uint64_t quote = v ^ (ones * '"');
            const std::uint64_t slash = v ^ (ones * '\\');
            const std::uint64_t del = v ^ (ones * 0x7F);
            const std::uint64_t special = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((del - ones) & ~del) |
                                          (v - ones * 0x20) | v;
            if (special & highs) break;
            p += 8;
        }
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(p - start));
                ++p;
                return true;
            }
            if (c < 0x20 || c >= 0x7F || c == '\\') return false;
            ++p;
        }
        return false;
    }

    // A key: any text without an escape (an escaped key could spell one of
    // the keys read here).
    bool key(std::string_view& out) {
        if (!take('"')) return false;
        const char* start = p;
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(p - start));
                ++p;
                return true;
            }
            if (c < 0x20 || c == '\\') return false;
            if (!character()) return false;
        }
        return false;
    }

    // One character of a string: ASCII, or a UTF-8 sequence as strict as the
    // normal reader's (no overlong forms, surrogates or values past U+10FFFF).
    bool character() {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            return true;
        }
        const int n = utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end - p)), 0);
        if (n <= 0) return false;
        p += n;
        return true;
    }

    bool hex4(unsigned& value) {
        if (end - p < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i, ++p) {
            const char c = *p;
            const unsigned d = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                               : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                      : 16u;
            if (d > 15) return false;
            value = value * 16 + d;
        }
        return true;
    }

    // Any valid string, escapes included: a surrogate escape must be a whole
    // pair, as the normal reader requires.
    bool skipString() {
        if (!take('"')) return false;
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                ++p;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                if (!character()) return false;
                continue;
            }
            ++p;
            if (p == end) return false;
            const char e = *p++;
            switch (e) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                case 'u': {
                    unsigned unit = 0;
                    if (!hex4(unit)) return false;
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        unsigned low = 0;
                        if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    }
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    // A whole number of at most 18 digits (so it fits every integer type of
    // the normal reader); fractions and exponents are left to it.
    bool integer(std::uint64_t& value, bool allowMinus) {
        if (allowMinus && p < end && *p == '-') ++p;
        const char* start = p;
        value = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
            if (p - start > 18) return false;
        }
        if (p == start || (*start == '0' && p - start > 1)) return false;
        return p == end || (*p != '.' && *p != 'e' && *p != 'E');
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
        p += word.size();
        return true;
    }

    // The value of a member this reader does not need; objects and arrays
    // never come in data events and are left to the normal reader.
    bool skipValue() {
        if (p == end) return false;
        switch (*p) {
            case '"': return skipString();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: {
                std::uint64_t ignored = 0;
                return integer(ignored, true);
            }
        }
    }
};

}  // namespace

std::optional<TerminalDataEvent> readTerminalDataEvent(std::string_view text) {
    Reader r{text.data(), text.data() + text.size()};
    enum : unsigned { kName = 1, kType = 2, kId = 4, kData = 8, kEncoding = 16, kAll = 31 };
    unsigned seen = 0;
    TerminalDataEvent out;
    auto once = [&seen](unsigned bit) {
        if (seen & bit) return false;  // the normal reader keeps the last of a repeated key
        seen |= bit;
        return true;
    };
    r.space();
    if (!r.take('{')) return std::nullopt;
    for (;;) {
        r.space();
        std::string_view key;
        if (!r.key(key)) return std::nullopt;
        r.space();
        if (!r.take(':')) return std::nullopt;
        r.space();
        std::string_view value;
        if (key == "name") {
            if (!once(kName) || !r.plainString(value) || value != "terminal_response") return std::nullopt;
        } else if (key == "type") {
            if (!once(kType) || !r.plainString(value) || value != "data") return std::nullopt;
        } else if (key == "data_encoding") {
            if (!once(kEncoding) || !r.plainString(value) || value != "base64") return std::nullopt;
        } else if (key == "data") {
            if (!once(kData) || !r.plainString(out.data)) return std::nullopt;
        } else if (key == "terminal_id") {
            std::uint64_t id = 0;
            if (!once(kId) || !r.integer(id, false) || id > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                return std::nullopt;
            out.terminalId = static_cast<int>(id);
        } else if (!r.skipValue()) {
            return std::nullopt;
        }
        r.space();
        if (r.take(',')) continue;
        if (r.take('}')) break;
        return std::nullopt;
    }
    r.space();
    if (r.p != r.end || seen != kAll) return std::nullopt;
    return out;
}

bool routeTerminalDataEvent(FFI& ffi, std::string_view text) {
    if (!fastPathOn) return false;
    const auto event = readTerminalDataEvent(text);
    if (!event) return false;
    if (auto it = ffi.terminalModels.find(event->terminalId); it != ffi.terminalModels.end())
        it->second->handleTerminalData(event->data);
    return true;
}

void setTerminalDataFastPath(bool on) { fastPathOn = on; }

}  // namespace app
