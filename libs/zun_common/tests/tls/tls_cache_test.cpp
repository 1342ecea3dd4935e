#include "tls/tls_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "config/runtime.h"
#include "config/settings.h"
#include "testkit/sandbox.h"

namespace zun_common::tls {
namespace {

namespace zc = zun_common::config;

class TlsCache : public testkit::SandboxTest {
protected:
    TlsCache() {
        zc::testing::reset_store();
        zc::testing::reset_settings();
        reset_tls_cache();
    }
    ~TlsCache() override {
        reset_tls_cache();
        zc::testing::reset_settings();
        zc::testing::reset_store();
    }

    static void allow_insecure_fallback(const char* value) {
        zc::put_setting(zc::SettingsTable::override_settings, std::string(kAllowInsecureFallbackOption), value);
    }
};

TEST(HostKey, TakesTheAuthorityWithoutUserInformation) {
    struct Case {
        const char* url;
        const char* key;
    } cases[] = {
        {"https://user:secret@H:8443/some/path?q=1&r=2", "H:8443"},
        {"server.example/api/login", "server.example"},
        {"https://Server.Example/", "Server.Example"},
        {"https://server.example:443/", "server.example:443"},
        {"wss://server.example", "server.example"},
        // An "@" in the path, query or fragment is not user information.
        {"https://a.example/x?u=b@c.example", "a.example"},
        {"https://a.example/mail/b@c.example", "a.example"},
        {"https://a.example#b@c.example", "a.example"},
        {"https://u@v@a.example:1/x", "a.example:1"},
        {"https://a.example?x", "a.example"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(host_key(c.url), c.key) << c.url;
}

TEST_F(TlsCache, PlainUrlsAnswerWithoutLookingAndStoreNothing) {
    allow_insecure_fallback("Y");
    for (const char* url : {"ws://h.example/x", "http://h.example/x"}) {
        upsert_tls_cache(url, TlsType::Portable, true);
        EXPECT_EQ(get_cached_tls_type(url), TlsType::Plain) << url;
        EXPECT_EQ(get_cached_tls_accept_invalid_cert(url), false) << url;
    }
    // Nothing went into the maps under the shared host key.
    EXPECT_EQ(get_cached_tls_type("https://h.example/x"), std::nullopt);
    EXPECT_EQ(get_cached_tls_accept_invalid_cert("https://h.example/x"), std::nullopt);
    // The tests are byte-exact: other schemes and spellings are not plain.
    for (const char* url : {"wss://h.example", "https://h.example", "HTTP://h.example", "ws:/h.example"}) {
        EXPECT_EQ(get_cached_tls_type(url), std::nullopt) << url;
    }
}

TEST_F(TlsCache, AcceptInvalidAnswersOnlyWhenTheOptionIsExactlyY) {
    upsert_tls_cache("https://h.example/", TlsType::Platform, true);
    struct Case {
        const char* value;
        std::optional<bool> answer;
    } cases[] = {{"y", false}, {"Yes", false}, {"", false}, {"N", false}, {"Y", true}};
    for (const auto& c : cases) {
        allow_insecure_fallback(c.value);
        EXPECT_EQ(get_cached_tls_accept_invalid_cert("https://h.example/"), c.answer) << '"' << c.value << '"';
    }
    // With the option on, a host never tried is nothing, not false.
    EXPECT_EQ(get_cached_tls_accept_invalid_cert("https://other.example/"), std::nullopt);
    upsert_tls_cache("https://other.example/", TlsType::Portable, false);
    EXPECT_EQ(get_cached_tls_accept_invalid_cert("https://other.example/"), false);
}

TEST_F(TlsCache, UpsertServesEveryUrlOfTheSameHostKey) {
    allow_insecure_fallback("Y");
    upsert_tls_cache("https://h.example/first?a=1", TlsType::Portable, true);
    EXPECT_EQ(get_cached_tls_type("https://h.example/second"), TlsType::Portable);
    EXPECT_EQ(get_cached_tls_accept_invalid_cert("wss://h.example/ws"), true);
    for (const char* other : {"https://h.example:443/first", "https://H.example/first"}) {
        EXPECT_EQ(get_cached_tls_type(other), std::nullopt) << other;
        EXPECT_EQ(get_cached_tls_accept_invalid_cert(other), std::nullopt) << other;
    }
    // A later upsert replaces both values.
    upsert_tls_cache("https://h.example/", TlsType::Platform, false);
    EXPECT_EQ(get_cached_tls_type("https://h.example/"), TlsType::Platform);
    EXPECT_EQ(get_cached_tls_accept_invalid_cert("https://h.example/"), false);
    // The "@" of a query never reaches another host's entry.
    EXPECT_EQ(get_cached_tls_type("https://a.example/x?u=b@h.example"), std::nullopt);
}

TEST_F(TlsCache, ResetForgetsEveryHost) {
    allow_insecure_fallback("Y");
    const char* urls[] = {"https://a.example/", "wss://b.example:8443/", "c.example/x"};
    for (const char* url : urls) upsert_tls_cache(url, TlsType::Portable, true);
    reset_tls_cache();
    for (const char* url : urls) {
        EXPECT_EQ(get_cached_tls_type(url), std::nullopt) << url;
        EXPECT_EQ(get_cached_tls_accept_invalid_cert(url), std::nullopt) << url;
    }
}

TEST_F(TlsCache, ReadersOnOtherThreadsSeeWholeValuesWhileWritersChangeThem) {
    allow_insecure_fallback("Y");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            const std::string url = "https://host" + std::to_string(r % 2) + ".example/";
            while (!stop.load()) {
                auto type = get_cached_tls_type(url);
                if (type && *type != TlsType::Platform && *type != TlsType::Portable) ++bad;
                (void)get_cached_tls_accept_invalid_cert(url);
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([w] {
            for (int i = 0; i < 1000; ++i) {
                const std::string url = "https://host" + std::to_string(i % 2) + ".example/p" + std::to_string(i);
                upsert_tls_cache(url, (i + w) % 2 ? TlsType::Platform : TlsType::Portable, i % 3 == 0);
                if (i % 97 == 0) reset_tls_cache();
            }
        });
    }
    for (auto& t : writers) t.join();
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    upsert_tls_cache("https://host0.example/", TlsType::Portable, true);
    EXPECT_EQ(get_cached_tls_type("https://host0.example/x"), TlsType::Portable);
    EXPECT_EQ(get_cached_tls_accept_invalid_cert("https://host0.example/y"), true);
}

}  // namespace
}  // namespace zun_common::tls
