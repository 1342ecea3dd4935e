#pragma once

// A tiny fake of the native core for the run-time tests: allocators, a few
// call entry points that record what they got, and posting from a thread of
// its own. The symbol lookup that serves it counts lookups per name.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "generated_bridge/kestrova_wire.h"
#include "generated_bridge/wire_abi.h"
#include "native_core/core_value.h"

namespace bridge_test {

struct FakeCore {
    KwPostMessageFn post = nullptr;
    int register_calls = 0;
    int frees = 0;
    std::map<std::string, int> lookups;
    std::vector<std::string> missing;            // names the lookup refuses
    std::vector<int64_t> ports;                  // ports handed to async and stream fakes
    std::vector<std::vector<uint8_t>> byte_args; // every byte list received, in order
    std::vector<bool> null_args;                 // whether each byte list argument was null
    std::vector<std::vector<int32_t>> int_args;
    std::vector<std::vector<std::string>> text_list_args;
    std::function<WireSyncReturn()> sync_result;  // what the sync fakes return

    void reset();
    // Posts from another thread and waits until the post returned.
    bool post_from_thread(int64_t port, const native_core::CoreValue& whole);
};

FakeCore& fake();
app::bridge::SymbolLookup fake_lookup();

}  // namespace bridge_test
