#pragma once

// The operating system's trusted root certificates. On macOS they come from the
// system keychains; on this machine the distribution's certificate bundle
// stands in for them, read below the sandbox root so tests can trust a CA of
// their own.

#include <openssl/x509.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace macos_standin::security {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The bundle that stands in for the system keychains (a fixed system path,
// re-rooted under KESTROVA_ROOT when it is set).
std::filesystem::path system_roots_path();

// Larger bundles are refused rather than read.
inline constexpr std::size_t kMaxSystemRootsBytes = 16u * 1024u * 1024u;

struct SystemRoots {
    std::vector<X509Ptr> certificates;
    // Why (part of) the store could not be read; the certificates that did
    // load are still there.
    std::vector<std::string> errors;
    // Certificates in the bundle that did not parse; they are left out.
    std::size_t skipped = 0;
};

SystemRoots load_system_roots();

}  // namespace macos_standin::security
