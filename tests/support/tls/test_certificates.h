#pragma once

// Certificates made by a test, never committed: a test CA, leaves it signs,
// and self-signed ones. Keys are P-256, made afresh each time.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testkit::tls {

struct CertificateRequest {
    std::string common_name;
    std::vector<std::string> dns_names;
    std::vector<std::string> ip_addresses;
    // Validity relative to now; an expired certificate has both in the past.
    std::chrono::hours not_before = std::chrono::hours(-24);
    std::chrono::hours not_after = std::chrono::hours(24 * 30);
};

// A certificate and its private key, both PEM.
struct Credential {
    std::string certificate_pem;
    std::string private_key_pem;
};

// A CA that can issue leaves.
class TestAuthority {
public:
    explicit TestAuthority(std::string common_name = "Kestrova Test CA");
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::string& certificate_pem() const { return self_.certificate_pem; }
    Credential issue(const CertificateRequest& request) const;

private:
    Credential self_;
};

// A certificate signed by its own key (no CA behind it).
Credential self_signed(const CertificateRequest& request);

// Writes PEM text as the system's trusted-root bundle below the sandbox root
// `root` (what the system store reads there); an empty text leaves an empty file.
void write_system_roots(const std::filesystem::path& root, const std::string& pem);

}  // namespace testkit::tls
