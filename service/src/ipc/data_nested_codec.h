#pragma once

// The codecs of the key and mouse-button types, the name-keyed unions, the
// result form, the proxy record and the nested records and unions of
// data_types.h (internal to the schema).

#include <cassert>

#include "ipc/data_codec.h"

namespace kestrova::ipc::detail {

// ---- name-keyed unions and the key types ---------------------------------------------

template <>
struct Codec<enigo::MouseButton> {
    static void read(auto& s, enigo::MouseButton& out) {
        static const NameTable names(kMouseButtonNames);
        read_external(
            s, "MouseButton", names, [](std::size_t) { return false; },
            [&](std::size_t i) { out = static_cast<enigo::MouseButton>(i); }, [](std::size_t, auto&) {});
    }
    static void write(json::Writer& w, enigo::MouseButton v) {
        w.string(kMouseButtonNames[static_cast<std::size_t>(v)]);
    }
};

// Decodes a text of exactly one character; 0 when it has none or several.
std::optional<char32_t> single_character(std::string_view text);
void append_character(std::string& out, char32_t c);

template <>
struct Codec<enigo::Key> {
    static void read(auto& s, enigo::Key& out) {
        static const NameTable names(kKeyNames);
        read_external(
            s, "Key", names, [](std::size_t i) { return i >= enigo::Key::layout; },
            [&](std::size_t i) { out = enigo::Key::named(static_cast<std::uint8_t>(i)); },
            [&](std::size_t i, auto& src) {
                if (i == enigo::Key::layout) {
                    if (src.peek() != Kind::string) invalid_type(src, "a character");
                    const std::string_view text = src.string_view();
                    const auto c = single_character(text);
                    if (!c) {
                        src.fail(ErrorKind::invalid_value,
                                 "invalid value: string of " + std::to_string(text.size()) +
                                     " bytes, expected a character");
                    }
                    out = enigo::Key::from_layout(*c);
                } else {
                    std::uint16_t code = 0;
                    Codec<std::uint16_t>::read(src, code);
                    out = enigo::Key::from_raw(code);
                }
            });
    }
    static void write(json::Writer& w, const enigo::Key& v) {
        assert(v.index < enigo::Key::count);
        if (v.index == enigo::Key::layout) {
            w.begin_object();
            w.key("Layout");
            std::string text;
            append_character(text, v.character);
            w.string(text);
            w.end_object();
        } else if (v.index == enigo::Key::raw) {
            w.begin_object();
            w.key("Raw");
            w.u64(v.code);
            w.end_object();
        } else {
            w.string(kKeyNames[v.index]);
        }
    }
};

template <>
struct Codec<SwitchSidesUuidMode> {
    static void read(auto& s, SwitchSidesUuidMode& out) {
        static const NameTable names(kSwitchSidesUuidModeNames);
        read_external(
            s, "SwitchSidesUuidMode", names, [](std::size_t) { return false; },
            [&](std::size_t i) { out = static_cast<SwitchSidesUuidMode>(i); }, [](std::size_t, auto&) {});
    }
    static void write(json::Writer& w, SwitchSidesUuidMode v) {
        w.string(kSwitchSidesUuidModeNames[static_cast<std::size_t>(v)]);
    }
};

template <typename T>
struct Codec<Result<T>> {
    static void read(auto& s, Result<T>& out) {
        static const NameTable names(kResultNames);
        read_external(
            s, "Result", names, [](std::size_t) { return true; }, [](std::size_t) {},
            [&](std::size_t i, auto& src) {
                if (i == 0) {
                    T v{};
                    Codec<T>::read(src, v);
                    out.value.template emplace<0>(std::move(v));
                } else {
                    std::string e;
                    Codec<std::string>::read(src, e);
                    out.value.template emplace<1>(std::move(e));
                }
            });
    }
    static void write(json::Writer& w, const Result<T>& v) {
        w.begin_object();
        if (v.value.index() == 0) {
            w.key("Ok");
            Codec<T>::write(w, std::get<0>(v.value));
        } else {
            w.key("Err");
            w.string(std::get<1>(v.value));
        }
        w.end_object();
    }
};

// Name-keyed unions over a variant of `Unit`s and `Alt`s; `u` names them.
template <typename U, const auto& Names>
struct ExternalCodec {
    static void read(auto& s, U& out, const UnionInfo& u) {
        using V = decltype(out.value);
        read_external(
            s, u.name, u.table,
            [](std::size_t i) {
                bool content = false;
                [&]<std::size_t... I>(std::index_sequence<I...>) {
                    (void)((i == I ? (content = !is_unit_v<std::variant_alternative_t<I, V>>, true) : false) || ...);
                }(std::make_index_sequence<std::variant_size_v<V>>{});
                return content;
            },
            [&](std::size_t i) { set_absent_at(i, out.value); },
            [&](std::size_t i, auto& src) { read_alternative_at(i, src, out.value, u); });
    }
    static void write(json::Writer& w, const U& v) {
        std::visit(
            [&](const auto& a) {
                using A = std::remove_cvref_t<decltype(a)>;
                const std::string_view n = Names[v.value.index()];
                if constexpr (is_unit_v<A>) {
                    w.string(n);
                } else {
                    w.begin_object();
                    w.key(n);
                    Codec<typename AltContent<A>::type>::write(w, AltContent<A>::get(a));
                    w.end_object();
                }
            },
            v.value);
    }
};

template <>
struct Codec<TrustedDeviceManagement> {
    using E = ExternalCodec<TrustedDeviceManagement, kTrustedDeviceManagementNames>;
    static void read(auto& s, TrustedDeviceManagement& out) {
        static const UnionInfo u{"TrustedDeviceManagement", kTrustedDeviceManagementNames, true};
        E::read(s, out, u);
    }
    static void write(json::Writer& w, const TrustedDeviceManagement& v) { E::write(w, v); }
};

template <>
struct Codec<TrustedDeviceResponse> {
    using E = ExternalCodec<TrustedDeviceResponse, kTrustedDeviceResponseNames>;
    static void read(auto& s, TrustedDeviceResponse& out) {
        static const UnionInfo u{"TrustedDeviceResponse", kTrustedDeviceResponseNames, true};
        E::read(s, out, u);
    }
    static void write(json::Writer& w, const TrustedDeviceResponse& v) { E::write(w, v); }
};

// ---- the proxy record ------------------------------------------------------------------

// A text field read tolerantly: a string gives its text, any other value
// (skipped whole) the empty text.
template <typename Src>
void read_tolerant_string(Src& s, std::string& out) {
    if (s.peek() == Kind::string) {
        s.string(out);
    } else {
        s.skip();
        out.clear();
    }
}

template <>
struct Codec<Socks5Server> {
    static void read(auto& s, Socks5Server& out) {
        static constexpr std::string_view names[] = {"proxy", "username", "password"};
        std::string* fields[] = {&out.proxy, &out.username, &out.password};
        out = Socks5Server{};
        const Kind k = s.peek();
        if (k == Kind::object) {
            bool seen[3] = {false, false, false};
            s.begin_object();
            std::string_view key;
            while (s.next_key(key)) {
                std::size_t i = 0;
                while (i < 3 && names[i] != key) ++i;
                if (i == 3) {
                    s.skip();
                    continue;
                }
                if (seen[i]) s.fail(ErrorKind::duplicate_field, "duplicate field `" + std::string(names[i]) + "`");
                seen[i] = true;
                read_tolerant_string(s, *fields[i]);
            }
            return;
        }
        if (k == Kind::array) {
            s.begin_array();
            for (std::size_t i = 0; i < 3; ++i) {
                if (!s.next_element()) return;
                read_tolerant_string(s, *fields[i]);
            }
            if (s.next_element()) too_long(s, "struct Socks5Server with 3 elements");
            return;
        }
        invalid_type(s, "struct Socks5Server");
    }
    static void write(json::Writer& w, const Socks5Server& v) {
        w.begin_object();
        w.key("proxy");
        w.string(v.proxy);
        w.key("username");
        w.string(v.username);
        w.key("password");
        w.string(v.password);
        w.end_object();
    }
};

// ---- records and unions of data_types.h ----------------------------------------------

template <>
struct RecordTraits<Resolution> {
    static constexpr std::string_view expecting = "struct variant DataControl::Resolution";
    static constexpr bool array_form = false;
    static constexpr auto fields() {
        return std::tuple{field("minx", &Resolution::minx), field("maxx", &Resolution::maxx),
                          field("miny", &Resolution::miny), field("maxy", &Resolution::maxy)};
    }
};

template <>
struct RecordTraits<Cursor> {
    static constexpr std::string_view expecting = "struct Cursor";
    static constexpr bool array_form = true;
    static constexpr auto fields() {
        return std::tuple{field("x", &Cursor::x), field("y", &Cursor::y), field("argb", &Cursor::argb),
                          field("btns", &Cursor::btns), field("text", &Cursor::text)};
    }
};

const UnionInfo& keyboard_info();
const UnionInfo& keyboard_response_info();
const UnionInfo& mouse_info();
const UnionInfo& control_info();
const UnionInfo& portable_service_info();
const UnionInfo& privacy_mode_state_info();
const UnionInfo& custom_event_info();

template <> struct AdjacentTraits<DataKeyboard> { static const UnionInfo& info() { return keyboard_info(); } };
template <> struct AdjacentTraits<DataKeyboardResponse> { static const UnionInfo& info() { return keyboard_response_info(); } };
template <> struct AdjacentTraits<DataMouse> { static const UnionInfo& info() { return mouse_info(); } };
template <> struct AdjacentTraits<DataControl> { static const UnionInfo& info() { return control_info(); } };
template <> struct AdjacentTraits<DataPortableService> { static const UnionInfo& info() { return portable_service_info(); } };
template <> struct AdjacentTraits<PrivacyModeState> { static const UnionInfo& info() { return privacy_mode_state_info(); } };
template <> struct AdjacentTraits<CustomEvent> { static const UnionInfo& info() { return custom_event_info(); } };

}  // namespace kestrova::ipc::detail
