#include "generated_bridge/wire_value.h"

#include <cstring>
#include <charconv>

#include "text/utf8.h"

namespace app::bridge {

Bytes::Bytes(std::vector<uint8_t> owned) {
    auto holder = std::make_shared<std::vector<uint8_t>>(std::move(owned));
    data_ = holder->data();
    size_ = holder->size();
    keep_ = std::move(holder);
}

namespace {

// Built in place and never copied: its destructor gives the buffer back.
struct ExternalBuffer {
    ExternalBuffer(intptr_t l, void* p, KwReleaseFn r) : length(l), peer(p), release(r) {}
    ExternalBuffer(const ExternalBuffer&) = delete;
    ExternalBuffer& operator=(const ExternalBuffer&) = delete;
    intptr_t length;
    void* peer;
    KwReleaseFn release;
    ~ExternalBuffer() {
        if (release != nullptr) {
            release(length, peer);
        }
    }
};

}  // namespace

Bytes Bytes::external(const uint8_t* data, size_t size, intptr_t length, void* peer, KwReleaseFn release) {
    Bytes b;
    b.keep_ = std::make_shared<ExternalBuffer>(length, peer, release);
    b.data_ = data;
    b.size_ = size;
    b.external_ = true;
    return b;
}

bool operator==(const Bytes& a, const Bytes& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}

std::optional<int64_t> WireValue::integer() const {
    if (auto* i = std::get_if<int32_t>(&v)) {
        return *i;
    }
    if (auto* l = std::get_if<int64_t>(&v)) {
        return *l;
    }
    return std::nullopt;
}

size_t typed_element_size(int32_t type) { return kw_typed_element_size(type); }

std::string number_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string out(buf, r.ptr);
    // Whole numbers keep a fraction so that a double never reads as an integer.
    if (out.find_first_of(".eEn") == std::string::npos) {
        out += ".0";
    }
    return out;
}

namespace {

class Copier {
public:
    std::expected<WireValue, std::string> copy(const KwMessage* m, int depth) {
        if (m == nullptr) {
            return std::unexpected(std::string("malformed message: null message object"));
        }
        if (depth > kMaxMessageDepth) {
            return std::unexpected("malformed message: nested deeper than " + std::to_string(kMaxMessageDepth));
        }
        switch (m->kind) {
            case KW_NULL: return WireValue{};
            case KW_BOOL: return WireValue{m->value.as_bool};
            case KW_INT32: return WireValue{m->value.as_int32};
            case KW_INT64: return WireValue{m->value.as_int64};
            case KW_DOUBLE: return WireValue{m->value.as_double};
            case KW_TEXT: {
                if (m->value.as_text == nullptr) {
                    return std::unexpected(std::string("malformed message: text without characters"));
                }
                std::string text(m->value.as_text);
                if (!zun_common::text::is_valid_utf8(text)) {
                    return std::unexpected(std::string("malformed message: text is not valid UTF-8"));
                }
                return WireValue{std::move(text)};
            }
            case KW_ARRAY: {
                auto n = m->value.as_array.length;
                if (n < 0 || n > kMaxMessageItems || (n > 0 && m->value.as_array.items == nullptr)) {
                    return std::unexpected("malformed message: array of length " + std::to_string(n));
                }
                WireArray items;
                items.reserve(static_cast<size_t>(n));
                std::string error;
                for (intptr_t i = 0; i < n; ++i) {
                    auto item = copy(m->value.as_array.items[i], depth + 1);
                    if (!item) {
                        // Keep walking so that every external buffer is taken over and released.
                        if (error.empty()) {
                            error = item.error();
                        }
                        continue;
                    }
                    items.push_back(std::move(*item));
                }
                if (!error.empty()) {
                    return std::unexpected(error);
                }
                return WireValue{std::move(items)};
            }
            case KW_TYPED_DATA: {
                const auto& td = m->value.as_typed_data;
                auto size = typed_element_size(td.type);
                if (size == 0 || td.length < 0 || td.length > kMaxMessageItems || (td.length > 0 && td.values == nullptr)) {
                    return std::unexpected("malformed message: typed data of type " + std::to_string(td.type) + " and length " + std::to_string(td.length));
                }
                auto bytes = static_cast<size_t>(td.length) * size;
                std::vector<uint8_t> copy_of(td.values, td.values + bytes);
                return WireValue{TypedData{static_cast<KwTypedDataKind>(td.type), static_cast<size_t>(td.length), Bytes(std::move(copy_of))}};
            }
            case KW_EXTERNAL_TYPED_DATA: {
                const auto& ex = m->value.as_external_typed_data;
                // Ownership passed with the message: hold the buffer first so that it is released even when refused.
                auto size = typed_element_size(ex.type);
                bool sane = size != 0 && ex.length >= 0 && (ex.length == 0 || ex.data != nullptr);
                auto bytes = sane ? Bytes::external(ex.data, static_cast<size_t>(ex.length) * size, ex.length, ex.peer, ex.release)
                                  : Bytes::external(nullptr, 0, ex.length, ex.peer, ex.release);
                if (!sane) {
                    return std::unexpected("malformed message: external typed data of type " + std::to_string(ex.type) + " and length " + std::to_string(ex.length));
                }
                return WireValue{TypedData{static_cast<KwTypedDataKind>(ex.type), static_cast<size_t>(ex.length), std::move(bytes)}};
            }
            default: return std::unexpected("malformed message: unknown kind " + std::to_string(m->kind));
        }
    }
};

template <class T>
void append_typed(std::string& out, const Bytes& bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        T v;
        std::memcpy(&v, bytes.data() + i * sizeof(T), sizeof(T));
        if (i > 0) {
            out += ", ";
        }
        if constexpr (std::is_floating_point_v<T>) {
            out += number_text(static_cast<double>(v));
        } else {
            out += std::to_string(v);
        }
    }
}

