#pragma once

#include <string>

#include "../config/config_sandbox.h"
#include "../tcp/support.h"
#include "fixtures/http_fixture.h"
#include "security/platform_tls.h"
#include "tls/test_certificates.h"
#include "tls/tls_cache.h"
#include "websocket/websocket.h"

namespace ws_test {

using Fixture = kestrova::testkit::HttpFixture;

inline testkit::tls::CertificateRequest loopback_request() {
    testkit::tls::CertificateRequest request;
    request.common_name = "ws.test";
    request.dns_names = {"localhost"};
    request.ip_addresses = {"127.0.0.1"};
    return request;
}

inline Fixture::TlsIdentity identity(const testkit::tls::Credential& credential) {
    return {credential.certificate_pem, credential.private_key_pem};
}

inline std::string ws_url(const Fixture& fixture, const std::string& path = "/ws/id") {
    return "ws://127.0.0.1:" + std::to_string(fixture.port()) + path;
}

inline std::string wss_url(const Fixture& fixture, const std::string& path = "/ws/id") {
    return "wss://127.0.0.1:" + std::to_string(fixture.port()) + path;
}

// A sandbox whose system store trusts some other CA unless told otherwise,
// with an empty TLS choice cache.
class WsSandbox : public config_test::ConfigSandbox {
protected:
    WsSandbox() {
        zun_common::tls::reset_tls_cache();
        testkit::tls::write_system_roots(root(), testkit::tls::TestAuthority("Other CA").certificate_pem());
    }
    ~WsSandbox() override {
        zun_common::tls::reset_tls_cache();
        macos_standin::security::testing::reset();
    }
};

}  // namespace ws_test
