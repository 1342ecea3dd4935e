#include "generated_bridge/kestrova_platform.h"

#include <climits>
#include <cstring>

namespace app::bridge {

namespace {

std::expected<int32_t, std::string> wire_count(size_t n) {
    if (n > static_cast<size_t>(INT32_MAX)) {
        return std::unexpected("an argument of " + std::to_string(n) + " elements is too long for a wire list");
    }
    return static_cast<int32_t>(n);
}

std::string allocation_failed(const char* what, int32_t n) {
    return std::string("the native core could not allocate a ") + what + " of " + std::to_string(n);
}

}  // namespace

KestrovaPlatform::Encoded<wire_uint_8_list> KestrovaPlatform::api2wire_uint_8_list(std::span<const uint8_t> bytes) {
    auto n = wire_count(bytes.size());
    if (!n) {
        return std::unexpected(n.error());
    }
    auto alloc = wire_.get<KwNewUint8ListFn>(AuxSymbol::NewUint8List);
    if (!alloc) {
        return std::unexpected(alloc.error());
    }
    wire_uint_8_list* list = (*alloc)(*n);
    if (list == nullptr || (*n > 0 && list->ptr == nullptr)) {
        return std::unexpected(allocation_failed("byte list", *n));
    }
    if (*n > 0) {
        std::memmove(list->ptr, bytes.data(), bytes.size());
    }
    return list;
}

KestrovaPlatform::Encoded<wire_uint_8_list> KestrovaPlatform::api2wire_String(std::string_view text) {
    return api2wire_uint_8_list({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

KestrovaPlatform::Encoded<wire_uint_8_list> KestrovaPlatform::api2wire_opt_String(std::optional<std::string_view> text) {
    if (!text) {
        return static_cast<wire_uint_8_list*>(nullptr);
    }
    return api2wire_String(*text);
}

KestrovaPlatform::Encoded<wire_uint_8_list> KestrovaPlatform::api2wire_Uuid(const QUuid& id) {
    QByteArray raw = id.toRfc4122();
    return api2wire_uint_8_list({reinterpret_cast<const uint8_t*>(raw.constData()), static_cast<size_t>(raw.size())});
}

KestrovaPlatform::Encoded<wire_int_32_list> KestrovaPlatform::api2wire_int_32_list(std::span<const int32_t> values) {
    auto n = wire_count(values.size());
    if (!n) {
        return std::unexpected(n.error());
    }
    auto alloc = wire_.get<KwNewInt32ListFn>(AuxSymbol::NewInt32List);
    if (!alloc) {
        return std::unexpected(alloc.error());
    }
    wire_int_32_list* list = (*alloc)(*n);
    if (list == nullptr || (*n > 0 && list->ptr == nullptr)) {
        return std::unexpected(allocation_failed("int32 list", *n));
    }
    if (*n > 0) {
        std::memmove(list->ptr, values.data(), values.size_bytes());
    }
    return list;
}

KestrovaPlatform::Encoded<wire_StringList> KestrovaPlatform::api2wire_StringList(std::span<const std::string> texts) {
    auto n = wire_count(texts.size());
    if (!n) {
        return std::unexpected(n.error());
    }
    auto alloc = wire_.get<KwNewStringListFn>(AuxSymbol::NewStringList);
    if (!alloc) {
        return std::unexpected(alloc.error());
    }
    wire_StringList* list = (*alloc)(*n);
    if (list == nullptr || (*n > 0 && list->ptr == nullptr)) {
        return std::unexpected(allocation_failed("text list", *n));
    }
    for (int32_t i = 0; i < *n; ++i) {
        auto item = api2wire_String(texts[static_cast<size_t>(i)]);
        if (!item) {
            return std::unexpected(item.error());
        }
        list->ptr[i] = *item;
    }
    return list;
}

}  // namespace app::bridge
