#pragma once

// Scanning of string runs, shared by the reader and the writer: the first
// byte from `p` on that a string cannot take over as it is. Sixteen bytes at
// a time with the compiler's vector types (SSE2 or NEON, whatever the target
// has), the tail byte by byte.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrova::json::detail {

// The first stop byte is found by its position in two 64-bit halves.
static_assert(std::endian::native == std::endian::little);

// Stop bytes: '"', '\' and the control characters below 0x20; with
// `stop_at_non_ascii` also every byte from 0x80 (the reader checks UTF-8
// there, the writer copies it unchanged).
template <bool stop_at_non_ascii>
inline const char* scan_string_run(const char* p, const char* end) {
    using Signed = signed char __attribute__((vector_size(16)));
    using Unsigned = unsigned char __attribute__((vector_size(16)));
    while (end - p >= 16) {
        Unsigned u;
        std::memcpy(&u, p, 16);
        Unsigned stop;
        if constexpr (stop_at_non_ascii) {
            // As signed bytes, 0x80 and above are negative: one compare
            // catches them together with the control characters.
            Signed s;
            std::memcpy(&s, p, 16);
            stop = reinterpret_cast<Unsigned>(s < 0x20);
        } else {
            stop = reinterpret_cast<Unsigned>(u < 0x20);
        }
        stop |= reinterpret_cast<Unsigned>(u == '"') | reinterpret_cast<Unsigned>(u == '\\');
        std::uint64_t lo;
        std::uint64_t hi;
        std::memcpy(&lo, &stop, 8);
        std::memcpy(&hi, reinterpret_cast<const char*>(&stop) + 8, 8);
        if (lo != 0) return p + __builtin_ctzll(lo) / 8;
        if (hi != 0) return p + 8 + __builtin_ctzll(hi) / 8;
        p += 16;
    }
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\' || (stop_at_non_ascii && c >= 0x80)) break;
    }
    return p;
}

// Copies the run from `p` up to its first stop byte (as scan_string_run) to
// `out` and moves both past it. It stores sixteen bytes at a time, so `out`
// must have sixteen bytes of room past the run; it reads them only where the
// text has them (`end`).
template <bool stop_at_non_ascii>
inline void copy_string_run(const char*& p, const char* end, char*& out) {
    using Signed = signed char __attribute__((vector_size(16)));
    using Unsigned = unsigned char __attribute__((vector_size(16)));
    while (end - p >= 16) {
        Unsigned u;
        std::memcpy(&u, p, 16);
        std::memcpy(out, &u, 16);
        Unsigned stop;
        if constexpr (stop_at_non_ascii) {
            Signed s;
            std::memcpy(&s, p, 16);
            stop = reinterpret_cast<Unsigned>(s < 0x20);
        } else {
            stop = reinterpret_cast<Unsigned>(u < 0x20);
        }
        stop |= reinterpret_cast<Unsigned>(u == '"') | reinterpret_cast<Unsigned>(u == '\\');
        std::uint64_t lo;
        std::uint64_t hi;
        std::memcpy(&lo, &stop, 8);
        std::memcpy(&hi, reinterpret_cast<const char*>(&stop) + 8, 8);
        if ((lo | hi) != 0) {
            const int n = lo != 0 ? __builtin_ctzll(lo) / 8 : 8 + __builtin_ctzll(hi) / 8;
            p += n;
            out += n;
            return;
        }
        p += 16;
        out += 16;
    }
    for (; p < end; ++p, ++out) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\' || (stop_at_non_ascii && c >= 0x80)) break;
        *out = *p;
    }
}

}  // namespace kestrova::json::detail
