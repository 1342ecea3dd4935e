#include "models/terminal_stream_scanner.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "models/terminal_utf8.h"

namespace app {

namespace {
constexpr char kEsc = 0x1b;
constexpr char kBel = 0x07;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1a;
constexpr char kDel = 0x7f;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool cancels(unsigned char c) { return c == kCan || c == kSub; }

// U+0080 to U+009F: C1 controls, which libvterm would draw one column to the
// left of the cursor, past the first column.
bool isC1(const char* p, int length) {
    return length == 2 && static_cast<unsigned char>(p[0]) == 0xc2 && static_cast<unsigned char>(p[1]) < 0xa0;
}
}  // namespace

void TerminalStreamScanner::feed(std::string_view chunk) {
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if (!cut_.empty()) p = completeCharacter(p, end);
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        switch (state_) {
            case State::ground:
                p = scanGround(p, end);
                if (p < end) {  // at an ESC
                    ++p;
                    startEscape();
                }
                continue;
            case State::esc:
                if (escapeByte(p)) ++p;
                continue;
            case State::csi:
                if (csiByte(p)) ++p;
                continue;
            case State::osc: {
                // Collect up to the next terminator in one step.
                const char* q = p;
                while (q < end && *q != kBel && *q != kEsc && *q != kCan && *q != kSub) ++q;
                const auto n = static_cast<std::size_t>(q - p);
                if (!oscDropped_) {
                    if (osc_.size() + n > kMaxOscBody) {
                        oscDropped_ = true;
                        std::string().swap(osc_);
                    } else {
                        osc_.append(p, n);
                    }
                }
                p = q;
                if (p == end) break;
                const char t = *p++;
                if (t == kBel) {
                    if (!oscDropped_) sink_.osc(osc_);
                    std::string().swap(osc_);
                    state_ = State::ground;
                } else if (t == kEsc) {
                    state_ = State::oscEsc;
                } else {
                    std::string().swap(osc_);
                    state_ = State::ground;
                }
                continue;
            }
            case State::oscEsc:
                if (c == '\\') {
                    ++p;
                    if (!oscDropped_) sink_.osc(osc_);
                    state_ = State::ground;
                } else {
                    // ESC inside the command cancels it and starts a new sequence.
                    startEscape();
                }
                std::string().swap(osc_);
                continue;
            case State::dcs:
                ++p;
                if (c == kEsc) {
                    state_ = State::dcsEsc;
                } else if (c == kBel || cancels(c)) {
                    state_ = State::ground;  // not a terminator of this string: it is cancelled
                } else if (c >= 0x20 && c < 0x7f && !dcsDropped_) {
                    // Controls, DEL and other bytes inside the string mean nothing.
                    if (dcs_.size() < kMaxDcsBody) dcs_.push_back(static_cast<char>(c));
                    else dcsDropped_ = true;
                }
                continue;
            case State::dcsEsc:
                if (c == '\\') {
                    ++p;
                    if (!dcsDropped_) sink_.passThrough("\x1bP" + dcs_ + "\x1b\\");
                    state_ = State::ground;
                } else {
                    startEscape();
                }
                continue;
            case State::ignoredString:
                // SOS, PM and APC: the emulator shows none of them.
                ++p;
                if (c == kEsc) state_ = State::ignoredStringEsc;
                else if (c == kBel || cancels(c)) state_ = State::ground;
                continue;
            case State::ignoredStringEsc:
                if (c == '\\') {
                    ++p;
                    state_ = State::ground;
                } else {
                    startEscape();
                }
                continue;
        }
    }
}

const char* TerminalStreamScanner::completeCharacter(const char* p, const char* end) {
    const std::size_t had = cut_.size();
    cut_.append(p, static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 4 - static_cast<std::ptrdiff_t>(had))));
    const int n = utf8SequenceLength(cut_, 0);
    if (n < 0) {
        return end;  // still cut: all of this chunk is in cut_
    }
    if (n > 0) {
        if (!isC1(cut_.data(), n)) sink_.groundText(std::string_view(cut_.data(), static_cast<std::size_t>(n)));
        p += n - static_cast<int>(had);
    } else {
        // Broken by the byte that came: a replacement for each byte held, as
        // when the character had come in one piece.
        for (std::size_t i = 0; i < had; ++i) sink_.groundText(kReplacement);
    }
    cut_.clear();
    return p;
}

const char* TerminalStreamScanner::scanGround(const char* p, const char* end) {
    const char* run = p;
    auto flush = [&](const char* upTo) {
        if (upTo > run) sink_.groundText(std::string_view(run, static_cast<std::size_t>(upTo - run)));
    };
    while (p < end) {
        // Plain ASCII a word at a time: only ESC and DEL stop it.
        std::uint64_t word;
        while (end - p >= 8 && asciiWord(p, word) && !wordHas(word, kEsc) && !wordHas(word, kDel)) p += 8;
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (c == kEsc) break;
            if (c == kDel) {
                flush(p);
                run = ++p;
            } else {
                ++p;
            }
            continue;
        }
        const int n = utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end - p)), 0);
        if (n > 0 && !isC1(p, n)) {
            p += n;
            continue;
        }
        flush(p);
        if (n < 0) {
            cut_.assign(p, static_cast<std::size_t>(end - p));
            return end;
        }
        if (n == 0) {
            sink_.groundText(kReplacement);
            ++p;
        } else {
            p += n;  // a C1 character: dropped
        }
        run = p;
    }
    flush(p);
    return p;
}

void TerminalStreamScanner::startEscape() {
    state_ = State::esc;
    intermediates_.clear();
    malformed_ = false;
}

