#include "models/peer_page_scan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace app::peer_scan {
namespace {

using json = nlohmann::json;

// Longer integers may leave the 64-bit range, where the general reader turns
// them into floating point: declined.
constexpr std::ptrdiff_t kMaxDigits = 18;
// Deeper members than this in a skipped value are declined (no recursion
// without bound).
constexpr int kMaxDepth = 32;
// Distinct tag lists kept per page; more are decoded each time.
constexpr std::size_t kMaxTagLists = 256;

// Length of the well-formed UTF-8 sequence at `p` (its lead byte at least
// 0x80), 0 when it is not one: the ranges of RFC 3629, no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    auto in = [&](std::size_t i, unsigned lo, unsigned hi) { return p + i < end && p[i] >= lo && p[i] <= hi; };
    const unsigned c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// Bytes that stand for themselves in a string: printable ASCII but the
// quote and the backslash.
constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The peer members: the texts, then the members of other kinds.
constexpr int kTexts = 11;
constexpr int kTags = 11, kForceAlwaysRelay = 12, kNote = 13, kSameServer = 14;
std::string Peer::*const kTextMembers[kTexts] = {&Peer::id,       &Peer::hash,     &Peer::password,    &Peer::username,
                                                &Peer::hostname, &Peer::platform, &Peer::alias,       &Peer::rdpPort,
                                                &Peer::rdpUsername, &Peer::loginName, &Peer::deviceGroupName};

// Chosen by length first: one comparison for each member name in a record.
int memberOf(std::string_view key) {
    auto is = [&](const char* name) { return std::memcmp(key.data(), name, key.size()) == 0; };
    switch (key.size()) {
        case 2: return is("id") ? 0 : -1;
        case 4: return is("hash") ? 1 : is("tags") ? kTags : is("note") ? kNote : -1;
        case 5: return is("alias") ? 6 : -1;
        case 7: return is("rdpPort") ? 7 : -1;
        case 8: return is("password") ? 2 : is("username") ? 3 : is("hostname") ? 4 : is("platform") ? 5 : -1;
        case 9: return is("loginName") ? 9 : -1;
        case 11: return is("rdpUsername") ? 8 : is("same_server") ? kSameServer : -1;
        case 16: return is("forceAlwaysRelay") ? kForceAlwaysRelay : -1;
        case 17: return is("device_group_name") ? 10 : -1;
        default: return -1;
    }
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // The next character after whitespace, '\0' at the end.
    char peek() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
        return p_ < end_ ? *p_ : '\0';
    }
    bool eat(char c) {
        if (peek() != c || p_ == end_) return false;
        ++p_;
        return true;
    }
    bool atEnd() { return peek() == '\0' && p_ == end_; }
    const char* at() const { return p_; }

