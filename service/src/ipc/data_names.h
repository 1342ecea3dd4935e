#pragma once

// The name tables of the schema, each in declaration order: a name's position
// in its table is the variant's position in its union.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// Exact comparison of two names, inline: the names and keys of the schema are
// short, and a call of memcmp for each would cost more than the comparison.
// Words are compared with overlapping loads, so every byte is covered once or
// twice and nothing past either text is read.
inline bool same_name(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    const auto word8 = [](const char* p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    const auto word4 = [](const char* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (word8(x + i) != word8(y + i)) return false;
        }
        return word8(x + n - 8) == word8(y + n - 8);
    }
    if (n >= 4) return word4(x) == word4(y) && word4(x + n - 4) == word4(y + n - 4);
    if (n == 0) return true;
    return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
}

// Exact, case-sensitive lookup.
std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name);

// The same lookup through a small open-addressing table over the length and
// a few bytes of each name: one probe and one comparison in place of a
// comparison with every name in turn. The table keeps a view of `names`,
// which must outlive it (they are the static tables above).
class NameTable {
public:
    explicit NameTable(std::span<const std::string_view> names);

    std::optional<std::size_t> find(std::string_view name) const {
        for (std::size_t slot = hash(name) & mask_;; slot = (slot + 1) & mask_) {
            const std::uint16_t entry = slots_[slot];
            if (entry == 0) return std::nullopt;
            if (same_name(names_[entry - 1], name)) return entry - 1;
        }
    }
    std::span<const std::string_view> names() const { return names_; }

private:
    static std::size_t hash(std::string_view name) {
        if (name.empty()) return 0;
        const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])); };
        const std::uint64_t mixed =
            (name.size() | byte(0) << 8 | byte(name.size() - 1) << 16 | byte(name.size() / 2) << 24) *
            0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> 32);
    }

    std::span<const std::string_view> names_;
    std::vector<std::uint16_t> slots_;  // position + 1; 0 is a free slot
    std::size_t mask_ = 0;
};

}  // namespace kestrova::ipc