bool TerminalStreamScanner::escapeByte(const char* p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == kEsc) {
        startEscape();  // the escape so far is cancelled
        return true;
    }
    if (cancels(c)) {
        state_ = State::ground;
        return true;
    }
    if (c >= 0x80) {
        state_ = State::ground;  // cancelled; the byte is text
        return false;
    }
    if (c < 0x20) {
        sink_.groundText(std::string_view(p, 1));
        return true;
    }
    if (c == kDel) return true;
    if (c < 0x30) {
        if (intermediates_.size() < kMaxIntermediates) intermediates_.push_back(static_cast<char>(c));
        else malformed_ = true;
        return true;
    }
    state_ = State::ground;
    if (intermediates_.empty()) {
        switch (c) {
            case '[':
                state_ = State::csi;
                leader_ = 0;
                phase_ = 0;
                paramCount_ = 0;
                value_ = 0;
                digits_ = sub_ = false;
                return true;
            case ']':
                state_ = State::osc;
                osc_.clear();
                oscDropped_ = false;
                return true;
            case 'P':
                state_ = State::dcs;
                dcs_.clear();
                dcsDropped_ = false;
                return true;
            case 'X':
            case '^':
            case '_': state_ = State::ignoredString; return true;
            default: break;
        }
    } else if (std::string_view("[]PX^_").find(static_cast<char>(c)) != std::string_view::npos) {
        // An introducer after intermediates ends the escape; libvterm would
        // read it as the start of a command or a string.
        malformed_ = true;
    }
    if (malformed_) return true;
    std::string sequence(1, kEsc);
    sequence += intermediates_;
    sequence.push_back(static_cast<char>(c));
    if (sequence == "\x1b" "c") sink_.fullReset();
    sink_.passThrough(sequence);
    sink_.escape(sequence);
    return true;
}

bool TerminalStreamScanner::csiByte(const char* p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == kEsc) {
        startEscape();
        return true;
    }
    if (cancels(c)) {
        state_ = State::ground;
        return true;
    }
    if (c >= 0x80) {
        state_ = State::ground;
        return false;
    }
    if (c < 0x20) {
        sink_.groundText(std::string_view(p, 1));
        return true;
    }
    if (c == kDel) return true;
    if (c >= '0' && c <= '9') {
        if (phase_ == 2) malformed_ = true;
        phase_ = 1;
        digits_ = true;
        value_ = std::min(value_ * 10 + (c - '0'), kMaxParamValue);
    } else if (c == ';' || c == ':') {
        if (phase_ == 2) malformed_ = true;
        phase_ = 1;
        endParam(c == ':');
    } else if (c >= 0x3c && c <= 0x3f) {
        // One private marker, before the parameters.
        if (phase_ != 0 || leader_ != 0) malformed_ = true;
        leader_ = static_cast<char>(c);
    } else if (c < 0x30) {
        phase_ = 2;
        if (intermediates_.size() < kMaxIntermediates) intermediates_.push_back(static_cast<char>(c));
        else malformed_ = true;
    } else {
        if (phase_ == 1) endParam(false);
        state_ = State::ground;
        if (!malformed_) finishCsi(static_cast<char>(c));
    }
    return true;
}

void TerminalStreamScanner::endParam(bool nextIsSub) {
    if (paramCount_ < kMaxParams) params_[static_cast<std::size_t>(paramCount_++)] = {digits_ ? value_ : -1, sub_};
    value_ = 0;
    digits_ = false;
    sub_ = nextIsSub;
}

void TerminalStreamScanner::finishCsi(char final) {
    const bool plain = leader_ == 0 && intermediates_.empty();
    if (final == 'J' && plain && paramCount_ == 1 && params_[0].value == 3) {
        sink_.eraseScrollback();
        return;
    }
    auto number = [](std::string& out, int value) {
        char digits[8];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    if ((final == 'h' || final == 'l') && intermediates_.empty() && (leader_ == 0 || leader_ == '?')) {
        // libvterm sets or resets only the first mode of a list: each one
        // goes on alone. Modes take no sub-parameters (libvterm reads the
        // first of a group only) and an empty one names none.
        for (int i = 0; i < paramCount_; ++i) {
            const Param& param = params_[static_cast<std::size_t>(i)];
            if (param.sub || param.value < 0) continue;
            if (leader_ == '?') sink_.privateMode(param.value, final == 'h');
            else sink_.ansiMode(param.value, final == 'h');
            std::string sequence = "\x1b[";
            if (leader_) sequence.push_back(leader_);
            number(sequence, param.value);
            sequence.push_back(final);
            sink_.passThrough(sequence);
        }
        return;
    }
    if (final == 'm' && plain && paramCount_ > 0) {
        // libvterm reads the colour of a 38 or 48 from the parameters after
        // it even when there are none: it takes what an earlier sequence
        // left in its table. A colour named by nothing changes nothing, as
        // after a reset: the table gets an empty parameter to read instead
        // (or, full, loses the 38 or 48, which then stands after the rest).
        const Param& last = params_[static_cast<std::size_t>(paramCount_ - 1)];
        if (!last.sub && (last.value == 38 || last.value == 48)) {
            if (paramCount_ < kMaxParams) params_[static_cast<std::size_t>(paramCount_++)] = {-1, false};
            else --paramCount_;
        }
    }
    std::string sequence = "\x1b[";
    if (leader_) sequence.push_back(leader_);
    for (int i = 0; i < paramCount_; ++i) {
        const Param& param = params_[static_cast<std::size_t>(i)];
        if (i > 0) sequence.push_back(param.sub ? ':' : ';');
        if (param.value >= 0) number(sequence, param.value);
    }
    sequence += intermediates_;
    sequence.push_back(final);
    sink_.passThrough(sequence);
}

}  // namespace app
