#include "models/terminal_stream_scanner.h"

#include <cstring>

namespace app {

namespace {
constexpr char kEsc = 0x1b;
constexpr char kBel = 0x07;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1a;
bool isCsiFinal(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
}  // namespace

void TerminalStreamScanner::feed(std::string_view chunk) {
    const char* p = chunk.data();
    const char* end = p + chunk.size();
    // Start of the run of bytes that go through unchanged, and whether the
    // parser reads them in its ground state.
    const char* run = p;
    bool runIsText = state_ == State::ground;
    auto flush = [&](const char* upTo) {
        if (upTo > run) {
            const std::string_view bytes(run, static_cast<std::size_t>(upTo - run));
            if (runIsText) sink_.groundText(bytes);
            else sink_.passThrough(bytes);
        }
        run = upTo;
    };
    // The run from here on is of the given kind.
    auto startRun = [&](const char* at, bool text) {
        run = at;
        runIsText = text;
    };
    auto toGround = [&](const char* at) {
        startRun(at, true);
        state_ = State::ground;
    };
    while (p < end) {
        switch (state_) {
            case State::ground: {
                const void* hit = std::memchr(p, kEsc, static_cast<std::size_t>(end - p));
                if (!hit) {
                    p = end;
                    break;
                }
                p = static_cast<const char*>(hit);
                flush(p);
                ++p;
                startRun(p, false);
                state_ = State::esc;
                break;
            }
            case State::esc: {
                const auto c = static_cast<unsigned char>(*p);
                if (c == '[') {
                    held_.assign("\x1b[");
                    ++p;
                    startRun(p, false);
                    state_ = State::csi;
                } else if (c == ']') {
                    osc_.clear();
                    oscDropped_ = false;
                    ++p;
                    startRun(p, false);
                    state_ = State::osc;
                } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
                    sink_.passThrough("\x1b");
                    startRun(p, false);  // the run starts at the introducer
                    ++p;
                    state_ = State::string;
                } else if (c == kEsc) {
                    sink_.passThrough("\x1b");
                    ++p;
                    startRun(p, false);
                } else if (c >= 0x20 && c <= 0x2f) {
                    // An intermediate: the sequence goes on to its final byte.
                    sink_.passThrough("\x1b");
                    escape_.assign("\x1b");
                    escape_.push_back(static_cast<char>(c));
                    startRun(p, false);
                    ++p;
                    state_ = State::escInter;
                } else if (c >= 0x30 && c <= 0x7e) {
                    if (c == 'c') sink_.fullReset();
                    sink_.passThrough("\x1b");
                    startRun(p, false);
                    ++p;
                    flush(p);
                    const char sequence[2] = {kEsc, static_cast<char>(c)};
                    sink_.escape(std::string_view(sequence, 2));
                    toGround(p);
                } else {
                    // CAN and SUB cancel the sequence; the parser is in its
                    // ground state again and the byte joins the next run.
                    // Any other control or byte leaves it inside the escape.
                    if (c != kCan && c != kSub) sink_.lostTrack();
                    sink_.passThrough("\x1b");
                    toGround(p);
                }
                break;
            }
            case State::escInter: {
                const auto c = static_cast<unsigned char>(*p);
                if (c == kEsc) {
                    flush(p);
                    ++p;
                    startRun(p, false);
                    state_ = State::esc;
                } else if (c == kCan || c == kSub) {
                    flush(p);
                    toGround(p);
                } else {
                    ++p;
                    if (c >= 0x20 && c <= 0x2f) {
                        if (escape_.size() < 8) escape_.push_back(static_cast<char>(c));
                    } else if (c >= 0x30 && c <= 0x7e) {
                        flush(p);
                        escape_.push_back(static_cast<char>(c));
                        sink_.escape(escape_);
                        toGround(p);
                    } else if (c >= 0x80) {
                        sink_.lostTrack();
                    }
                    // C0 controls run inside the escape; the sequence goes on.
                }
                break;
            }
            case State::csi: {
                const char c = *p;
                if (c == kEsc) {
                    sink_.passThrough(held_);
                    held_.clear();
                    ++p;
                    startRun(p, false);
                    state_ = State::esc;
                } else if (c == kCan || c == kSub) {
                    held_.push_back(c);
                    sink_.passThrough(held_);
                    held_.clear();
                    ++p;
                    toGround(p);
                } else {
                    held_.push_back(c);
                    ++p;
                    if (isCsiFinal(static_cast<unsigned char>(c))) {
                        finishCsi();
                        toGround(p);
                    } else if (held_.size() > kMaxCsi) {
                        sink_.lostTrack();
                        sink_.passThrough(held_);
                        held_.clear();
                        startRun(p, false);
                        state_ = State::csiPass;
                    } else {
                        startRun(p, false);
                    }
                }
                break;
            }
            case State::csiPass: {
                const char c = *p;
                if (c == kEsc) {
                    flush(p);
                    ++p;
                    startRun(p, false);
                    state_ = State::esc;
                } else {
                    ++p;
                    if (isCsiFinal(static_cast<unsigned char>(c)) || c == kCan || c == kSub) {
                        flush(p);
                        toGround(p);
                    }
                }
                break;
            }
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
                const char c = *p++;
                if (c == kBel) {
                    if (!oscDropped_) sink_.osc(osc_);
                    std::string().swap(osc_);
                    toGround(p);
                } else if (c == kEsc) {
                    state_ = State::oscEsc;
                    startRun(p, false);
                } else {
                    std::string().swap(osc_);
                    toGround(p);
                }
                break;
            }
            case State::oscEsc: {
                if (*p == '\\') {
                    ++p;
                    if (!oscDropped_) sink_.osc(osc_);
                    std::string().swap(osc_);
                    toGround(p);
                } else {
                    // ESC inside the command cancels it and starts a new sequence.
                    std::string().swap(osc_);
                    startRun(p, false);
                    state_ = State::esc;
                }
                break;
            }
            case State::string: {
                const char c = *p;
                if (c == kEsc) {
                    flush(p);
                    ++p;
                    startRun(p, false);
                    state_ = State::stringEsc;
                } else {
                    ++p;
                    if (c == kBel || c == kCan || c == kSub) {
                        flush(p);
                        toGround(p);
                    }
                }
                break;
            }
            case State::stringEsc: {
                if (*p == '\\') {
                    sink_.passThrough("\x1b\\");
                    ++p;
                    toGround(p);
                } else {
                    // Another sequence starts inside the string; it ends the
                    // string here, though the parser may read it otherwise.
                    sink_.lostTrack();
                    startRun(p, false);
                    state_ = State::esc;
                }
                break;
            }
        }
    }
    if (state_ == State::ground || state_ == State::csiPass || state_ == State::string ||
        state_ == State::escInter)
        flush(end);
}

