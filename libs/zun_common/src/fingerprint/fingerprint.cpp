#include "fingerprint/fingerprint.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <regex>

#include "config/main_config.h"
#include "machine/device_facts.h"
#include "network/link_layer.h"
#include "system_tools/tool_runner.h"
#include "text/utf8.h"

#ifndef KESTROVA_FINGERPRINT_KEY
#error "KESTROVA_FINGERPRINT_KEY must be set by the build"
#endif

namespace zun_common::fingerprint {
namespace {

using Facts = std::map<std::string, std::string, std::less<>>;

struct State {
    std::mutex lock;
    std::optional<Facts> facts;                    // DEVICE_FACTS
    std::optional<std::map<std::string, Bytes>> cache;
};

State& state() {
    static State s;
    return s;
}

std::string processor_speed_mhz() {
    if (auto hz = macos_standin::machine::sysctl_integer("hw.cpufrequency")) {
        return std::to_string(*hz / 1000000);
    }
    auto states = macos_standin::machine::ioregistry_property("AppleARMIODevice", "pmgr", "voltage-states5-sram");
    if (states && states->size() >= 8) {
        const auto* p = states->data() + states->size() - 8;
        std::uint32_t hz = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        return std::to_string(hz / 1000000);
    }
    return "0";
}

Facts build_facts() {
    Facts facts;
    facts["eol"] = "\n";
    facts["endianness"] = "LE";
    auto count = macos_standin::machine::sysctl_integer("hw.ncpu").value_or(1);
    if (count < 0) count = 0;
    facts["brand"] = count > 0 ? macos_standin::machine::sysctl_string("machdep.cpu.brand_string").value_or("") : "";
    facts["speed_max"] = count > 0 ? processor_speed_mhz() : "";
    facts["cores"] = std::to_string(count);
    auto physical = macos_standin::machine::sysctl_integer("hw.physicalcpu");
    facts["physical_cores"] =
        physical && *physical >= INT32_MIN && *physical <= INT32_MAX ? std::to_string(static_cast<std::int32_t>(*physical)) : "1";
    facts["mem_total"] = "0";
    facts["platform"] = "macos";
    facts["arch"] = "aarch64";
    facts["id"] = pad_id(config::get_id());
    auto address = primary_mac_address();
    std::erase(address, ':');
    facts["addr"] = pad_address(address);
    return facts;
}

const Facts& facts_locked(State& s) {
    if (!s.facts) {
        s.facts = build_facts();
        s.cache.emplace();
    }
    return *s.facts;
}

std::optional<std::string> utf8_output(const std::string& tool, const std::vector<std::string>& args) {
    auto result = macos_standin::system_tools::run_tool(tool, args);
    if (!result || !text::is_valid_utf8(result->standard_output)) {
        return std::nullopt;
    }
    return std::move(result->standard_output);
}

std::optional<std::string> mac_from_tools() {
    auto route = utf8_output("route", {"-n", "get", "default"});
    if (!route) return std::nullopt;
    // The interface is the last word of the first line that mentions "interface".
    std::string interface_name;
    std::string_view rest = *route;
    while (interface_name.empty() && !rest.empty()) {
        auto eol = rest.find('\n');
        auto line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find("interface") == std::string_view::npos) continue;
        auto end = line.find_last_not_of(" \t\v\f");
        if (end == std::string_view::npos) break;
        auto start = line.find_last_of(" \t\v\f", end);
        auto first = start == std::string_view::npos ? 0 : start + 1;
        interface_name = std::string(line.substr(first, end - first + 1));
        break;
    }
    if (interface_name.empty()) return std::nullopt;  // "interface not found"
    auto setup = utf8_output("networksetup", {"-getmacaddress", interface_name});
    if (!setup) return std::nullopt;
    static const std::regex pattern(
        "([0-9A-Fa-f]{2}:[0-9A-Fa-f]{2}:[0-9A-Fa-f]{2}:[0-9A-Fa-f]{2}:[0-9A-Fa-f]{2}:[0-9A-Fa-f]{2})",
        std::regex::icase);
    std::smatch match;
    if (!std::regex_search(*setup, match, pattern)) return std::nullopt;  // "wrong mac format"
    auto text = match.str(1);
    if (text.size() != 17) return std::nullopt;
    return text;
}

void aes_block(const std::array<std::uint8_t, 16>& key, std::uint8_t* block) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int out_length = 0;
    std::uint8_t out[32];
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &out_length, block, 16) != 1 || out_length != 16) {
        std::fill_n(block, 16, 0);
        return;
    }
    std::copy_n(out, 16, block);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

