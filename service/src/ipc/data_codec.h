#pragma once

// The readers and writers of every value form of the schema, written once for
// both sources of data_source.h. `Codec<T>::read(src, out)` reads a `T` at the
// source's position; `Codec<T>::write(writer, value)` appends its canonical form.
// Internal to the schema: reads throw `json::ReadError`.

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/json_writer.h"
#include "ipc/data_names.h"
#include "ipc/data_source.h"
#include "ipc/data_types.h"

namespace kestrova::ipc::detail {

using json::ErrorKind;
using json::Kind;

template <typename T>
struct Codec;

// ---- errors ---------------------------------------------------------------

std::string describe(const json::Number& n);
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names);

template <typename Src>
[[noreturn]] void invalid_type(Src& s, std::string_view expected) {
    s.fail(ErrorKind::invalid_type, "invalid type: " + std::string(json::kind_name(s.peek())) +
                                        ", expected " + std::string(expected));
}

template <typename Src>
[[noreturn]] void invalid_length(Src& s, std::size_t n, std::string_view expected) {
    s.fail(ErrorKind::invalid_length,
           "invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

template <typename Src>
[[noreturn]] void too_long(Src& s, std::string_view expected) {
    s.fail(ErrorKind::invalid_length, "invalid length: too many elements, expected " + std::string(expected));
}

// ---- scalars ----------------------------------------------------------------

// Every number that is read (not skipped) is converted, as the buffered way
// converts it when it parses: one beyond the double range fails as out of
// range before any check of its kind, so both ways refuse it alike.
template <typename Src>
void check_double_range(const Src& s, const json::Number& n) {
    if (n.kind == json::NumberKind::floating) {
        (void)s.to_double(n);
    }
}

template <typename Src>
std::int64_t read_signed(Src& s, std::int64_t lo, std::int64_t hi, std::string_view expected) {
    if (s.peek() != Kind::number) invalid_type(s, expected);
    const json::Number n = s.number();
    switch (n.kind) {
        case json::NumberKind::unsigned_integer:
            if (n.u > static_cast<std::uint64_t>(hi)) break;
            return static_cast<std::int64_t>(n.u);
        case json::NumberKind::signed_integer:
            if (n.i < lo) break;
            return n.i;
        case json::NumberKind::floating:
            check_double_range(s, n);
            s.fail(ErrorKind::invalid_type,
                   "invalid type: " + describe(n) + ", expected " + std::string(expected));
    }
    s.fail(ErrorKind::invalid_value, "invalid value: " + describe(n) + ", expected " + std::string(expected));
}

template <typename Src>
std::uint64_t read_unsigned(Src& s, std::uint64_t hi, std::string_view expected) {
    if (s.peek() != Kind::number) invalid_type(s, expected);
    const json::Number n = s.number();
    if (n.kind == json::NumberKind::floating) {
        check_double_range(s, n);
        s.fail(ErrorKind::invalid_type, "invalid type: " + describe(n) + ", expected " + std::string(expected));
    }
    if (n.kind == json::NumberKind::signed_integer || n.u > hi) {
        s.fail(ErrorKind::invalid_value, "invalid value: " + describe(n) + ", expected " + std::string(expected));
    }
    return n.u;
}

template <typename Int>
struct IntCodec {
    static constexpr std::string_view expecting() {
        if constexpr (std::is_same_v<Int, std::int32_t>) return "i32";
        else if constexpr (std::is_same_v<Int, std::int64_t>) return "i64";
        else if constexpr (std::is_same_v<Int, std::uint8_t>) return "u8";
        else if constexpr (std::is_same_v<Int, std::uint16_t>) return "u16";
        else if constexpr (std::is_same_v<Int, std::uint32_t>) return "u32";
        else return "u64";
    }
    static void read(auto& s, Int& out) {
        if constexpr (std::is_signed_v<Int>) {
            out = static_cast<Int>(read_signed(s, std::numeric_limits<Int>::min(),
                                               std::numeric_limits<Int>::max(), expecting()));
        } else {
            out = static_cast<Int>(read_unsigned(s, std::numeric_limits<Int>::max(), expecting()));
        }
    }
    static void write(json::Writer& w, Int v) {
        if constexpr (std::is_signed_v<Int>) w.i64(v);
        else w.u64(v);
    }
};

template <> struct Codec<std::int32_t> : IntCodec<std::int32_t> {};
template <> struct Codec<std::int64_t> : IntCodec<std::int64_t> {};
template <> struct Codec<std::uint8_t> : IntCodec<std::uint8_t> {};
template <> struct Codec<std::uint16_t> : IntCodec<std::uint16_t> {};
template <> struct Codec<std::uint32_t> : IntCodec<std::uint32_t> {};
template <> struct Codec<std::uint64_t> : IntCodec<std::uint64_t> {};

template <>
struct Codec<bool> {
    static void read(auto& s, bool& out) {
        if (s.peek() != Kind::boolean) invalid_type(s, "a boolean");
        out = s.boolean();
    }
    static void write(json::Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<float> {
    static void read(auto& s, float& out) {
        if (s.peek() != Kind::number) invalid_type(s, "f32");
        out = s.to_float(s.number());
    }
    static void write(json::Writer& w, float v) { w.f32(v); }
};

template <>
struct Codec<std::string> {
    static void read(auto& s, std::string& out) {
        if (s.peek() != Kind::string) invalid_type(s, "a string");
        s.string(out);
    }
    static void write(json::Writer& w, const std::string& v) { w.string(v); }
};

// A byte list: an array of integers 0 to 255 (never a string).
template <>
struct Codec<Bytes> {
    static void read(auto& s, Bytes& out) {
        if (s.peek() != Kind::array) invalid_type(s, "a sequence of bytes");
        out.clear();
        s.begin_array();
        while (s.next_element()) {
            out.push_back(static_cast<std::uint8_t>(read_unsigned(s, 255, "u8")));
        }
    }
    static void write(json::Writer& w, const Bytes& v) { w.bytes(v); }
};

// A 32-byte list.
template <>
struct Codec<Id32> {
    static void read(auto& s, Id32& out) {
        if (s.peek() != Kind::array) invalid_type(s, "an array of length 32");
        s.begin_array();
        for (std::size_t i = 0; i < 32; ++i) {
            if (!s.next_element()) invalid_length(s, i, "an array of length 32");
            out[i] = static_cast<std::uint8_t>(read_unsigned(s, 255, "u8"));
        }
        if (s.next_element()) too_long(s, "an array of length 32");
    }
    static void write(json::Writer& w, const Id32& v) { w.bytes(v); }
};

template <typename T>
struct Codec<std::vector<T>> {
    static void read(auto& s, std::vector<T>& out) {
        if (s.peek() != Kind::array) invalid_type(s, "a sequence");
        out.clear();
        s.begin_array();
        while (s.next_element()) {
            out.emplace_back();
            Codec<T>::read(s, out.back());
        }
    }
    static void write(json::Writer& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& e : v) Codec<T>::write(w, e);
        w.end_array();
    }
};

// Inserts or replaces; keys that come in ascending order (as the writer puts
// them) go in at the end with one comparison. `try_emplace` leaves key and
// value alone when the key is there already, so the value can replace it.
template <typename Map, typename V>
void insert_last_wins(Map& m, std::string key, V&& value) {
    const std::size_t before = m.size();
    auto it = m.try_emplace(m.end(), std::move(key), std::forward<V>(value));
    if (m.size() == before) it->second = std::forward<V>(value);
}

// A string map; a repeated key keeps its last value.
template <>
struct Codec<std::map<std::string, std::string>> {
    static void read(auto& s, std::map<std::string, std::string>& out) {
        if (s.peek() != Kind::object) invalid_type(s, "a map");
        out.clear();
        s.begin_object();
        std::string_view key;
        std::string value;
        while (s.next_key(key)) {
            std::string k(key);
            Codec<std::string>::read(s, value);
            insert_last_wins(out, std::move(k), std::move(value));
        }
    }
    static void write(json::Writer& w, const std::map<std::string, std::string>& v) {
        w.begin_object();
        for (const auto& [k, val] : v) {
            w.key(k);
            w.string(val);
        }
        w.end_object();
    }
};

template <typename T>
struct Codec<std::optional<T>> {
    static constexpr bool optional = true;
    static void read(auto& s, std::optional<T>& out) {
        if (s.peek() == Kind::null) {
            s.null();
            out.reset();
            return;
        }
        out.emplace();
        Codec<T>::read(s, *out);
    }
    static void write(json::Writer& w, const std::optional<T>& v) {
        if (v) Codec<T>::write(w, *v);
        else w.null();
    }
};

template <typename T>
struct Codec<Box<T>> {
    static void read(auto& s, Box<T>& out) { Codec<T>::read(s, *out); }
    static void write(json::Writer& w, const Box<T>& v) { Codec<T>::write(w, *v); }
};

template <typename T>
constexpr bool reads_as_absent() {
    if constexpr (requires { Codec<T>::optional; }) return Codec<T>::optional;
    else return false;
}

// ---- tuples -------------------------------------------------------------------

std::string tuple_expecting(std::size_t n);

template <typename... T>
struct Codec<std::tuple<T...>> {
    static constexpr std::size_t N = sizeof...(T);
    template <std::size_t I>
    static void element(auto& s, std::tuple<T...>& out) {
        if (!s.next_element()) invalid_length(s, I, tuple_expecting(N));
        Codec<std::tuple_element_t<I, std::tuple<T...>>>::read(s, std::get<I>(out));
    }
    static void read(auto& s, std::tuple<T...>& out) {
        if (s.peek() != Kind::array) invalid_type(s, tuple_expecting(N));
        s.begin_array();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (element<I>(s, out), ...);
        }(std::index_sequence_for<T...>{});
        if (s.next_element()) too_long(s, tuple_expecting(N));
    }
    static void write(json::Writer& w, const std::tuple<T...>& v) {
        w.begin_array();
        std::apply([&](const auto&... e) { (Codec<std::decay_t<decltype(e)>>::write(w, e), ...); }, v);
        w.end_array();
    }
};

// ---- records --------------------------------------------------------------------

template <typename C, typename T>
struct Field {
    std::string_view name;
    T C::*member;
};

template <typename C, typename T>
constexpr Field<C, T> field(std::string_view name, T C::*member) {
    return {name, member};
}

// Specialised per record: `fields()` (a tuple of `Field`s in declaration
// order), `expecting` and `array_form` (whether the record may also be given as
// an array of its field values).
template <typename T>
struct RecordTraits;

template <typename T>
concept Record = requires { RecordTraits<T>::fields(); };

template <Record T>
struct Codec<T> {
    using Tr = RecordTraits<T>;
    static constexpr auto fields = Tr::fields();
    static constexpr std::size_t N = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;

    static constexpr std::array<std::string_view, N> field_names =
        []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<std::string_view, N>{std::get<I>(fields).name...};
        }(std::make_index_sequence<N>{});

    // The guess of the next field in `read` stands for the table's answer
    // only while no two fields share a name.
    static_assert([] {
        for (std::size_t i = 0; i < N; ++i)
            for (std::size_t j = i + 1; j < N; ++j)
                if (field_names[i] == field_names[j]) return false;
        return true;
    }());

    template <std::size_t I, typename Src>
    static void read_field(Src& s, T& out) {
        auto& member = out.*(std::get<I>(fields).member);
        Codec<std::remove_cvref_t<decltype(member)>>::read(s, member);
    }
    template <typename Src>
    static void read_field_at(std::size_t index, Src& s, T& out) {
        using Reader = void (*)(Src&, T&);
        static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<Reader, N>{&read_field<I, Src>...};
        }(std::make_index_sequence<N>{});
        readers[index](s, out);
    }
    static std::size_t find(std::string_view key) {
        static const NameTable table(field_names);
        return table.find(key).value_or(N);
    }
    static std::string_view name_at(std::size_t index) { return field_names[index]; }
    static std::string array_expecting() {
        return std::string(Tr::expecting) + " with " + std::to_string(N) + " elements";
    }

    static void read(auto& s, T& out) {
        const Kind k = s.peek();
        if constexpr (Tr::array_form) {
            if (k == Kind::array) {
                s.begin_array();
                for (std::size_t i = 0; i < N; ++i) {
                    if (!s.next_element()) invalid_length(s, i, array_expecting());
                    read_field_at(i, s, out);
                }
                if (s.next_element()) too_long(s, array_expecting());
                return;
            }
        }
        if (k != Kind::object) invalid_type(s, Tr::expecting);
        std::bitset<N> seen;
        s.begin_object();
        std::string_view key;
        // The writer puts the fields in declaration order: the field after the
        // last one read is tried first, and the table only for another key.
        std::size_t expected = 0;
        while (s.next_key(key)) {
            const std::size_t i = expected < N && same_name(field_names[expected], key) ? expected : find(key);
            if (i == N) {
                s.skip();
                continue;
            }
            expected = i + 1;
            if (seen[i]) s.fail(ErrorKind::duplicate_field, "duplicate field `" + std::string(name_at(i)) + "`");
            seen.set(i);
            read_field_at(i, s, out);
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (!seen[i]) s.fail(ErrorKind::missing_field, "missing field `" + std::string(name_at(i)) + "`");
        }
    }
    static void write(json::Writer& w, const T& v) {
        w.begin_object();
        std::apply(
            [&](const auto&... f) {
                ((w.key(f.name), Codec<std::remove_cvref_t<decltype(v.*(f.member))>>::write(w, v.*(f.member))), ...);
            },
            fields);
        w.end_object();
    }
};

