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
    // Start of the run of bytes that go through unchanged.
    const char* run = p;
    auto flush = [&](const char* upTo) {
        if (upTo > run) sink_.passThrough(std::string_view(run, static_cast<std::size_t>(upTo - run)));
        run = upTo;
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
                run = p;
                state_ = State::esc;
                break;
            }
            case State::esc: {
                const char c = *p;
                if (c == '[') {
                    held_.assign("\x1b[");
                    ++p;
                    run = p;
                    state_ = State::csi;
                } else if (c == ']') {
                    osc_.clear();
                    oscDropped_ = false;
                    ++p;
                    run = p;
                    state_ = State::osc;
                } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
                    sink_.passThrough("\x1b");
                    ++p;
                    state_ = State::string;  // run starts at the introducer
                } else if (c == kEsc) {
                    sink_.passThrough("\x1b");
                    ++p;
                    run = p;
                } else {
                    if (c == 'c') sink_.fullReset();
                    sink_.passThrough("\x1b");
                    state_ = State::ground;  // the byte joins the next run
                }
                break;
            }
            case State::csi: {
                const char c = *p;
                if (c == kEsc) {
                    sink_.passThrough(held_);
                    held_.clear();
                    ++p;
                    run = p;
                    state_ = State::esc;
                } else if (c == kCan || c == kSub) {
                    held_.push_back(c);
                    sink_.passThrough(held_);
                    held_.clear();
                    ++p;
                    run = p;
                    state_ = State::ground;
                } else {
                    held_.push_back(c);
                    ++p;
                    if (isCsiFinal(static_cast<unsigned char>(c))) {
                        finishCsi();
                        run = p;
                        state_ = State::ground;
                    } else if (held_.size() > kMaxCsi) {
                        sink_.passThrough(held_);
                        held_.clear();
                        run = p;
                        state_ = State::csiPass;
                    } else {
                        run = p;
                    }
                }
                break;
            }
            case State::csiPass: {
                const char c = *p;
                if (c == kEsc) {
                    flush(p);
                    ++p;
                    run = p;
                    state_ = State::esc;
                } else {
                    ++p;
                    if (isCsiFinal(static_cast<unsigned char>(c)) || c == kCan || c == kSub) state_ = State::ground;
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
                    state_ = State::ground;
                } else if (c == kEsc) {
                    state_ = State::oscEsc;
                } else {
                    std::string().swap(osc_);
                    state_ = State::ground;
                }
                run = p;
                break;
            }
            case State::oscEsc: {
                if (*p == '\\') {
                    ++p;
                    if (!oscDropped_) sink_.osc(osc_);
                    std::string().swap(osc_);
                    state_ = State::ground;
                } else {
                    // ESC inside the command cancels it and starts a new sequence.
                    std::string().swap(osc_);
                    state_ = State::esc;
                }
                run = p;
                break;
            }
            case State::string: {
                const char c = *p;
                if (c == kEsc) {
                    flush(p);
                    ++p;
                    run = p;
                    state_ = State::stringEsc;
                } else {
                    ++p;
                    if (c == kBel || c == kCan || c == kSub) state_ = State::ground;
                }
                break;
            }
            case State::stringEsc: {
                if (*p == '\\') {
                    sink_.passThrough("\x1b");
                    run = p;  // the backslash joins the next run
                    ++p;
                    state_ = State::ground;
                } else {
                    // Another sequence starts inside the string; it ends the string.
                    state_ = State::esc;
                }
                break;
            }
        }
    }
    if (state_ == State::ground || state_ == State::csiPass || state_ == State::string)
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
    if ((final == 'h' || final == 'l') && !params.empty() && params.front() == '?') {
        dispatchCsiModes(params.substr(1), final == 'h');
    }
    sink_.passThrough(held_);
    held_.clear();
}

void TerminalStreamScanner::dispatchCsiModes(std::string_view params, bool set) {
    int value = 0;
    bool digits = false;
    bool valid = true;
    auto emit = [&] {
        if (digits && valid) sink_.privateMode(value, set);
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
