#pragma once

// The per-host memory of which TLS back end worked for a server, and whether
// the server needed certificate checks switched off. Callers try back ends in
// their own order and record what worked, so later connections to the same
// host start with that choice. Nothing of it outlives the process.
//
// Two process-wide maps, each behind its own reader-writer lock and created
// empty on first use. Writers take one map's lock at a time, the type map
// first; no other lock is held meanwhile, so a reader may briefly see a new
// type beside an old flag.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zun_common::tls {

enum class TlsType : std::uint8_t {
    Plain = 0,     // no TLS; also the answer for ws:// and http:// URLs
    Platform = 1,  // the platform-native back end
    Portable = 2,  // the portable back end with its own verifier
};

// "plain", "platform", "portable".
std::string_view tls_type_name(TlsType type);

// The option that lets a host's need for switched-off certificate checks be
// remembered; only the exact value "Y" turns it on.
inline constexpr std::string_view kAllowInsecureFallbackOption = "allow-insecure-tls-fallback";

// The key a URL is remembered under: the authority after the first "://"
// (the whole text when there is none), up to the first "/", "?" or "#",
// without user information. Compared byte for byte: no case folding, and a
// default port written out makes a different key.
std::string host_key(std::string_view url);

// Plain for ws:// and http:// URLs (case-sensitive, without looking), else the
// type recorded for the URL's host, or nothing when none is.
std::optional<TlsType> get_cached_tls_type(std::string_view url);

// False unless the option above is exactly "Y", and false for ws:// and
// http:// URLs; otherwise the recorded flag, or nothing when none is. Nothing
// (never tried) and false (known not to need it) are different answers.
std::optional<bool> get_cached_tls_accept_invalid_cert(std::string_view url);

// Records the type and the flag for the URL's host, replacing earlier ones;
// does nothing for ws:// and http:// URLs.
void upsert_tls_cache(std::string_view url, TlsType type, bool accept_invalid_cert);

// Forgets every host of both maps (also the reset tests use between cases).
void reset_tls_cache();

}  // namespace zun_common::tls
