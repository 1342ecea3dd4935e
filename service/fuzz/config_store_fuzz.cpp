// Stores random option maps in the second or the local record and checks the
// store's promise: a record whose keys and values are all UTF-8 is written and
// reads back equal; any other is refused as "Failed to serialize
// configuration data into TOML" and the file keeps the bytes it had.
//
// Input: one byte choosing the record, then entries of a length byte and a
// key, a length byte and a value, as far as the bytes go.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "config/record_toml.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
namespace cfg = zun_common::config;
using Options = std::map<std::string, std::string>;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void remove_folder();

// One folder for the whole run, removed when the process ends (the path
// outlives the static destructors that run before the removal).
const fs::path& folder() {
    static const fs::path* path = [] {
        std::string pattern = (fs::temp_directory_path() / "kestrova-store-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
        auto* made = new fs::path(pattern);
        std::atexit(remove_folder);
        return made;
    }();
    return *path;
}

void remove_folder() {
    std::error_code ec;
    fs::remove_all(folder(), ec);
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Options options_of(std::string_view input) {
    Options options;
    auto piece = [&input]() {
        if (input.empty()) return std::string();
        const std::size_t size = std::min<std::size_t>(static_cast<unsigned char>(input.front()), input.size() - 1);
        std::string text(input.substr(1, size));
        input.remove_prefix(1 + size);
        return text;
    };
    while (!input.empty()) {
        std::string key = piece();
        options.insert_or_assign(std::move(key), piece());
    }
    return options;
}

template <typename Record, typename Load>
void check(const fs::path& path, Options options, Load load) {
    bool all_utf8 = true;
    for (const auto& [key, value] : options) {
        all_utf8 = all_utf8 && zun_common::text::is_valid_utf8(key) && zun_common::text::is_valid_utf8(value);
    }
    const std::string before = bytes_of(path);
    Record record;
    record.options = options;
    auto stored = cfg::store_path(path, record);
    if (!all_utf8) {
        if (stored) fail("a record that is not UTF-8 was stored");
        if (stored.error().text() != "Failed to serialize configuration data into TOML") fail("wrong failure text");
        if (bytes_of(path) != before) fail("a refused store changed the file");
        return;
    }
    if (!stored) fail("a UTF-8 record was not stored");
    cfg::testing::forget_kept_records();
    auto loaded = load(path);
    if (!loaded) fail("a stored record does not read back");
    if (loaded->options != options) fail("the options read back differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        check<cfg::Config2>(folder() / "Kestrova2.toml", options_of(input), cfg::load_config2_path);
    } else {
        check<cfg::LocalConfig>(folder() / "Kestrova_local.toml", options_of(input), cfg::load_local_config_path);
    }
    return 0;
}
