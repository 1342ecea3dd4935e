#include "security/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

#include "paths/paths.h"

namespace macos_standin::security {

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

X509Ptr parse_pem_block(std::string_view block) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())),
                                                  &BIO_free);
    if (!bio) return nullptr;
    X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    return certificate;
}

// Parsing a certificate is slow next to using it, and every client
// configuration reads the store: the last bundle read is kept, known by its
// path, size and modification time.
struct ParsedBundle {
    std::filesystem::path path;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    std::vector<X509Ptr> certificates;
    std::size_t skipped = 0;
};

struct BundleCache {
    std::mutex lock;
    std::optional<ParsedBundle> last;
};

BundleCache& bundle_cache() {
    static BundleCache cache;
    return cache;
}

std::vector<X509Ptr> shared_copies(const std::vector<X509Ptr>& certificates) {
    std::vector<X509Ptr> out;
    out.reserve(certificates.size());
    for (const auto& certificate : certificates) {
        X509_up_ref(certificate.get());
        out.emplace_back(certificate.get());
    }
    return out;
}

}  // namespace

std::filesystem::path system_roots_path() {
    return zun_common::paths::system_path("/etc/ssl/certs/ca-certificates.crt");
}

SystemRoots load_system_roots() {
    SystemRoots roots;
    const std::filesystem::path path = system_roots_path();
    std::error_code size_error;
    const auto size = std::filesystem::file_size(path, size_error);
    if (size_error) {
        roots.errors.push_back(path.string() + ": " + size_error.message());
        return roots;
    }
    if (size > kMaxSystemRootsBytes) {
        roots.errors.push_back(path.string() + ": larger than " + std::to_string(kMaxSystemRootsBytes) + " bytes");
        return roots;
    }
    std::error_code time_error;
    const auto modified = std::filesystem::last_write_time(path, time_error);
    {
        std::lock_guard guard(bundle_cache().lock);
        const auto& last = bundle_cache().last;
        if (!time_error && last && last->path == path && last->size == size && last->modified == modified) {
            roots.certificates = shared_copies(last->certificates);
            roots.skipped = last->skipped;
            return roots;
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        roots.errors.push_back(path.string() + ": " + std::strerror(errno));
        return roots;
    }
    // Block by block, so one damaged certificate costs only itself.
    std::string_view rest = text;
    for (auto begin = rest.find(kBegin); begin != std::string_view::npos; begin = rest.find(kBegin)) {
        const auto end = rest.find(kEnd, begin);
        if (end == std::string_view::npos) {
            ++roots.skipped;
            break;
        }
        const std::string_view block = rest.substr(begin, end + kEnd.size() - begin);
        if (auto certificate = parse_pem_block(block)) {
            roots.certificates.push_back(std::move(certificate));
        } else {
            ++roots.skipped;
        }
        rest.remove_prefix(end + kEnd.size());
    }
    if (!time_error) {
        std::lock_guard guard(bundle_cache().lock);
        bundle_cache().last = ParsedBundle{path, size, modified, shared_copies(roots.certificates), roots.skipped};
    }
    return roots;
}

}  // namespace macos_standin::security
