#pragma once

// A held JSON value: the parsed tree of one value, kept when a reader must see
// a later member before it can interpret an earlier one. Members keep the
// order of the text and repeated keys; numbers keep their kind and their text.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::json {

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

// unsigned: an integer without minus sign up to the largest u64; signed: a
// negative integer down to the lowest i64; floating: every other number (a
// fraction, an exponent, a negative zero, an integer beyond both ranges).
enum class NumberKind : std::uint8_t { unsigned_integer, signed_integer, floating };

// A number as the text holds it. `text` stays valid as long as the text (or
// the held value) it was read from.
struct Number {
    NumberKind kind = NumberKind::unsigned_integer;
    std::uint64_t u = 0;  // unsigned_integer
    std::int64_t i = 0;   // signed_integer
    std::string_view text;
};

struct Member;

class Value {
public:
    Kind kind = Kind::null;
    NumberKind number_kind = NumberKind::unsigned_integer;
    bool boolean = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;       // floating numbers, converted when held
    std::string text;   // a string's decoded text, or a number's text
    std::vector<Value> items;                             // array
    // A named struct, not std::pair: a pair of an incomplete Value cannot be
    // instantiated inside Value itself.
    std::vector<Member> members;   // object, in text order

    Number number() const { return Number{number_kind, u, i, text}; }
};

struct Member {
    std::string first;   // the key
    Value second;
};

// "null", "boolean", "integer", "floating point number", "string", "sequence", "map".
std::string_view kind_name(Kind kind);

}  // namespace kestrova::json