// ---- unions -----------------------------------------------------------------------

struct UnionInfo {
    UnionInfo(std::string_view union_name, std::span<const std::string_view> variant_names, bool is_nested)
        : name(union_name), names(variant_names), nested(is_nested), table(variant_names) {}

    std::string_view name;                    // "DataMouse"
    std::span<const std::string_view> names;  // in position order
    bool nested = true;                       // false only for the message envelope
    NameTable table;                          // names by text
};

std::string adjacent_expecting(const UnionInfo& u);

template <typename Src>
std::size_t read_variant_name(Src& s, const NameTable& names) {
    if (s.peek() != Kind::string) invalid_type(s, "variant identifier");
    const std::string_view name = s.string_view();
    if (auto i = names.find(name)) return *i;
    s.fail(ErrorKind::unknown_variant, unknown_variant_message(name, names.names()));
}

// The value of a variant without content in a one-key object: null, or (from a
// held value only) an empty object.
template <typename Src>
void read_unit_value(Src& s) {
    if (s.peek() == Kind::null) {
        s.null();
        return;
    }
    if (Src::buffered && s.empty_object()) return;
    invalid_type(s, "unit variant");
}

// The value of "t": the name as a string, or a one-key object of the name and null.
template <typename Src>
std::size_t read_tag(Src& s, const NameTable& names) {
    const Kind k = s.peek();
    if (k == Kind::string) return read_variant_name(s, names);
    if (k != Kind::object) invalid_type(s, "string or map");
    s.begin_object();
    std::string_view key;
    if (!s.next_key(key)) s.fail(ErrorKind::invalid_value, "invalid value: empty map, expected map with a single key");
    const auto i = names.find(key);
    if (!i) s.fail(ErrorKind::unknown_variant, unknown_variant_message(key, names.names()));
    read_unit_value(s);
    if (s.next_key(key)) {
        s.fail(ErrorKind::invalid_value, "invalid value: map with several keys, expected map with a single key");
    }
    return *i;
}

