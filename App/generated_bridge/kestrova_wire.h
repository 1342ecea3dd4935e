#pragma once

// The symbol table of the native core: one lazily resolved entry per call and
// per auxiliary symbol. An entry is looked up on its first use and kept; a
// failed lookup leaves it unset, so the next use tries again.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "generated_bridge/call_description.h"

namespace app::bridge {

// Finds a symbol by name; fails with a text that names the symbol.
using SymbolLookup = std::function<std::expected<void*, std::string>(const char* name)>;

// The running process image (dlsym on the global scope).
SymbolLookup process_image_lookup();

class KestrovaWire {
public:
    explicit KestrovaWire(SymbolLookup lookup);

    // The entry of a call (its index in call_table()).
    std::expected<void*, std::string> resolve(size_t symbol_index);
    std::expected<void*, std::string> resolve(AuxSymbol aux) { return resolve(call_table().size() + static_cast<size_t>(aux)); }

    template <class Fn>
    std::expected<Fn, std::string> get(size_t symbol_index) {
        auto p = resolve(symbol_index);
        if (!p) {
            return std::unexpected(p.error());
        }
        return reinterpret_cast<Fn>(*p);
    }
    template <class Fn>
    std::expected<Fn, std::string> get(AuxSymbol aux) {
        return get<Fn>(call_table().size() + static_cast<size_t>(aux));
    }

    bool is_resolved(size_t symbol_index) const { return symbol_index < entries_.size() && entries_[symbol_index] != nullptr; }
    const SymbolLookup& lookup() const { return lookup_; }

private:
    SymbolLookup lookup_;
    std::vector<void*> entries_;
};

}  // namespace app::bridge
