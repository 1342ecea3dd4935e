#include "native_core/dispatch.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "native_core/call_table.h"
#include "native_core/core_counters.h"
#include "native_core/core_value.h"
#include "native_core/native_core.h"
#include "text/utf8.h"

#include <nlohmann/json.hpp>

#include "common/log_redaction.h"

namespace native_core {

Counters& counters() {
    static Counters c;
    return c;
}

namespace {

// Lists the core handed out and not yet taken back. Anything else passed as
// a list is refused instead of being read.
std::mutex g_lists_mutex;
std::unordered_set<const void*>& live_lists() {
    static std::unordered_set<const void*> set;
    return set;
}

void track(const void* p) {
    std::lock_guard lock(g_lists_mutex);
    live_lists().insert(p);
    counters().lists_allocated.fetch_add(1);
}

bool untrack(const void* p) {
    std::lock_guard lock(g_lists_mutex);
    return live_lists().erase(p) == 1;
}

constexpr int32_t kMaxListLength = 256 * 1024 * 1024;

// A list of `len` zeroed elements (and one more, so that an empty list has
// storage too), tracked until the core takes it back; nullptr for a length
// whose elements would pass kMaxListLength bytes.
template <typename List, typename Element>
List* new_tracked_list(int32_t len) {
    if (len < 0 || len > kMaxListLength / static_cast<int32_t>(sizeof(Element))) {
        return nullptr;
    }
    auto* list = new List{new Element[static_cast<size_t>(len) + 1](), len};
    track(list);
    return list;
}

std::string session_text(const std::vector<uint8_t>& b) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

// True when a name calls its value a secret: an argument ("osPassword",
// "connToken", "pin", "code"), an option key ("access_token", "os-password",
// "wayland-restore-token") or a call ("session_input_os_password"). Whole
// words count ("enable-hwcodec" holds no code), split at "-", "_", "." and
// before capitals.
bool is_secret(std::string_view name) {
    // An HTTP request's body and headers carry passwords and bearer tokens
    // in forms no member rule can know: never logged.
    if (name == "body" || name == "header") return true;
    // What is typed may be a password: a key event's text is never logged.
    if (name == "character") return true;
    // The two-factor secret and the bot token are kept under these options.
    if (name == "2fa" || name == "bot") return true;
    std::string word;
    auto secret_word = [&word] { return word == "password" || word == "pin" || word == "token" || word == "code"; };
    for (size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : '_';
        const bool upper = c >= 'A' && c <= 'Z';
        if (c == '-' || c == '_' || c == '.' || c == ' ' || upper) {
            if (secret_word()) return true;
            word.clear();
        }
        if (c != '-' && c != '_' && c != '.' && c != ' ') word += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return false;
}

}  // namespace

std::optional<std::vector<uint8_t>> take_byte_list(wire_uint_8_list* list) {
    if (list == nullptr || !untrack(list)) {
        if (list != nullptr) {
            counters().foreign_pointers.fetch_add(1);
        }
        return std::nullopt;
    }
    std::vector<uint8_t> out(list->ptr, list->ptr + list->len);
    delete[] list->ptr;
    delete list;
    return out;
}

void ArgList::fail(const std::string& why) {
    if (error_.empty()) {
        error_ = why;
    }
}

void ArgList::text(const char* name, wire_uint_8_list* list) {
    auto bytes = take_byte_list(list);
    if (!bytes) {
        fail(std::string("argument '") + name + "' is not a byte list of the core");
        args_.push_back({name, "text", std::monostate{}});
        return;
    }
    std::string s(bytes->begin(), bytes->end());
    if (!zun_common::text::is_valid_utf8(s)) {
        fail(std::string("argument '") + name + "' is not valid UTF-8");
    }
    args_.push_back({name, "text", std::move(s)});
}

void ArgList::optional_text(const char* name, wire_uint_8_list* list) {
    if (list == nullptr) {
        args_.push_back({name, "optional text", std::monostate{}});
        return;
    }
    text(name, list);
    args_.back().type = "optional text";
}

void ArgList::session_id(const char* name, wire_uint_8_list* list) {
    auto bytes = take_byte_list(list);
    if (!bytes || bytes->size() != 16) {
        fail(std::string("argument '") + name + "' is not a session id of 16 bytes");
        args_.push_back({name, "session id", std::string()});
        return;
    }
    args_.push_back({name, "session id", session_text(*bytes)});
}

void ArgList::bytes(const char* name, wire_uint_8_list* list) {
    auto b = take_byte_list(list);
    if (!b) {
        fail(std::string("argument '") + name + "' is not a byte list of the core");
        args_.push_back({name, "bytes", std::vector<uint8_t>{}});
        return;
    }
    args_.push_back({name, "bytes", std::move(*b)});
}

void ArgList::boolean(const char* name, bool value) { args_.push_back({name, "bool", value}); }
void ArgList::int32(const char* name, int32_t value) { args_.push_back({name, "int32", static_cast<int64_t>(value)}); }
void ArgList::uint32(const char* name, uint32_t value) { args_.push_back({name, "uint32", static_cast<uint64_t>(value)}); }
void ArgList::uint64(const char* name, uint64_t value) { args_.push_back({name, "uint64", value}); }
void ArgList::usize(const char* name, uintptr_t value) { args_.push_back({name, "usize", static_cast<uint64_t>(value)}); }

void ArgList::int32_list(const char* name, wire_int_32_list* list) {
    if (list == nullptr || !untrack(list)) {
        counters().foreign_pointers.fetch_add(list != nullptr ? 1 : 0);
        fail(std::string("argument '") + name + "' is not an int32 list of the core");
        args_.push_back({name, "int32 list", std::vector<int32_t>{}});
        return;
    }
    std::vector<int32_t> values(list->ptr, list->ptr + list->len);
    delete[] list->ptr;
    delete list;
    args_.push_back({name, "int32 list", std::move(values)});
}

void ArgList::text_list(const char* name, wire_StringList* list) {
    if (list == nullptr || !untrack(list)) {
        counters().foreign_pointers.fetch_add(list != nullptr ? 1 : 0);
        fail(std::string("argument '") + name + "' is not a text list of the core");
        args_.push_back({name, "text list", std::vector<std::string>{}});
        return;
    }
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list->len; ++i) {
        auto b = take_byte_list(list->ptr[i]);
        if (!b) {
            fail(std::string("item ") + std::to_string(i) + " of argument '" + name + "' is not a byte list of the core");
            continue;
        }
        std::string s(b->begin(), b->end());
        if (!zun_common::text::is_valid_utf8(s)) {
            fail(std::string("item ") + std::to_string(i) + " of argument '" + name + "' is not valid UTF-8");
        }
        texts.push_back(std::move(s));
    }
    delete[] list->ptr;
    delete list;
    args_.push_back({name, "text list", std::move(texts)});
}

std::string ArgList::str(size_t i) const {
    if (i < args_.size()) {
        if (auto* s = std::get_if<std::string>(&args_[i].value)) {
            return *s;
        }
    }
    return {};
}

std::optional<std::string> ArgList::opt_str(size_t i) const {
    if (i < args_.size()) {
        if (auto* s = std::get_if<std::string>(&args_[i].value)) {
            return *s;
        }
    }
    return std::nullopt;
}

bool ArgList::flag(size_t i) const {
    if (i < args_.size()) {
        if (auto* b = std::get_if<bool>(&args_[i].value)) {
            return *b;
        }
    }
    return false;
}

int64_t ArgList::integer(size_t i) const {
    if (i < args_.size()) {
        if (auto* v = std::get_if<int64_t>(&args_[i].value)) {
            return *v;
        }
        if (auto* u = std::get_if<uint64_t>(&args_[i].value)) {
            return static_cast<int64_t>(*u);
        }
    }
    return 0;
}

std::vector<int32_t> ArgList::ints(size_t i) const {
    if (i < args_.size()) {
        if (auto* v = std::get_if<std::vector<int32_t>>(&args_[i].value)) {
            return *v;
        }
    }
    return {};
}

std::vector<std::string> ArgList::strs(size_t i) const {
    if (i < args_.size()) {
        if (auto* v = std::get_if<std::vector<std::string>>(&args_[i].value)) {
            return *v;
        }
    }
    return {};
}

std::string ArgList::describe() const {
    using json = nlohmann::ordered_json;
    json out = json::object();
    // The value of an option whose key names a secret, or of a call that
    // hands over a secret, is one too.
    bool secret_value = is_secret(core_calls()[call_].name);
    for (const auto& a : args_) {
        if ((a.name == "key" || a.name == "k" || a.name == "name") && std::holds_alternative<std::string>(a.value) &&
            is_secret(std::get<std::string>(a.value))) {
            secret_value = true;
        }
    }
    for (const auto& a : args_) {
        json& slot = out[a.name];
        const bool value_slot = a.name == "value" || a.name == "v";
        if ((is_secret(a.name) || (value_slot && secret_value)) && std::holds_alternative<std::string>(a.value)) {
            const auto& text = std::get<std::string>(a.value);
            slot = text.empty() ? std::string() : std::string(app::common::kRedactedValue);
            continue;
        }
        std::visit(
            [&slot](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::monostate>) {
                    slot = nullptr;
                } else if constexpr (std::is_same_v<V, std::string>) {
                    // Links and JSON texts (window arguments, records) may hold secrets of their own.
                    slot = app::common::redactForLog(v);
                } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
                    slot = json::array();
                    for (const auto& t : v) slot.push_back(app::common::redactForLog(t));
                } else if constexpr (std::is_same_v<V, std::vector<uint8_t>>) {
                    slot = std::to_string(v.size()) + " bytes";
                } else {
                    slot = v;
                }
            },
            a.value);
    }
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

