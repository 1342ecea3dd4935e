#include "tls/tls_cache.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "config/options.h"

namespace zun_common::tls {

namespace {

template <typename Value>
struct HostMap {
    std::shared_mutex lock;
    std::map<std::string, Value, std::less<>> entries;
};

HostMap<TlsType>& type_cache() {
    static HostMap<TlsType> cache;
    return cache;
}

HostMap<bool>& accept_invalid_cache() {
    static HostMap<bool> cache;
    return cache;
}

// Byte-exact and case-sensitive: wss:// and https:// are not plain.
bool is_plain_url(std::string_view url) {
    return url.starts_with("ws://") || url.starts_with("http://");
}

template <typename Value>
std::optional<Value> lookup(HostMap<Value>& map, std::string_view url) {
    const std::string key = host_key(url);
    std::shared_lock guard(map.lock);
    auto found = map.entries.find(key);
    if (found == map.entries.end()) return std::nullopt;
    return found->second;
}

template <typename Value>
void store(HostMap<Value>& map, const std::string& key, Value value) {
    std::unique_lock guard(map.lock);
    map.entries.insert_or_assign(key, value);
}

template <typename Value>
void clear(HostMap<Value>& map) {
    std::unique_lock guard(map.lock);
    map.entries.clear();
}

}  // namespace

std::string_view tls_type_name(TlsType type) {
    switch (type) {
    case TlsType::Plain:
        return "plain";
    case TlsType::Platform:
        return "platform";
    case TlsType::Portable:
        return "portable";
    }
    return "unknown";
}

std::string host_key(std::string_view url) {
    std::string_view rest = url;
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        rest.remove_prefix(scheme_end + 3);
    }
    // The authority ends before any path, query or fragment; only there can
    // user information sit, so an "@" further on never moves the key to
    // another host.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    return std::string(authority);
}

std::optional<TlsType> get_cached_tls_type(std::string_view url) {
    if (is_plain_url(url)) return TlsType::Plain;
    return lookup(type_cache(), url);
}

std::optional<bool> get_cached_tls_accept_invalid_cert(std::string_view url) {
    if (config::get_option(kAllowInsecureFallbackOption) != "Y") return false;
    if (is_plain_url(url)) return false;
    return lookup(accept_invalid_cache(), url);
}

void upsert_tls_cache(std::string_view url, TlsType type, bool accept_invalid_cert) {
    if (is_plain_url(url)) return;
    const std::string key = host_key(url);
    // One map at a time, the type map first.
    store(type_cache(), key, type);
    store(accept_invalid_cache(), key, accept_invalid_cert);
}

void reset_tls_cache() {
    clear(type_cache());
    clear(accept_invalid_cache());
}

}  // namespace zun_common::tls