const std::vector<std::string>& update_check_names() {
    static const std::vector<std::string> names = {"eol",       "endianness", "brand",    "speed_max",
                                                   "cores",     "physical_cores", "mem_total", "platform",
                                                   "arch",      "id",         "addr"};
    return names;
}

std::array<std::uint8_t, 16> fingerprint_key() {
    constexpr std::string_view hex = KESTROVA_FINGERPRINT_KEY;
    static_assert(hex.size() == 32, "KESTROVA_FINGERPRINT_KEY must be 32 hexadecimal digits");
    std::array<std::uint8_t, 16> key{};
    for (std::size_t i = 0; i < 16; ++i) {
        key[i] = static_cast<std::uint8_t>(hex_digit(hex[2 * i]) * 16 + hex_digit(hex[2 * i + 1]));
    }
    return key;
}

std::string pad_id(std::string_view id) {
    // Keep at most 16 bytes, never cutting a character in two.
    std::size_t cut = std::min<std::size_t>(id.size(), 16);
    while (cut > 0 && cut < id.size() && (static_cast<unsigned char>(id[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    std::string out(id.substr(0, cut));
    std::size_t chars = static_cast<std::size_t>(
        std::count_if(out.begin(), out.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    if (chars < 16) out.append(16 - chars, ' ');
    return out;
}

std::string pad_address(std::string_view address) {
    std::string out(address);
    if (out.size() < 16) out.append(16 - out.size(), '0');
    return out;
}

std::string primary_mac_address() {
    if (auto mac = mac_from_tools(); mac && !mac->empty()) {
        return *mac;
    }
    auto address = macos_standin::network::first_nonzero_address();
    if (!address) {
        return {};
    }
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < address->size(); ++i) {
        if (i > 0) out += ':';
        out += digits[(*address)[i] >> 4];
        out += digits[(*address)[i] & 0x0F];
    }
    return out;
}

std::optional<std::string> device_fact(std::string_view name) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    const auto& facts = facts_locked(s);
    if (auto it = facts.find(name); it != facts.end()) return it->second;
    return std::nullopt;
}

Bytes compute_fingerprint(const std::vector<std::string>& names) {
    Facts facts;
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        facts = facts_locked(s);
    }
    std::string data;
    for (const auto& name : names) {
        if (auto it = facts.find(name); it != facts.end()) data += it->second;
    }
    std::size_t head_length = data.size() > 32 ? data.size() - 32 : 0;
    Bytes out(crypto_hash_sha512_BYTES);
    crypto_hash_sha512(out.data(), reinterpret_cast<const unsigned char*>(data.data()), head_length);
    std::string_view tail = std::string_view(data).substr(head_length);
    if (tail.empty()) {
        return out;
    }
    std::array<std::uint8_t, 16> block1{};
    std::array<std::uint8_t, 16> block2{};
    if (tail.size() > 16) {
        std::copy_n(tail.begin(), tail.size() - 16, block1.begin());
        std::copy_n(tail.end() - 16, 16, block2.begin());
    } else {
        std::copy(tail.begin(), tail.end(), block1.begin());
    }
    auto key = fingerprint_key();
    aes_block(key, block1.data());
    aes_block(key, block2.data());
    out.insert(out.end(), block1.begin(), block1.end());
    out.insert(out.end(), block2.begin(), block2.end());
    return out;
}

std::optional<Bytes> cached_fingerprint(const std::string& names_key) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (!s.cache) return std::nullopt;
    if (auto it = s.cache->find(names_key); it != s.cache->end()) return it->second;
    return std::nullopt;
}

void store_cached_fingerprint(const std::string& names_key, Bytes fingerprint) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (s.cache) s.cache->insert_or_assign(names_key, std::move(fingerprint));
}

namespace testing {
void reset_device_facts() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.facts.reset();
    s.cache.reset();
}
}  // namespace testing

}  // namespace zun_common::fingerprint
