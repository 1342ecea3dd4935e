/*
 * Gives a test a local update feed, with the sandbox's system roots and the HTTP client's
 * connection map pointed at it, and undoes the process-wide settings afterwards.
 */
#include "update_sandbox.h"

#include "config/app_paths.h"
#include "config/runtime.h"
#include "config/settings.h"
#include "security/platform_tls.h"
#include "tls/test_certificates.h"
#include "tls/tls_cache.h"
#include "zuns_http/http_client.h"

namespace updater_test {

void UpdateSandbox::SetUp() {
    signer_ = kestrova::testkit::UpdateSigner::build_tree_key();
    // GTEST_SKIP returns here and the test body is left out, but TearDown still runs; it copes
    // with the null feed_, since reset() on an empty pointer does nothing.
    if (!signer_) GTEST_SKIP() << "this build carries a release signer's key";
    zun_common::config::testing::reset_store();
    zun_common::config::testing::reset_settings();
    zun_common::config::set_app_name("Kestrova");
    zun_common::tls::reset_tls_cache();
    feed_ = std::make_unique<kestrova::testkit::UpdateFeed>();
    testkit::tls::write_system_roots(root(), feed_->ca_pem());
    kestrova::zuns_http::http_client::set_connect_to(feed_->connect_to());
}

void UpdateSandbox::TearDown() {
    kestrova::zuns_http::http_client::set_connect_to({});
    zun_common::tls::reset_tls_cache();
    macos_standin::security::testing::reset();
    feed_.reset();
    zun_common::config::testing::reset_store();
    zun_common::config::testing::reset_settings();
}

}  // namespace updater_test