void TerminalStreamScanner::finishCsi() {
    // held_ is ESC [ params... final
    const std::string_view body = std::string_view(held_).substr(2);
    const char final = body.back();
    const std::string_view params = body.substr(0, body.size() - 1);
    if (final == 'J' && params == "3") {
        sink_.eraseScrollback();
        held_.clear();
        return;
    }
    if (final == 'h' || final == 'l') {
        if (!params.empty() && params.front() == '?') dispatchCsiModes(params.substr(1), final == 'h', true);
        else if (params.empty() || (params.front() >= '0' && params.front() <= ';'))
            dispatchCsiModes(params, final == 'h', false);
    }
    sink_.passThrough(held_);
    held_.clear();
}

void TerminalStreamScanner::dispatchCsiModes(std::string_view params, bool set, bool dec) {
    int value = 0;
    bool digits = false;
    bool valid = true;
    auto emit = [&] {
        if (digits && valid) {
            if (dec) sink_.privateMode(value, set);
            else sink_.ansiMode(value, set);
        } else if (!valid) {
            sink_.lostTrack();  // the parser may still read a mode from it
        }
        value = 0;
        digits = false;
        valid = true;
    };
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            if (value < 100000) value = value * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            emit();
        } else {
            valid = false;
        }
    }
    emit();
}

}  // namespace app
