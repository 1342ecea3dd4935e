#pragma once

// The per-host TLS choices of the secure transport. Only the reset exists so
// far: the transport that fills the caches is not built yet.

namespace zun_common::tls {

// Forgets every per-host TLS choice and accept-invalid-certificate flag.
void reset_tls_cache();

}  // namespace zun_common::tls
