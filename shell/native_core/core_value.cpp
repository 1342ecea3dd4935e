#include "native_core/core_value.h"

#include <cstring>

#include "native_core/core_counters.h"

namespace native_core {

CoreValue CoreValue::int32_list(const std::vector<int32_t>& values) {
    TypedBytes t{KW_TYPED_INT32, std::vector<uint8_t>(values.size() * sizeof(int32_t))};
    if (!values.empty()) {
        std::memcpy(t.bytes.data(), values.data(), t.bytes.size());
    }
    return CoreValue{std::move(t)};
}

namespace {

struct ExternalBlock {
    std::vector<uint8_t> bytes;
};

}  // namespace

void release_external(intptr_t, void* peer) {
    delete static_cast<ExternalBlock*>(peer);
    counters().external_released.fetch_add(1);
}

KwMessage* to_message(const CoreValue& value) {
    auto* m = new KwMessage{};
    std::visit(
        [m](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                m->kind = KW_NULL;
            } else if constexpr (std::is_same_v<V, bool>) {
                m->kind = KW_BOOL;
                m->value.as_bool = v;
            } else if constexpr (std::is_same_v<V, int32_t>) {
                m->kind = KW_INT32;
                m->value.as_int32 = v;
            } else if constexpr (std::is_same_v<V, int64_t>) {
                m->kind = KW_INT64;
                m->value.as_int64 = v;
            } else if constexpr (std::is_same_v<V, double>) {
                m->kind = KW_DOUBLE;
                m->value.as_double = v;
            } else if constexpr (std::is_same_v<V, std::string>) {
                m->kind = KW_TEXT;
                auto* text = new char[v.size() + 1];
                std::memcpy(text, v.c_str(), v.size() + 1);
                m->value.as_text = text;
            } else if constexpr (std::is_same_v<V, std::vector<CoreValue>>) {
                m->kind = KW_ARRAY;
                m->value.as_array.length = static_cast<intptr_t>(v.size());
                m->value.as_array.items = v.empty() ? nullptr : new KwMessage*[v.size()];
                for (size_t i = 0; i < v.size(); ++i) {
                    m->value.as_array.items[i] = to_message(v[i]);
                }
            } else if constexpr (std::is_same_v<V, TypedBytes>) {
                m->kind = KW_TYPED_DATA;
                m->value.as_typed_data.type = v.type;
                const size_t element = kw_typed_element_size(v.type);
                m->value.as_typed_data.length = static_cast<intptr_t>(element == 0 ? 0 : v.bytes.size() / element);
                auto* copy = new uint8_t[v.bytes.size() + 1];
                if (!v.bytes.empty()) {
                    std::memcpy(copy, v.bytes.data(), v.bytes.size());
                }
                m->value.as_typed_data.values = copy;
            } else if constexpr (std::is_same_v<V, ExternalBytes>) {
                m->kind = KW_EXTERNAL_TYPED_DATA;
                auto* block = new ExternalBlock{v.bytes};
                counters().external_handed.fetch_add(1);
                m->value.as_external_typed_data.type = KW_TYPED_UINT8;
                m->value.as_external_typed_data.length = static_cast<intptr_t>(block->bytes.size());
                m->value.as_external_typed_data.data = block->bytes.data();
                m->value.as_external_typed_data.peer = block;
                m->value.as_external_typed_data.release = &release_external;
            } else {
                m->kind = v.kind;
            }
        },
        value.v);
    return m;
}

void free_message(KwMessage* m) {
    if (m == nullptr) {
        return;
    }
    switch (m->kind) {
        case KW_TEXT: delete[] m->value.as_text; break;
        case KW_ARRAY:
            for (intptr_t i = 0; i < m->value.as_array.length; ++i) {
                free_message(m->value.as_array.items[i]);
            }
            delete[] m->value.as_array.items;
            break;
        case KW_TYPED_DATA: delete[] m->value.as_typed_data.values; break;
        default: break;
    }
    delete m;
}

void release_externals(KwMessage* m) {
    if (m == nullptr) {
        return;
    }
    if (m->kind == KW_ARRAY) {
        for (intptr_t i = 0; i < m->value.as_array.length; ++i) {
            release_externals(m->value.as_array.items[i]);
        }
    } else if (m->kind == KW_EXTERNAL_TYPED_DATA) {
        auto& ex = m->value.as_external_typed_data;
        ex.release(ex.length, ex.peer);
    }
}

}  // namespace native_core
