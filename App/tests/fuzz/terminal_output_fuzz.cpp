// Feeds arbitrary program output to two terminals, one writing plain text
// straight into its grid and one leaving everything to libvterm, in the same
// chunks and with the same resizes: neither may crash or hang, and both must
// show the same after every chunk. libvterm's own memory lies against guard
// pages (guarded_vterm.cpp).
//
// Input: the first columns (1 + byte % 160), the first rows (1 + byte % 60),
// then the largest piece a chunk is cut into (0: not cut), then the stream.
// In the stream, 0xFF starts an instruction of the harness: 0xFF 0xFF is the
// byte 0xFF itself, 0xFF and a byte below 0x80 ends the chunk, 0xFF and any
// other byte resizes to the columns and rows of the two bytes that follow.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "terminal_pair.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

int columnsOf(std::uint8_t b) { return 1 + b % 160; }
int rowsOf(std::uint8_t b) { return 1 + b % 60; }

void write(app::testing::TerminalPair& pair, const std::string& chunk, std::size_t piece) {
    const std::size_t step = piece == 0 ? chunk.size() : piece;
    for (std::size_t at = 0; at < chunk.size(); at += step)
        if (!pair.write(std::string_view(chunk).substr(at, step))) fail("only one terminal changed");
    if (const auto d = app::testing::terminalDifference(pair); !d.empty()) fail("the terminals differ: " + d);
}

}  // namespace

// libvterm answers a status request it does not know with the format
// "0$r%.s", whose string argument of no length the sanitizer's format check
// reads all the same.
extern "C" const char* __asan_default_options() { return "check_printf=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    app::testing::TerminalPair pair(columnsOf(data[0]), rowsOf(data[1]));
    const std::size_t piece = data[2];
    std::string chunk;
    for (std::size_t i = 3; i < size; ++i) {
        if (data[i] != 0xFF || i + 1 == size) {
            chunk.push_back(static_cast<char>(data[i]));
            continue;
        }
        const std::uint8_t op = data[++i];
        if (op == 0xFF) {
            chunk.push_back('\xff');
            continue;
        }
        write(pair, chunk, piece);
        chunk.clear();
        if (op >= 0x80 && i + 2 < size) {
            pair.resize(columnsOf(data[i + 1]), rowsOf(data[i + 2]));
            i += 2;
            if (const auto d = app::testing::terminalDifference(pair); !d.empty()) fail("differ after a resize: " + d);
        }
    }
    write(pair, chunk, piece);
    write(pair, app::testing::kTerminalProbe, piece);
    return 0;
}