WireSyncReturn dispatch_sync(ArgList&& args) {
    counters().sync_results.fetch_add(1);
    return NativeCore::instance().call_sync(std::move(args));
}

void dispatch_posted(int64_t port, ArgList&& args) {
    NativeCore::instance().call_posted(port, std::move(args));
}

}  // namespace native_core

// ----------------------------------------------------------------- auxiliary entry points

#define KESTROVA_CORE_API __attribute__((visibility("default"), used))

extern "C" {

KESTROVA_CORE_API void register_post_message(KwPostMessageFn post) {
    native_core::NativeCore::instance().set_post_function(post);
}

KESTROVA_CORE_API wire_uint_8_list* new_uint_8_list_0(int32_t len) {
    return native_core::new_tracked_list<wire_uint_8_list, uint8_t>(len);
}

KESTROVA_CORE_API wire_int_32_list* new_int_32_list_0(int32_t len) {
    return native_core::new_tracked_list<wire_int_32_list, int32_t>(len);
}

KESTROVA_CORE_API wire_StringList* new_StringList_0(int32_t len) {
    return native_core::new_tracked_list<wire_StringList, wire_uint_8_list*>(len);
}

KESTROVA_CORE_API void free_WireSyncReturn(WireSyncReturn result) {
    native_core::counters().sync_results_freed.fetch_add(1);
    native_core::free_message(result);
}

KESTROVA_CORE_API const uint8_t* session_get_rgba(const char* session_id, int32_t display) {
    if (session_id == nullptr) {
        return nullptr;
    }
    return native_core::NativeCore::instance().frame_pointer(session_id, display);
}

}  // extern "C"
