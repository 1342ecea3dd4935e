#include "test_support.h"

#include "common/api_server.h"
#include "common/http_post.h"
#include "config/app_paths.h"
#include "config/options.h"
#include "config/runtime.h"
#include "config/settings.h"
#include "security/platform_tls.h"
#include "tls/tls_cache.h"
#include "zuns_http/http_client.h"

namespace http_test {

void HttpSandbox::SetUpTestSuite() {
    authority_ = new testkit::tls::TestAuthority();
    testkit::tls::CertificateRequest request;
    request.common_name = "api.test";
    request.ip_addresses = {"127.0.0.1"};
    leaf_ = new testkit::tls::Credential(authority_->issue(request));
}

void HttpSandbox::TearDownTestSuite() {
    delete leaf_;
    delete authority_;
}

void HttpSandbox::SetUp() {
    zun_common::config::testing::reset_store();
    zun_common::config::testing::reset_settings();
    zun_common::config::set_app_name("Kestrova");
    zun_common::tls::reset_tls_cache();
    kestrova::common::reset_http_log_limiters();
    kestrova::common::reset_api_log_limiters();
    testkit::tls::write_system_roots(root(), testkit::tls::TestAuthority("Other CA").certificate_pem());
    runtime_ = std::move(*kestrova::common::Runtime::build());
}

void HttpSandbox::TearDown() {
    runtime_.reset();
    zun_common::tls::reset_tls_cache();
    macos_standin::security::testing::reset();
    kestrova::zuns_http::http_client::set_connect_to({});
    kestrova::common::set_http_log_clock(nullptr);
    zun_common::config::testing::reset_store();
    zun_common::config::testing::reset_settings();
}

void HttpSandbox::trust_test_ca() { testkit::tls::write_system_roots(root(), authority_->certificate_pem()); }

void HttpSandbox::allow_insecure_fallback() { zun_common::config::set_option("allow-insecure-tls-fallback", "Y"); }

std::unique_ptr<kestrova::testkit::HttpFixture> HttpSandbox::https_fixture() {
    return std::make_unique<kestrova::testkit::HttpFixture>(
        kestrova::testkit::HttpFixture::TlsIdentity{leaf_->certificate_pem, leaf_->private_key_pem});
}

}  // namespace http_test
