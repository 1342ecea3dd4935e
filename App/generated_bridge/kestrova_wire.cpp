#include "generated_bridge/kestrova_wire.h"

#include <dlfcn.h>

namespace app::bridge {

SymbolLookup process_image_lookup() {
    return [](const char* name) -> std::expected<void*, std::string> {
        ::dlerror();
        void* p = ::dlsym(RTLD_DEFAULT, name);
        if (p == nullptr) {
            const char* why = ::dlerror();
            return std::unexpected(std::string("Failed to lookup symbol '") + name + "': " + (why != nullptr ? why : "not found"));
        }
        return p;
    };
}

KestrovaWire::KestrovaWire(SymbolLookup lookup) : lookup_(std::move(lookup)), entries_(wire_symbol_names().size(), nullptr) {}

std::expected<void*, std::string> KestrovaWire::resolve(size_t symbol_index) {
    if (symbol_index >= entries_.size()) {
        return std::unexpected("no native symbol with index " + std::to_string(symbol_index));
    }
    if (entries_[symbol_index] != nullptr) {
        return entries_[symbol_index];
    }
    const char* name = wire_symbol_names()[symbol_index];
    auto found = lookup_ ? lookup_(name) : std::expected<void*, std::string>(std::unexpected(std::string("no symbol lookup")));
    if (!found) {
        return std::unexpected(found.error());
    }
    if (*found == nullptr) {
        return std::unexpected(std::string("Failed to lookup symbol '") + name + "': null address");
    }
    entries_[symbol_index] = *found;
    return *found;
}

}  // namespace app::bridge
