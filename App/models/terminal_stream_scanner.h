#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// The byte-stream pass in front of the emulator's parser, and the parser of
// record: libvterm's own parser runs past its parameter table after 16
// parameters, reads an escape with intermediates as the start of a command,
// stays inside an escape that a stray byte broke, draws C1 characters with a
// negative width, sets only the first mode of a list, loses an
// operating-system command split over two writes, overruns its stack on a
// long one, reads the colour of a 38 or 48 that ends a rendition from what
// an earlier sequence left in its table, and reports neither the mouse
// report encoding nor the bracketed-paste mode. So this scanner reads every sequence
// itself and hands on only what libvterm reads as it does: each sequence
// whole, in a plain form, within the limits below (what exceeds them is
// dropped, as terminals drop what they cannot hold), text as whole UTF-8
// without C1 characters or DEL, and the controls in their place.
//
// It is pure: feed it chunks as they come (any split), it calls the sink.
class TerminalStreamScanner {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        // One whole escape sequence, control sequence or device-control
        // string, in its plain form.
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
        // Text and C0 controls (never ESC): whole, valid UTF-8 without C1
        // characters and DEL. A control met inside a sequence comes here
        // where it stood, and the sequence goes on, as terminals do. Any
        // split of the stream gives the same bytes, though not the same
        // pieces.
        virtual void groundText(std::string_view bytes) { passThrough(bytes); }
        // A complete escape sequence other than CSI, OSC and the strings
        // (ESC, its intermediates, its final), after it was passed through.
        virtual void escape(std::string_view) {}
        // ANSI mode set (CSI Pm h) or reset (CSI Pm l).
        virtual void ansiMode(int, bool) {}
    };

    // An operating-system command body longer than this is dropped, not
    // held: room for the largest clipboard payload a program may send
    // (the Base64 form of 16 MiB) and its "52;<selections>;" head.
    static constexpr std::size_t kMaxOscBody = 22369625 + 32;
    // Parameters and sub-parameters of one control sequence, together: the
    // parser's table holds 16. Those after the 16th are dropped.
    static constexpr int kMaxParams = 16;
    // A larger parameter value counts as this one.
    static constexpr int kMaxParamValue = 65535;
    // More intermediates than this name no sequence: it is dropped.
    static constexpr std::size_t kMaxIntermediates = 2;
    // A device-control string with a longer body is dropped.
    static constexpr std::size_t kMaxDcsBody = 1024;

    explicit TerminalStreamScanner(Sink& sink) : sink_(sink) {}
    void feed(std::string_view chunk);

private:
    enum class State { ground, esc, csi, osc, oscEsc, dcs, dcsEsc, ignoredString, ignoredStringEsc };
    struct Param {
        int value;  // -1: missing
        bool sub;   // follows a colon
    };
    // Reads ground text from p; answers where it stopped (at an ESC, or the end).
    const char* scanGround(const char* p, const char* end);
    // Completes the character the last chunk cut; answers where the chunk goes on.
    const char* completeCharacter(const char* p, const char* end);
    void startEscape();
    // The byte at p after ESC (and its intermediates), or inside a control
    // sequence; answers whether it was used.
    bool escapeByte(const char* p);
    bool csiByte(const char* p);
    void endParam(bool nextIsSub);
    void finishCsi(char final);

    Sink& sink_;
    State state_ = State::ground;
    std::string cut_;  // the start of a character cut by the end of the last chunk

    // The escape or control sequence being read.
    std::string intermediates_;
    bool malformed_ = false;  // read to its end, then dropped
    char leader_ = 0;
    int phase_ = 0;  // 0: before the parameters, 1: in them, 2: in the intermediates
    std::array<Param, kMaxParams> params_{};
    int paramCount_ = 0;
    int value_ = 0;
    bool digits_ = false;
    bool sub_ = false;

    std::string osc_;  // the OSC body being read
    bool oscDropped_ = false;
    std::string dcs_;  // the device-control string body being read
    bool dcsDropped_ = false;
};

}  // namespace app
