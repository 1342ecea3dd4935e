#pragma once

// Argument decoding of the stand-in core's entry points and the hand-over
// of each call to the core. Every argument is checked: a wire list must be
// one the core allocated and has not taken back yet, texts must be UTF-8,
// session ids 16 bytes. A bad argument makes the call answer an error.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "generated_bridge/wire_abi.h"

namespace native_core {

struct Arg {
    std::string name;
    std::string type;  // type word
    // absent optional text: monostate; bool; integers as int64 (unsigned as uint64);
    // texts and session ids (canonical text) as string; lists.
    std::variant<std::monostate, bool, int64_t, uint64_t, std::string, std::vector<int32_t>, std::vector<std::string>, std::vector<uint8_t>> value;
};

class ArgList {
public:
    explicit ArgList(size_t call) : call_(call) {}

    void text(const char* name, wire_uint_8_list* list);
    void optional_text(const char* name, wire_uint_8_list* list);
    void session_id(const char* name, wire_uint_8_list* list);
    void bytes(const char* name, wire_uint_8_list* list);
    void boolean(const char* name, bool value);
    void int32(const char* name, int32_t value);
    void uint32(const char* name, uint32_t value);
    void uint64(const char* name, uint64_t value);
    void usize(const char* name, uintptr_t value);
    void int32_list(const char* name, wire_int_32_list* list);
    void text_list(const char* name, wire_StringList* list);

    size_t call() const { return call_; }
    const std::string& error() const { return error_; }  // the first bad argument, empty when all are good
    const std::vector<Arg>& args() const { return args_; }

    // Accessors by position; a wrong type gives the empty value.
    std::string str(size_t i) const;
    std::optional<std::string> opt_str(size_t i) const;
    bool flag(size_t i) const;
    int64_t integer(size_t i) const;
    std::vector<int32_t> ints(size_t i) const;
    std::vector<std::string> strs(size_t i) const;
    // The arguments as a JSON-like text for the call log; secrets are masked.
    std::string describe() const;

private:
    void fail(const std::string& why);
    size_t call_;
    std::string error_;
    std::vector<Arg> args_;
};

WireSyncReturn dispatch_sync(ArgList&& args);
void dispatch_posted(int64_t port, ArgList&& args);

// Takes a byte list back from App; nullopt when it is no live list of the core.
std::optional<std::vector<uint8_t>> take_byte_list(wire_uint_8_list* list);

}  // namespace native_core
