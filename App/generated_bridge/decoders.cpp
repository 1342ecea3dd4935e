#include "generated_bridge/decoders.h"

#include <cstring>
#include <limits>

namespace app::bridge::decode {

namespace {

std::string type_error(std::string_view expected, const WireValue& v) {
    return std::string("type error: expected ") + std::string(expected) + " but got " + std::string(kind_name(v)) + " " + describe(v);
}

}  // namespace

Decoded<void> unit(const WireValue&) {
    return {};
}

Decoded<std::string> text(const WireValue& v) {
    if (const auto* s = v.text()) {
        return *s;
    }
    return std::unexpected(type_error("text", v));
}

Decoded<std::optional<std::string>> opt_text(const WireValue& v) {
    if (v.is_null()) {
        return std::optional<std::string>{};
    }
    auto t = text(v);
    if (!t) {
        return std::unexpected(t.error());
    }
    return std::optional<std::string>{std::move(*t)};
}

Decoded<bool> boolean(const WireValue& v) {
    if (const auto* b = std::get_if<bool>(&v.v)) {
        return *b;
    }
    return std::unexpected(type_error("bool", v));
}

Decoded<std::optional<bool>> opt_boolean(const WireValue& v) {
    if (v.is_null()) {
        return std::optional<bool>{};
    }
    auto b = boolean(v);
    if (!b) {
        return std::unexpected(b.error());
    }
    return std::optional<bool>{*b};
}

Decoded<int32_t> i32(const WireValue& v) {
    auto i = v.integer();
    if (!i) {
        return std::unexpected(type_error("integer", v));
    }
    if (*i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max()) {
        return std::unexpected("range error: " + std::to_string(*i) + " does not fit in 32 bits");
    }
    return static_cast<int32_t>(*i);
}

Decoded<std::optional<int32_t>> opt_i32(const WireValue& v) {
    if (v.is_null()) {
        return std::optional<int32_t>{};
    }
    auto i = i32(v);
    if (!i) {
        return std::unexpected(i.error());
    }
    return std::optional<int32_t>{*i};
}

Decoded<int64_t> i64(const WireValue& v) {
    auto i = v.integer();
    if (!i) {
        return std::unexpected(type_error("integer", v));
    }
    return *i;
}

Decoded<uint64_t> usize(const WireValue& v) {
    auto i = v.integer();
    if (!i) {
        return std::unexpected(type_error("integer", v));
    }
    if (*i < 0) {
        return std::unexpected("range error: " + std::to_string(*i) + " is not a size");
    }
    return static_cast<uint64_t>(*i);
}

Decoded<double> f64(const WireValue& v) {
    // An integer is refused: a double that arrives as an int is a fault of the core.
    if (const auto* d = std::get_if<double>(&v.v)) {
        return *d;
    }
    return std::unexpected(type_error("double", v));
}

Decoded<std::vector<std::string>> text_list(const WireValue& v) {
    const auto* a = v.array();
    if (a == nullptr) {
        return std::unexpected(type_error("array of texts", v));
    }
    std::vector<std::string> out;
    out.reserve(a->size());
    for (const auto& item : *a) {
        auto t = text(item);
        if (!t) {
            return std::unexpected(t.error());
        }
        out.push_back(std::move(*t));
    }
    return out;
}

Decoded<std::optional<std::vector<int32_t>>> opt_i32_list(const WireValue& v) {
    if (v.is_null()) {
        return std::optional<std::vector<int32_t>>{};
    }
    const auto* td = std::get_if<TypedData>(&v.v);
    if (td == nullptr || td->type != KW_TYPED_INT32) {
        return std::unexpected(type_error("typed data of int32", v));
    }
    std::vector<int32_t> out(td->length);
    if (td->length > 0) {
        std::memcpy(out.data(), td->bytes.data(), td->length * sizeof(int32_t));
    }
    return std::optional<std::vector<int32_t>>{std::move(out)};
}

Decoded<Bytes> bytes(const WireValue& v) {
    const auto* td = std::get_if<TypedData>(&v.v);
    if (td == nullptr || (td->type != KW_TYPED_UINT8 && td->type != KW_TYPED_INT8)) {
        return std::unexpected(type_error("typed data of bytes", v));
    }
    return td->bytes;
}

Decoded<CursorShape> cursor_shape(const WireValue& v) {
    const auto* a = v.array();
    if (a == nullptr) {
        return std::unexpected(type_error("array", v));
    }
    if (a->size() != 5) {
        return std::unexpected("unexpected arr length: expect 5 but see " + std::to_string(a->size()));
    }
    CursorShape shape;
    int32_t* fields[] = {&shape.hotx, &shape.hoty, &shape.width, &shape.height};
    for (size_t i = 0; i < 4; ++i) {
        auto n = i32((*a)[i]);
        if (!n) {
            return std::unexpected(n.error());
        }
        *fields[i] = *n;
    }
    auto colors = bytes((*a)[4]);
    if (!colors) {
        return std::unexpected(colors.error());
    }
    shape.colors = std::move(*colors);
    return shape;
}

Decoded<std::optional<CursorShape>> opt_cursor_shape(const WireValue& v) {
    if (v.is_null()) {
        return std::optional<CursorShape>{};
    }
    auto c = cursor_shape(v);
    if (!c) {
        return std::unexpected(c.error());
    }
    return std::optional<CursorShape>{std::move(*c)};
}

Decoded<EventToUI> event_to_ui(const WireValue& v) {
    const auto* a = v.array();
    if (a == nullptr || a->empty()) {
        return std::unexpected(type_error("tagged array", v));
    }
    auto tag = i32((*a)[0]);
    if (!tag) {
        return std::unexpected(tag.error());
    }
    auto need = [&](size_t n) -> Decoded<void> {
        if (a->size() < n) {
            return std::unexpected("unexpected arr length: expect " + std::to_string(n) + " but see " + std::to_string(a->size()));
        }
        return {};
    };
    switch (*tag) {
        case 0: {
            if (auto r = need(2); !r) return std::unexpected(r.error());
            auto t = text((*a)[1]);
            if (!t) return std::unexpected(t.error());
            return EventToUI{EventToUI::Event{std::move(*t)}};
        }
        case 1: {
            if (auto r = need(2); !r) return std::unexpected(r.error());
            auto d = i32((*a)[1]);
            if (!d) return std::unexpected(d.error());
            return EventToUI{EventToUI::Rgba{*d}};
        }
        case 2: {
            if (auto r = need(3); !r) return std::unexpected(r.error());
            auto d = i32((*a)[1]);
            if (!d) return std::unexpected(d.error());
            auto gpu = boolean((*a)[2]);
            if (!gpu) return std::unexpected(gpu.error());
            return EventToUI{EventToUI::Texture{*d, *gpu}};
        }
        case 3: {
            if (auto r = need(7); !r) return std::unexpected(r.error());
            EventToUI::Cursor c;
            auto id = text((*a)[1]);
            if (!id) return std::unexpected(id.error());
            c.id = std::move(*id);
            int32_t* fields[] = {&c.hotx, &c.hoty, &c.width, &c.height};
            for (size_t i = 0; i < 4; ++i) {
                auto n = i32((*a)[i + 2]);
                if (!n) return std::unexpected(n.error());
                *fields[i] = *n;
            }
            auto colors = bytes((*a)[6]);
            if (!colors) return std::unexpected(colors.error());
            c.colors = std::move(*colors);
            return EventToUI{std::move(c)};
        }
        default: return std::unexpected(std::string("unreachable"));
    }
}

}  // namespace app::bridge::decode
