#include <gtest/gtest.h>

#include "common/update_url.h"
#include "config/options.h"
#include "tls/tls_cache.h"
#include "update_sandbox.h"
#include "updater/metadata.h"
#include "zuns_http/strict_client.h"

namespace {

namespace hc = kestrova::zuns_http::http_client;
namespace updater = kestrova::updater;
using kestrova::testkit::FeedRelease;
using kestrova::testkit::HttpFixture;
using kestrova::testkit::UpdateFeed;
using zun_common::tls::TlsType;

class StrictDownload : public updater_test::UpdateSandbox {
protected:
    std::string sidecar_url(std::string file = "kestrova-update.json") {
        return UpdateFeed::release_prefix("v1.5.2") + file;
    }
    int heads() {
        int n = 0;
        for (const auto& r : feed().server().requests()) n += r.method == "HEAD";
        return n;
    }
};

TEST_F(StrictDownload, TheStrictClientChecksCertificatesWhateverTheCacheSays) {
    const std::string url = sidecar_url();
    auto plain = hc::create_http_client_for_url("http://" + url.substr(8));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "Strict HTTP client requires HTTPS: http://" + url.substr(8));
    EXPECT_TRUE(feed().server().requests().empty());
    EXPECT_FALSE(hc::create_http_client_for_url("not a url"));

    // Known back end, known not to need switched-off checks: no probe.
    zun_common::config::set_option("allow-insecure-tls-fallback", "Y");
    zun_common::tls::upsert_tls_cache(url, TlsType::Platform, false);
    auto cached = hc::create_http_client_for_url(url);
    ASSERT_TRUE(cached);
    EXPECT_EQ(hc::facts(cached->settings()).tls, TlsType::Platform);
    EXPECT_EQ(heads(), 0);

    // A host once reached without checks is probed again, with checks on.
    zun_common::tls::upsert_tls_cache(url, TlsType::Platform, true);
    auto probed = hc::create_http_client_for_url(url);
    ASSERT_TRUE(probed);
    EXPECT_EQ(hc::facts(probed->settings()).tls, TlsType::Portable);
    EXPECT_FALSE(hc::facts(probed->settings()).accept_invalid);
    EXPECT_EQ(heads(), 1);
}

TEST_F(StrictDownload, SidecarsAreCappedAtOneMebibyte) {
    struct Case {
        const char* name;
        HttpFixture::Response answer;
        std::string message;  // empty: the body comes back
    };
    const std::string cap = "Update metadata sidecar exceeds maximum allowed size of 1048576 bytes";
    const std::vector<Case> cases{
        {"exactly the cap", {200, std::string(1048576, 'm')}, ""},
        {"one byte more", {200, std::string(1048577, 'm')}, cap},
        {"far more", {200, std::string(3 << 20, 'm')}, cap},
        {"not found", {404, "gone"}, "Failed to download update metadata sidecar: 404 Not Found"},
        {"large error page", {503, std::string(2 << 20, 'e')},
         "Failed to download update metadata sidecar: 503 Service Unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        feed().server().script(UpdateFeed::download_path("v1.5.2", "kestrova-update.json"), {c.answer});
        auto body = updater::download_metadata_sidecar(sidecar_url());
        if (c.message.empty()) {
            ASSERT_TRUE(body) << body.error().message;
            EXPECT_EQ(*body, c.answer.body);
        } else {
            ASSERT_FALSE(body);
            EXPECT_EQ(body.error().message, c.message);
        }
    }
}

TEST_F(StrictDownload, RedirectsStayOnHttps) {
    HttpFixture::Response to_http{302, ""};
    to_http.headers = {{"Location", "http://127.0.0.1:1/x"}};
    feed().server().script(UpdateFeed::download_path("v1.5.2", "kestrova-update.json"), {to_http});
    auto body = updater::download_metadata_sidecar(sidecar_url());
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().message.find("error"), std::string::npos) << body.error().message;
}

TEST_F(StrictDownload, TheSignedArtifactOfARelease) {
    const kestrova::common::ArtifactSelector selector{"macos", "aarch64", "dmg"};
    FeedRelease release;
    feed().publish(release, signer());
    auto artifact = updater::fetch_signed_artifact(UpdateFeed::release_tag_url("v1.5.2"), selector);
    ASSERT_TRUE(artifact) << artifact.error().with_cause();
    EXPECT_EQ(artifact->version, "1.5.2");
    EXPECT_EQ(artifact->url, UpdateFeed::release_prefix("v1.5.2") + release.file_name);
    EXPECT_EQ(artifact->sha256, UpdateFeed::sha256_hex(release.artifact));
    EXPECT_EQ(artifact->size, release.artifact.size());

    release.tamper_metadata = true;
    feed().publish(release, signer());
    auto tampered = updater::fetch_signed_artifact(UpdateFeed::release_tag_url("v1.5.2"), selector);
    ASSERT_FALSE(tampered);
    EXPECT_EQ(tampered.error().message, "invalid update metadata signature");
    EXPECT_EQ(feed().requests_ending(release.file_name), 0);

    // Without the metadata its signature is never asked for.
    feed().server().script(UpdateFeed::download_path("v1.5.2", "kestrova-update.json"), {{404, ""}});
    const int signatures = feed().requests_ending(".sig");
    auto missing = updater::fetch_signed_artifact(UpdateFeed::release_tag_url("v1.5.2"), selector);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Failed to download update metadata sidecar: 404 Not Found");
    EXPECT_EQ(feed().requests_ending(".sig"), signatures);

    const std::size_t before = feed().server().requests().size();
    auto bad = updater::fetch_signed_artifact(UpdateFeed::release_tag_url("v1.5"), selector);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Release id is not a stable display version: v1.5");
    EXPECT_EQ(feed().server().requests().size(), before);
}

}  // namespace