// The tagged object form ({"t":..,"c":..} in either order, other keys
// skipped) and its two-element array form. `absent(i)` sets the value for a
// variant read without "c" and gives false when that variant needs one;
// `content(i, src)` reads the content of variant `i`.
template <typename Src, typename Absent, typename Content>
void read_adjacent(Src& s, const UnionInfo& u, Absent&& absent, Content&& content) {
    const Kind k = s.peek();
    if (k == Kind::object) {
        s.begin_object();
        std::optional<std::size_t> tag;
        bool have_content = false;
        // Only a content that comes before its tag is held.
        std::optional<typename Src::Held> held;
        std::string_view key;
        while (s.next_key(key)) {
            if (key == "t") {
                if (tag) s.fail(ErrorKind::duplicate_field, "duplicate field `t`");
                tag = read_tag(s, u.table);
                if (held) {
                    s.with_held(*held, [&](auto& hs) { content(*tag, hs); });
                    held.reset();
                }
            } else if (key == "c") {
                if (have_content) s.fail(ErrorKind::duplicate_field, "duplicate field `c`");
                have_content = true;
                if (tag) content(*tag, s);
                else held.emplace(s.hold());
            } else {
                s.skip();
            }
        }
        if (!tag) s.fail(ErrorKind::missing_field, "missing field `t`");
        if (!have_content && !absent(*tag)) s.fail(ErrorKind::missing_field, "missing field `c`");
        return;
    }
    if (k == Kind::array) {
        s.begin_array();
        if (!s.next_element()) invalid_length(s, 0, adjacent_expecting(u));
        std::size_t tag = 0;
        if (Src::buffered && u.nested && s.peek() == Kind::number) {
            // A held nested union may name its variant by position.
            const json::Number n = s.number();
            if (n.kind != json::NumberKind::unsigned_integer || n.u >= u.names.size()) {
                s.fail(n.kind == json::NumberKind::floating ? ErrorKind::invalid_type : ErrorKind::invalid_value,
                       "invalid value: " + describe(n) + ", expected variant index 0 <= i < " +
                           std::to_string(u.names.size()));
            }
            tag = static_cast<std::size_t>(n.u);
        } else {
            tag = read_variant_name(s, u.table);
        }
        if (!s.next_element()) invalid_length(s, 1, adjacent_expecting(u));
        content(tag, s);
        if (s.next_element()) too_long(s, adjacent_expecting(u));
        return;
    }
    invalid_type(s, adjacent_expecting(u));
}

