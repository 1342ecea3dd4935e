#include "fake_core.h"

#include <algorithm>
#include <thread>

namespace bridge_test {

FakeCore& fake() {
    static FakeCore f;
    return f;
}

void FakeCore::reset() {
    *this = FakeCore{};
}

bool FakeCore::post_from_thread(int64_t port, const native_core::CoreValue& whole) {
    bool accepted = false;
    std::thread t([&] {
        KwMessage* m = native_core::to_message(whole);
        accepted = post(port, m);
        if (!accepted) {
            native_core::release_externals(m);
        }
        native_core::free_message(m);
    });
    t.join();
    return accepted;
}

namespace {

void take(wire_uint_8_list* l) {
    fake().null_args.push_back(l == nullptr);
    if (l == nullptr) {
        fake().byte_args.emplace_back();
        return;
    }
    fake().byte_args.emplace_back(l->ptr, l->ptr + l->len);
    delete[] l->ptr;
    delete l;
}

void register_post_message(KwPostMessageFn p) {
    fake().post = p;
    ++fake().register_calls;
}
wire_uint_8_list* new_uint_8_list(int32_t n) { return new wire_uint_8_list{new uint8_t[static_cast<size_t>(n) + 1](), n}; }
wire_int_32_list* new_int_32_list(int32_t n) { return new wire_int_32_list{new int32_t[static_cast<size_t>(n) + 1](), n}; }
wire_StringList* new_string_list(int32_t n) { return new wire_StringList{new wire_uint_8_list*[static_cast<size_t>(n) + 1](), n}; }
void free_sync_return(WireSyncReturn r) {
    ++fake().frees;
    native_core::free_message(r);
}

WireSyncReturn sync_text(wire_uint_8_list* key) {
    take(key);
    return fake().sync_result ? fake().sync_result() : nullptr;
}
WireSyncReturn sync_existed(wire_uint_8_list* id, wire_uint_8_list* sid, wire_int_32_list* displays, bool) {
    take(id);
    take(sid);
    fake().int_args.emplace_back(displays->ptr, displays->ptr + displays->len);
    delete[] displays->ptr;
    delete displays;
    return fake().sync_result ? fake().sync_result() : nullptr;
}
void async0(int64_t port) { fake().ports.push_back(port); }
void async_text(int64_t port, wire_uint_8_list* a) {
    take(a);
    fake().ports.push_back(port);
}
void async_text2(int64_t port, wire_uint_8_list* a, wire_uint_8_list* b) {
    take(a);
    take(b);
    fake().ports.push_back(port);
}
void async_http(int64_t port, wire_uint_8_list* url, wire_uint_8_list* method, wire_uint_8_list* body, wire_uint_8_list* header) {
    take(url);
    take(method);
    take(body);
    take(header);
    fake().ports.push_back(port);
}
void async_text_list(int64_t port, wire_StringList* list) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list->len; ++i) {
        texts.emplace_back(reinterpret_cast<char*>(list->ptr[i]->ptr), static_cast<size_t>(list->ptr[i]->len));
        delete[] list->ptr[i]->ptr;
        delete list->ptr[i];
    }
    delete[] list->ptr;
    delete list;
    fake().text_list_args.push_back(std::move(texts));
    fake().ports.push_back(port);
}

const std::map<std::string, void*>& symbols() {
    static const std::map<std::string, void*> s = {
        {"register_post_message", reinterpret_cast<void*>(&register_post_message)},
        {"new_uint_8_list_0", reinterpret_cast<void*>(&new_uint_8_list)},
        {"new_int_32_list_0", reinterpret_cast<void*>(&new_int_32_list)},
        {"new_StringList_0", reinterpret_cast<void*>(&new_string_list)},
        {"free_WireSyncReturn", reinterpret_cast<void*>(&free_sync_return)},
        {"wire_main_get_local_option", reinterpret_cast<void*>(&sync_text)},
        {"wire_session_add_existed_sync", reinterpret_cast<void*>(&sync_existed)},
        {"wire_main_get_option", reinterpret_cast<void*>(&async_text)},
        {"wire_main_get_options", reinterpret_cast<void*>(&async0)},
        {"wire_main_get_mouse_time", reinterpret_cast<void*>(&async0)},
        {"wire_main_get_socks", reinterpret_cast<void*>(&async0)},
        {"wire_session_get_remember", reinterpret_cast<void*>(&async_text)},
        {"wire_session_get_cursor_shape", reinterpret_cast<void*>(&async_text2)},
        {"wire_session_start", reinterpret_cast<void*>(&async_text2)},
        {"wire_start_global_event_stream", reinterpret_cast<void*>(&async_text)},
        {"wire_main_http_request", reinterpret_cast<void*>(&async_http)},
        {"wire_main_store_fav", reinterpret_cast<void*>(&async_text_list)},
    };
    return s;
}

}  // namespace

app::bridge::SymbolLookup fake_lookup() {
    return [](const char* name) -> std::expected<void*, std::string> {
        ++fake().lookups[name];
        const auto& m = fake().missing;
        auto it = symbols().find(name);
        if (it == symbols().end() || std::find(m.begin(), m.end(), name) != m.end()) {
            return std::unexpected(std::string("Failed to lookup symbol '") + name + "': undefined symbol: " + name);
        }
        return it->second;
    };
}

}  // namespace bridge_test
