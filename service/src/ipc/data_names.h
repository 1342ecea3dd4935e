#pragma once

// The name tables of the schema, each in declaration order: a name's position
// in its table is the variant's position in its union.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "enigo/key.h"

namespace kestrova::ipc {

// How the content of a `Data` variant is formed, and whether the variant reads
// without "c".
enum class ContentKind : unsigned char {
    none,                   // unit variant
    variant_record,         // object with fields
    tuple_array,            // array of N
    optional_tuple_array,
    optional_plain_value,
    plain_value,
    optional_string_map,
    optional_proxy_record,
    nested_union,
};

struct DataVariantInfo {
    std::string_view name;
    ContentKind content;
    bool reads_without_content;  // "c" may be left out
};

extern const std::array<DataVariantInfo, 61> kDataVariants;
extern const std::array<std::string_view, 61> kDataNames;
extern const std::array<std::string_view, 19> kLoginFields;
// The key names are the injector's table (enigo/key.h).
using ::enigo::kKeyNames;
extern const std::array<std::string_view, 9> kMouseButtonNames;
extern const std::array<std::string_view, 5> kKeyboardNames;
extern const std::array<std::string_view, 1> kKeyboardResponseNames;
extern const std::array<std::string_view, 8> kMouseNames;
extern const std::array<std::string_view, 1> kControlNames;
extern const std::array<std::string_view, 11> kPortableServiceNames;
extern const std::array<std::string_view, 3> kPrivacyModeStateNames;
extern const std::array<std::string_view, 3> kCustomEventNames;
extern const std::array<std::string_view, 4> kTrustedDeviceManagementNames;
extern const std::array<std::string_view, 2> kTrustedDeviceResponseNames;
extern const std::array<std::string_view, 2> kSwitchSidesUuidModeNames;
extern const std::array<std::string_view, 2> kResultNames;

// Exact, case-sensitive lookup.
std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name);

}  // namespace kestrova::ipc