    // The string at the cursor: its bytes when it holds no escape, else
    // decoded into `scratch` (the view then refers to it).
    bool string(std::string_view& out, std::string& scratch) {
        if (peek() != '"') return false;
        const char* start = ++p_;
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (kPlain[c]) {
                ++p_;
                continue;
            }
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                return true;
            }
            if (c == '\\') break;
            if (c < 0x80) return false;  // a control character
            const auto n = utf8Length(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_));
            if (n == 0) return false;
            p_ += n;
        }
        if (p_ == end_) return false;
        scratch.assign(start, p_);
        return escaped(out, scratch);
    }

    // The word true, false or null at the cursor.
    bool anyWord() { return word("null", 4) || word("true", 4) || word("false", 5); }
    bool word(const char* text, std::size_t size) {
        if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, text, size) != 0) return false;
        p_ += size;
        return true;
    }

    // An integer of at most kMaxDigits digits, as the general reader holds
    // it: unsigned when not negative.
    bool integer(json& out) {
        const bool negative = *p_ == '-';
        const char* digits = negative ? p_ + 1 : p_;
        const char* q = digits;
        if (q == end_ || *q < '0' || *q > '9') return false;
        if (*q == '0') {
            ++q;
        } else {
            while (q < end_ && *q >= '0' && *q <= '9') ++q;
        }
        if (q - digits > kMaxDigits) return false;
        if (q < end_ && (*q == '.' || *q == 'e' || *q == 'E' || (*q >= '0' && *q <= '9'))) return false;
        std::uint64_t value = 0;
        for (const char* d = digits; d < q; ++d) value = value * 10 + static_cast<std::uint64_t>(*d - '0');
        p_ = q;
        if (negative) out = -static_cast<std::int64_t>(value);
        else out = value;
        return true;
    }

    // "error" and "total": null, a truth value, a text or an integer.
    bool scalar(json& out) {
        switch (peek()) {
            case '"': {
                std::string_view text;
                if (!string(text, scratch_)) return false;
                out = std::string(text);
                return true;
            }
            case 'n': out = nullptr; return word("null", 4);
            case 't': out = true; return word("true", 4);
            case 'f': out = false; return word("false", 5);
            default: return p_ < end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) && integer(out);
        }
    }

    // Passes over one well-formed value.
    bool skip(int depth = 0) {
        switch (peek()) {
            case '"': {
                std::string_view text;
                return string(text, scratch_);
            }
            case 'n': return word("null", 4);
            case 't': return word("true", 4);
            case 'f': return word("false", 5);
            case '[':
                if (depth >= kMaxDepth) return false;
                ++p_;
                if (eat(']')) return true;
                do {
                    if (!skip(depth + 1)) return false;
                } while (eat(','));
                return eat(']');
            case '{':
                if (depth >= kMaxDepth) return false;
                ++p_;
                if (eat('}')) return true;
                do {
                    std::string_view key;
                    if (!string(key, scratch_) || !eat(':') || !skip(depth + 1)) return false;
                } while (eat(','));
                return eat('}');
            default: {
                if (p_ == end_ || (*p_ != '-' && (*p_ < '0' || *p_ > '9'))) return false;
                json number;
                return integer(number);
            }
        }
    }

    // A list of texts.
    bool texts(std::vector<std::string>* into) {
        if (!eat('[')) return false;
        if (eat(']')) return true;
        do {
            std::string_view text;
            if (!string(text, scratch_)) return false;
            if (into) into->emplace_back(text);
        } while (eat(','));
        return eat(']');
    }

    void rewind(const char* to) { p_ = to; }

private:
    // The rest of a string from its first escape, decoded into `out`.
    bool escaped(std::string_view& view, std::string& out) {
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                view = out;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const auto n = utf8Length(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_));
                if (n == 0) return false;
                out.append(p_, n);
                p_ += n;
                continue;
            }
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++p_;
                continue;
            }
            if (end_ - p_ < 2) return false;
            const char e = p_[1];
            p_ += 2;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    if (end_ - p_ < 4) return false;
                    unsigned code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int d = hexDigit(p_[i]);
                        if (d < 0) return false;
                        code = code * 16 + static_cast<unsigned>(d);
                    }
                    // Surrogate pairs are left to the general reader.
                    if (code >= 0xD800 && code <= 0xDFFF) return false;
                    p_ += 4;
                    if (code < 0x80) {
                        out.push_back(static_cast<char>(code));
                    } else if (code < 0x800) {
                        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
                        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
                    } else {
                        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
                        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
                    }
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    const char* p_;
    const char* end_;
    std::string scratch_;
};

class PageScan {
public:
    // Without a list the records are only checked: same decisions, nothing kept.
    PageScan(std::string_view text, PeerList* into) : s_(text), into_(into) {}

