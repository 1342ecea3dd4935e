#pragma once

// The description of one native call, generated from bridge_calls.table. It
// serves diagnostics and tests; nothing of it reaches the core.

#include <cstddef>
#include <span>
#include <string_view>

namespace app::bridge {

enum class CallKind { Sync, Async, Stream };

struct CallArgument {
    std::string_view name;
    std::string_view type;         // a type word: "text", "session id", "int32 list", ...
    std::string_view fixed_value;  // the constant the method passes; empty unless fixed
    bool fixed = false;
};

struct CallDescription {
    std::string_view name;    // snake case, without "wire_"
    std::string_view method;  // the KestrovaImpl method
    std::string_view family;  // the group of the table ("options", "session", "cm", ...)
    CallKind kind = CallKind::Sync;
    std::string_view result;  // a result type word
    std::span<const CallArgument> arguments;
};

// Every call, in table order; its index is the call's symbol index.
std::span<const CallDescription> call_table();

// The 296 call symbols ("wire_" + name) followed by the auxiliary symbols.
std::span<const char* const> wire_symbol_names();

inline constexpr size_t kAuxSymbolCount = 5;
// Auxiliary symbol indexes, counted after the calls.
enum class AuxSymbol : size_t { RegisterPostMessage, NewUint8List, NewInt32List, NewStringList, FreeWireSyncReturn };

// The lower camel case name of a snake case call: underscores dropped, the
// letter after each underscore and a letter right after a digit upper-cased.
std::string method_name_for(std::string_view snake);

}  // namespace app::bridge