// The name-keyed form: a bare name for a variant without content, else a
// one-key object of the name and the content.
template <typename Src, typename HasContent, typename SetUnit, typename Content>
void read_external(Src& s, std::string_view union_name, const NameTable& names, HasContent&& has_content,
                   SetUnit&& set_unit, Content&& content) {
    const Kind k = s.peek();
    if (k == Kind::string) {
        const std::size_t i = read_variant_name(s, names);
        if (has_content(i)) {
            s.fail(ErrorKind::invalid_type, "invalid type: unit variant, expected newtype variant " +
                                                std::string(union_name) + "::" + std::string(names.names()[i]));
        }
        set_unit(i);
        return;
    }
    if (k != Kind::object) invalid_type(s, "enum " + std::string(union_name));
    s.begin_object();
    std::string_view key;
    if (!s.next_key(key)) s.fail(ErrorKind::invalid_value, "invalid value: empty map, expected map with a single key");
    const auto i = names.find(key);
    if (!i) s.fail(ErrorKind::unknown_variant, unknown_variant_message(key, names.names()));
    if (has_content(*i)) {
        content(*i, s);
    } else {
        read_unit_value(s);
        set_unit(*i);
    }
    if (s.next_key(key)) {
        s.fail(ErrorKind::invalid_value, "invalid value: map with several keys, expected map with a single key");
    }
}