void describe_into(std::string& out, const WireValue& value) {
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                out += "null";
            } else if constexpr (std::is_same_v<V, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<V, int32_t> || std::is_same_v<V, int64_t>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<V, double>) {
                out += number_text(v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                out += v;
            } else if constexpr (std::is_same_v<V, WireArray>) {
                out += '[';
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) {
                        out += ", ";
                    }
                    describe_into(out, v[i]);
                }
                out += ']';
            } else {
                out += '[';
                switch (v.type) {
                    case KW_TYPED_INT8: append_typed<int8_t>(out, v.bytes, v.length); break;
                    case KW_TYPED_UINT8: append_typed<uint8_t>(out, v.bytes, v.length); break;
                    case KW_TYPED_INT16: append_typed<int16_t>(out, v.bytes, v.length); break;
                    case KW_TYPED_UINT16: append_typed<uint16_t>(out, v.bytes, v.length); break;
                    case KW_TYPED_INT32: append_typed<int32_t>(out, v.bytes, v.length); break;
                    case KW_TYPED_UINT32: append_typed<uint32_t>(out, v.bytes, v.length); break;
                    case KW_TYPED_INT64: append_typed<int64_t>(out, v.bytes, v.length); break;
                    case KW_TYPED_UINT64: append_typed<uint64_t>(out, v.bytes, v.length); break;
                    case KW_TYPED_FLOAT32: append_typed<float>(out, v.bytes, v.length); break;
                    case KW_TYPED_FLOAT64: append_typed<double>(out, v.bytes, v.length); break;
                }
                out += ']';
            }
        },
        value.v);
}

}  // namespace

std::expected<WireValue, std::string> copy_message(const KwMessage* message) {
    return Copier{}.copy(message, 0);
}

std::string describe(const WireValue& value) {
    std::string out;
    describe_into(out, value);
    return out;
}

std::string_view kind_name(const WireValue& value) {
    static constexpr std::string_view names[] = {"null", "bool", "int32", "int64", "double", "text", "array", "typed data"};
    return names[value.v.index()];
}

}  // namespace app::bridge