    bool run(PeerPage& page) {
        if (!s_.eat('{')) return false;
        bool sawData = false;
        if (!s_.eat('}')) {
            do {
                std::string_view key;
                if (!s_.string(key, keyScratch_) || !s_.eat(':')) return false;
                if (key == "data") {
                    if (sawData) return false;
                    sawData = true;
                    if (!records()) return false;
                } else if (key == "error" || key == "total") {
                    json value;
                    if (!s_.scalar(value)) return false;
                    (key == "error" ? page.error : page.total) = std::move(value);
                } else if (!s_.skip()) {
                    return false;
                }
            } while (s_.eat(','));
            if (!s_.eat('}')) return false;
        }
        return s_.atEnd();
    }

private:
    bool records() {
        if (!s_.eat('[')) return false;
        if (s_.eat(']')) return true;
        do {
            if (!s_.eat('{')) return false;
            if (!into_) {
                if (!record(checked_)) return false;
                continue;
            }
            // From a blank without a tag list: a new peer's own empty list
            // is made only when the record names no tags.
            Peer& peer = into_->emplace_back(blank_);
            if (!record(peer)) return false;
            if (peer.tags.is_null()) peer.tags = json::array();
        } while (s_.eat(','));
        return s_.eat(']');
    }

    // The members after the opening brace. A repeated member counts with
    // its last value, as in the general reader.
    bool record(Peer& peer) {
        if (s_.eat('}')) return true;
        do {
            std::string_view key;
            if (!s_.string(key, keyScratch_) || !s_.eat(':')) return false;
            const int member = memberOf(key);
            const char next = s_.peek();
            std::string_view text;
            if (member < 0) {
                if (!s_.skip()) return false;
            } else if (member == kTags) {
                if (next == 'n') {
                    if (!s_.word("null", 4)) return false;
                    if (into_) peer.tags = json::array();
                } else if (!(into_ ? tags(peer.tags) : s_.texts(nullptr))) {
                    return false;
                }
            } else if (member == kSameServer) {
                if (next == 't' && s_.word("true", 4)) peer.sameServer = true;
                else if (next == 'f' && s_.word("false", 5)) peer.sameServer = false;
                else if (next == 'n' && s_.word("null", 4)) peer.sameServer.reset();
                else return false;
            } else if (next == '"') {
                if (!s_.string(text, scratch_)) return false;
                if (member < kTexts) (peer.*kTextMembers[member]).assign(text);
                else if (member == kNote) peer.note.assign(text);
                else peer.forceAlwaysRelay = text == "true";
            } else if (next == 'n' || (member >= kTexts && (next == 't' || next == 'f'))) {
                // Null empties a text; the note and the relay flag take any
                // word as no value.
                if (!s_.anyWord()) return false;
                if (member < kTexts) (peer.*kTextMembers[member]).clear();
                else if (member == kNote) peer.note.clear();
                else peer.forceAlwaysRelay = false;
            } else {
                return false;
            }
        } while (s_.eat(','));
        return s_.eat('}');
    }

    // A list of texts, decoded once per distinct text of the page.
    bool tags(json& out) {
        const char* start = s_.at();
        if (!s_.texts(nullptr)) return false;
        const std::string_view raw(start, static_cast<std::size_t>(s_.at() - start));
        if (auto found = tagLists_.find(raw); found != tagLists_.end()) {
            out = found->second;
            return true;
        }
        const char* end = s_.at();
        s_.rewind(start);
        names_.clear();
        if (!s_.texts(&names_)) return false;
        s_.rewind(end);
        json::array_t list;
        list.reserve(names_.size());
        for (auto& name : names_) list.emplace_back(std::move(name));
        out = json(std::move(list));
        if (tagLists_.size() < kMaxTagLists) tagLists_.emplace(raw, out);
        return true;
    }

    Scanner s_;
    PeerList* into_;
    Peer checked_;  // the record a check writes to and forgets
    Peer blank_ = [] {
        Peer peer;
        peer.tags = nullptr;
        return peer;
    }();
    std::string keyScratch_, scratch_;
    std::vector<std::string> names_;
    std::unordered_map<std::string_view, json> tagLists_;
};

}  // namespace

std::optional<PeerPage> scanPage(std::string_view text, PeerList& into) {
    const auto start = into.size();
    PeerPage page;
    if (PageScan(text, &into).run(page)) return page;
    into.resize(start);
    return std::nullopt;
}

std::optional<PeerPage> checkPage(std::string_view text) {
    PeerPage page;
    if (PageScan(text, nullptr).run(page)) return page;
    return std::nullopt;
}

}  // namespace app::peer_scan