// ---- variant-based unions ------------------------------------------------------------

template <typename A>
constexpr bool is_unit_v = false;
template <std::size_t I>
constexpr bool is_unit_v<Unit<I>> = true;

template <typename A>
struct AltContent {  // a record alternative is its own content
    using type = A;
    static A& get(A& a) { return a; }
    static const A& get(const A& a) { return a; }
};
template <std::size_t I, typename T>
struct AltContent<Alt<I, T>> {
    using type = T;
    static T& get(Alt<I, T>& a) { return a.value; }
    static const T& get(const Alt<I, T>& a) { return a.value; }
};

// Specialised per union in the tagged object form: `info()`.
template <typename U>
struct AdjacentTraits;

template <typename U>
concept Adjacent = requires { AdjacentTraits<U>::info(); };

// Reads straight into the alternative: a failed read leaves `v` holding a
// partly read value, which no caller keeps (the whole message is dropped).
template <typename V, std::size_t I, typename Src>
void read_alternative(Src& s, V& v, const UnionInfo& u) {
    using A = std::variant_alternative_t<I, V>;
    if constexpr (is_unit_v<A>) {
        if (s.peek() != Kind::null) {
            invalid_type(s, "unit variant " + std::string(u.name) + "::" + std::string(u.names[I]));
        }
        s.null();
        v.template emplace<I>();
    } else {
        A& a = v.template emplace<I>();
        Codec<typename AltContent<A>::type>::read(s, AltContent<A>::get(a));
    }
}

template <typename V, typename Src>
void read_alternative_at(std::size_t index, Src& s, V& v, const UnionInfo& u) {
    using Reader = void (*)(Src&, V&, const UnionInfo&);
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Reader, sizeof...(I)>{&read_alternative<V, I, Src>...};
    }(std::make_index_sequence<std::variant_size_v<V>>{});
    if (index < readers.size()) readers[index](s, v, u);
}

template <typename V>
bool set_absent_at(std::size_t index, V& v) {
    bool ok = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((index == I ? ([&] {
             using A = std::variant_alternative_t<I, V>;
             if constexpr (is_unit_v<A>) {
                 v.template emplace<I>();
                 ok = true;
             } else if constexpr (reads_as_absent<typename AltContent<A>::type>()) {
                 v.template emplace<I>();
                 ok = true;
             }
         }(), true)
                     : false) ||
         ...);
    }(std::make_index_sequence<std::variant_size_v<V>>{});
    return ok;
}

template <typename U>
struct AdjacentCodec {
    static void read(auto& s, U& out) {
        const UnionInfo& u = AdjacentTraits<U>::info();
        read_adjacent(
            s, u, [&](std::size_t i) { return set_absent_at(i, out.value); },
            [&](std::size_t i, auto& src) { read_alternative_at(i, src, out.value, u); });
    }
    static void write(json::Writer& w, const U& v) {
        const UnionInfo& u = AdjacentTraits<U>::info();
        w.begin_object();
        w.key("t");
        w.string(u.names[v.value.index()]);
        std::visit(
            [&](const auto& a) {
                using A = std::remove_cvref_t<decltype(a)>;
                if constexpr (!is_unit_v<A>) {
                    w.key("c");
                    Codec<typename AltContent<A>::type>::write(w, AltContent<A>::get(a));
                }
            },
            v.value);
        w.end_object();
    }
};

template <Adjacent U>
struct Codec<U> : AdjacentCodec<U> {};

}  // namespace kestrova::ipc::detail
