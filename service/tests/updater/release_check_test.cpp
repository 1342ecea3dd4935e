#include "common/release_check.h"

#include <gtest/gtest.h>

#include "machine/device_facts.h"
#include "tls/tls_cache.h"
#include "update_sandbox.h"

namespace {

namespace common = kestrova::common;
using kestrova::testkit::HttpFixture;
using kestrova::testkit::UpdateFeed;
using zun_common::tls::TlsType;

class ReleaseCheck : public updater_test::UpdateSandbox {
protected:
    void SetUp() override {
        UpdateSandbox::SetUp();
        if (IsSkipped()) return;
        common::register_global_event_stream("main", [this](const std::string& text) {
            events_.push_back(text);
            return true;
        });
    }
    void TearDown() override {
        common::register_global_event_stream("main", {});
        macos_standin::machine::testing::reset_device_facts();
        UpdateSandbox::TearDown();
    }
    std::vector<std::string> events_;
};

TEST_F(ReleaseCheck, TheReplyDecidesTheCell) {
    const std::string newer = UpdateFeed::release_tag_url("v1.5.2");
    HttpFixture::Response close_at_once;
    close_at_once.close = true;
    struct Case {
        const char* name;
        HttpFixture::Response answer;
        std::string error;  // empty: success
        std::string cell;
    };
    const std::vector<Case> cases{
        {"newer, with an extra member", {200, R"({"url":")" + newer + R"(","notes":[1,{"a":null}]})"}, "", newer},
        {"the same version", {200, R"({"url":")" + UpdateFeed::release_tag_url("1.5.1") + "\"}"}, "", ""},
        {"an older one", {200, R"( {"url":")" + UpdateFeed::release_tag_url("v1.4.9") + "\"} \n"}, "", ""},
        {"an empty object", {200, "{}"}, "relative URL without a base", ""},
        {"no content", {204, ""}, "EOF while parsing a value", ""},
        {"unavailable", {503, "busy"}, "Software update check failed with HTTP status: 503 Service Unavailable", ""},
        {"an unknown status", {599, "?"}, "Software update check failed with HTTP status: 599 <unknown status code>", ""},
        {"text after the object", {200, R"({"url":")" + newer + "\"} x"}, "trailing characters", ""},
        {"url twice", {200, R"({"url":")" + newer + R"(","url":")" + newer + "\"}"}, "duplicate field `url`", ""},
        {"a release id that is no version", {200, R"({"url":")" + UpdateFeed::release_tag_url("latest") + "\"}"},
         "Release id is not a stable display version: latest", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zun_common::tls::reset_tls_cache();
        events_.clear();
        feed().answer_latest(c.answer);
        auto result = common::check_software_update_blocking();
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error().message;
        } else {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
        }
        EXPECT_EQ(common::latest_release_url(), c.cell);
        EXPECT_EQ(events_.size(), c.cell.empty() ? 0u : 1u);
        if (!c.cell.empty()) {
            EXPECT_NE(events_[0].find(R"("name":"check_software_update_finish")"), std::string::npos);
        }
        // Every answer teaches the cache its back end, error statuses too.
        EXPECT_EQ(zun_common::tls::get_cached_tls_type(common::release_check_url()), TlsType::Portable);
    }
    const auto requests = feed().server().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers.at("Content-Type"), "application/json");
}

TEST_F(ReleaseCheck, OneNativeRetryOnlyWhenNothingWasCached) {
    HttpFixture::Response close_at_once;
    close_at_once.close = true;
    const HttpFixture::Response newer{200, R"({"url":")" + UpdateFeed::release_tag_url("v1.5.2") + "\"}"};
    const auto posts = [&] {
        int n = 0;
        for (const auto& r : feed().server().requests()) n += r.method == "POST";
        return n;
    };

    feed().server().script("/version/latest", {close_at_once, newer});
    ASSERT_TRUE(common::check_software_update_blocking());
    EXPECT_EQ(posts(), 2);
    EXPECT_EQ(zun_common::tls::get_cached_tls_type(common::release_check_url()), TlsType::Platform);
    EXPECT_EQ(common::latest_release_url(), UpdateFeed::release_tag_url("v1.5.2"));

    // Cached now: the next failure is final at once, and clears the cell.
    feed().server().script("/version/latest", {close_at_once, newer});
    auto failed = common::check_software_update_blocking();
    ASSERT_FALSE(failed);
    EXPECT_EQ(posts(), 3);
    EXPECT_EQ(common::latest_release_url(), "");
}

TEST_F(ReleaseCheck, TheRequestBodyIsCompactAndStable) {
    macos_standin::machine::testing::set_sysctl_string("kern.osproductversion", std::string("14.5\0junk", 9));
    const std::string first = common::release_check_request_body();
    EXPECT_TRUE(first.starts_with(R"({"os":"macos","os_version":"14.5","arch":"aarch64","device_id":[)")) << first;
    EXPECT_TRUE(first.ends_with(R"(],"typ":"kestrova-client"})")) << first;
    macos_standin::machine::testing::set_sysctl_string("kern.osproductversion", std::nullopt);
    const std::string second = common::release_check_request_body();
    EXPECT_NE(second.find(R"("os_version":"")"), std::string::npos);
    const auto ids = [](const std::string& body) { return body.substr(body.find("device_id")); };
    EXPECT_EQ(ids(first), ids(second));
    macos_standin::machine::testing::set_sysctl_string("kern.osproductversion", std::string("\xff\xfe"));
    EXPECT_NE(common::release_check_request_body().find(R"("os_version":"")"), std::string::npos);
}

}  // namespace
