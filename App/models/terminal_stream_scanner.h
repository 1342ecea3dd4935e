#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// The byte-stream pass in front of the emulator's parser. The parser loses
// an operating-system command that arrives split over two writes, holds one
// of any length, and reports neither the mouse report encoding nor the
// bracketed-paste mode; so this scanner takes those out of the stream
// itself and hands everything else through unchanged, in order.
//
// It is pure: feed it chunks as they come (any split), it calls the sink.
class TerminalStreamScanner {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        // Bytes for the emulator's parser.
        virtual void passThrough(std::string_view bytes) = 0;
        // The body of a complete operating-system command (between ESC ] and
        // BEL or ST).
        virtual void osc(std::string_view body) = 0;
        // CSI 3 J: erase the saved lines (the parser has no hook for it).
        virtual void eraseScrollback() = 0;
        // DEC private mode set (CSI ? Pm h) or reset (CSI ? Pm l).
        virtual void privateMode(int mode, bool set) = 0;
        // ESC c: the emulator resets, so do the modes tracked here.
        virtual void fullReset() = 0;
        // Bytes the parser reads in its ground state: text and C0 controls,
        // never part of a sequence. Any split of the stream gives the same
        // bytes, though not the same pieces.
        virtual void groundText(std::string_view bytes) { passThrough(bytes); }
        // A complete escape sequence other than CSI, OSC and the strings
        // (ESC, its intermediates, its final), after it was passed through.
        virtual void escape(std::string_view) {}
        // ANSI mode set (CSI Pm h) or reset (CSI Pm l).
        virtual void ansiMode(int, bool) {}
        // From here the scanner cannot be sure how the parser reads the
        // stream (an escape broken by a control, an overlong sequence, a
        // string cut by another sequence) or which modes it set.
        virtual void lostTrack() {}
    };

    // An operating-system command body longer than this is dropped, not
    // held: room for the largest clipboard payload a program may send
    // (the Base64 form of 16 MiB) and its "52;<selections>;" head.
    static constexpr std::size_t kMaxOscBody = 22369625 + 32;
    // A control sequence longer than this is handed through unread.
    static constexpr std::size_t kMaxCsi = 256;

    explicit TerminalStreamScanner(Sink& sink) : sink_(sink) {}
    void feed(std::string_view chunk);

private:
    enum class State { ground, esc, escInter, csi, csiPass, osc, oscEsc, string, stringEsc };
    void finishCsi();
    void dispatchCsiModes(std::string_view params, bool set, bool dec);

    Sink& sink_;
    State state_ = State::ground;
    std::string held_;  // the CSI being read, from its ESC
    std::string osc_;   // the OSC body being read
    std::string escape_;  // the escape sequence being read (ESC, intermediates)
    bool oscDropped_ = false;
};

}  // namespace app
