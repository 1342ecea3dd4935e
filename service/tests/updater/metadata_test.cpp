#include "common/update_metadata.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/update_url.h"
#include "fixtures/update_feed.h"
#include "update_hash/update_hash.h"

namespace {

namespace common = kestrova::common;
using kestrova::testkit::UpdateSigner;

// A metadata text built from fields, so each case changes one thing.
struct Meta {
    std::string schema = "1";
    std::string app = "kestrova";
    std::string package_id = "kestrova";
    std::string version = "1.5.2";
    std::string release_id = "v1.5.2";
    std::string key_id = "8941-xn12497-fbze";
    std::string extra;  // inserted as further members
    std::vector<std::string> artifacts{artifact()};

    static std::string artifact(std::string file = "Kestrova.dmg", std::string platform = "macos",
                                std::string sha = std::string(64, 'a'), std::string url = "") {
        if (url.empty()) url = common::release_download_base() + "v1.5.2/" + file;
        return R"({"platform":")" + platform + R"(","arch":"aarch64","format":"dmg","url":")" + url +
               R"(","file_name":")" + file + R"(","size":18446744073709551615,"sha256":")" + sha + "\"}";
    }
    std::string text() const {
        std::string list;
        for (const auto& a : artifacts) list += (list.empty() ? "" : ",") + a;
        return R"({"schema_version":)" + schema + R"(,"app":")" + app + R"(","package_id":")" + package_id +
               R"(","version":")" + version + R"(","release_id":")" + release_id +
               R"(","published_at":"2026-12-01","signature_key_id":")" + key_id + "\"" + extra +
               R"(,"artifacts":[)" + list + "]}";
    }
};

common::MetadataExpectations expectations() {
    return {"1.5.2", "v1.5.2", {"macos", "aarch64", "dmg"}, "kestrova", common::trusted_update_keys(),
            common::release_download_base() + "v1.5.2/"};
}

std::string b64(std::string_view bytes) {
    return common::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string signature_json(std::string_view signature_b64, std::string algorithm = "ed25519",
                           std::string key_id = "8941-xn12497-fbze", std::string schema = "1") {
    return R"({"schema_version":)" + schema + R"(,"algorithm":")" + algorithm + R"(","key_id":")" + key_id +
           R"(","signature":")" + std::string(signature_b64) + "\"}";
}

class UpdateMetadata : public ::testing::Test {
protected:
    void SetUp() override {
        signer_ = UpdateSigner::build_tree_key();
        if (!signer_) GTEST_SKIP() << "this build carries a release signer's key";
    }
    std::optional<UpdateSigner> signer_;
};

struct Case {
    const char* name;
    // The metadata as served and the signature file, from the signer.
    std::function<std::pair<std::string, std::string>(const UpdateSigner&)> make;
    std::string message;  // empty: accepted
};

TEST_F(UpdateMetadata, EveryCheckHasItsOwnMessage) {
    const auto signed_meta = [](Meta m) {
        return [m](const UpdateSigner& s) {
            const std::string text = m.text();
            return std::pair{text, s.signature_file(text)};
        };
    };
    const auto with_signature = [](std::function<std::string(const UpdateSigner&, const std::string&)> sig) {
        return [sig](const UpdateSigner& s) {
            const std::string text = Meta{}.text();
            return std::pair{text, sig(s, text)};
        };
    };
    Meta two_matching;
    two_matching.artifacts = {Meta::artifact("b.dmg"), Meta::artifact("a.dmg")};
    Meta none;
    none.artifacts.clear();
    Meta bad_other;
    bad_other.artifacts = {Meta::artifact("Kestrova.dmg"), Meta::artifact("bad name.dmg", "linux")};
    Meta swapped;
    swapped.version = "v1.5.2";
    swapped.release_id = "1.5.2";
    Meta unknown;
    unknown.extra = R"(,"notes":{"any":[1,2.5,null]})";
    Meta upper;
    upper.artifacts = {Meta::artifact("Kestrova.dmg", "macos", std::string(64, 'F'))};
    auto edit = [](auto change) {
        Meta m;
        change(m);
        return m;
    };

    const std::vector<Case> cases{
        {"well signed", signed_meta(Meta{}), ""},
        {"unknown members are skipped", signed_meta(unknown), ""},
        {"upper-case digest", signed_meta(upper), ""},
        {"trailing whitespace that was signed",
         [](const UpdateSigner& s) {
             const std::string t = Meta{}.text() + " \n";
             return std::pair{t, s.signature_file(t)};
         },
         ""},
        {"signature as a positional array",
         with_signature([](const UpdateSigner& s, const std::string& t) {
             return R"([1,"ed25519","8941-xn12497-fbze",")" + b64(s.sign(t)) + "\"]";
         }),
         ""},
        {"empty signature file", with_signature([](auto&, auto&) { return std::string(); }),
         "invalid update signature JSON"},
        {"duplicate signature member",
         with_signature([](const UpdateSigner& s, const std::string& t) {
             return R"({"schema_version":1,"schema_version":1,"algorithm":"ed25519","key_id":"8941-xn12497-fbze","signature":")" +
                    b64(s.sign(t)) + "\"}";
         }),
         "invalid update signature JSON"},
        {"negative schema number",
         with_signature([](const UpdateSigner& s, const std::string& t) {
             return signature_json(b64(s.sign(t)), "ed25519", "8941-xn12497-fbze", "-1");
         }),
         "invalid update signature JSON"},
        {"signature schema 2",
         with_signature([](const UpdateSigner& s, const std::string& t) {
             return signature_json(b64(s.sign(t)), "ed25519", "8941-xn12497-fbze", "2");
         }),
         "unsupported update signature schema version"},
        {"algorithm with a capital",
         with_signature([](const UpdateSigner& s, const std::string& t) { return signature_json(b64(s.sign(t)), "Ed25519"); }),
         "unsupported update signature algorithm"},
        {"86 characters without fill",
         with_signature([](const UpdateSigner& s, const std::string& t) {
             return signature_json(b64(s.sign(t)).substr(0, 86));
         }),
         "invalid update signature base64"},
        {"unused bits set before the fill",
         with_signature([](const UpdateSigner& s, const std::string& t) {
             std::string sig = b64(s.sign(t));
             // The last data character before "==" carries 2 bits; set one of its 4 unused ones.
             const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
             sig[85] = alphabet[alphabet.find(sig[85]) | 1];
             return signature_json(sig);
         }),
         "invalid update signature base64"},
        {"63 bytes", with_signature([](auto&, auto&) { return signature_json(b64(std::string(63, 'x'))); }),
         "invalid update signature length or encoding"},
        {"65 bytes", with_signature([](auto&, auto&) { return signature_json(b64(std::string(65, 'x'))); }),
         "invalid update signature length or encoding"},
        {"high last byte",
         with_signature([](const UpdateSigner& s, const std::string& t) {
             std::string raw = s.sign(t);
             raw.back() = static_cast<char>(static_cast<unsigned char>(raw.back()) | 0x80);
             return signature_json(b64(raw), "ed25519", "no-such-key");
         }),
         "invalid update signature bytes"},
        {"unknown key id",
         with_signature([](const UpdateSigner& s, const std::string& t) { return s.signature_file(t, "other-key"); }),
         "unsupported update signature key"},
        {"one byte changed",
         [](const UpdateSigner& s) {
             std::string t = Meta{}.text();
             const std::string sig = s.signature_file(t);
             t[t.find("2026")] = '1';
             return std::pair{t, sig};
         },
         "invalid update metadata signature"},
        {"one whitespace added",
         [](const UpdateSigner& s) {
             const std::string t = Meta{}.text();
             return std::pair{t + " ", s.signature_file(t)};
         },
         "invalid update metadata signature"},
        {"signed text that is no JSON",
         [](const UpdateSigner& s) { return std::pair{std::string("{not json"), s.signature_file("{not json")}; },
         "invalid update metadata JSON"},
        {"duplicate metadata member", signed_meta(edit([](Meta& m) { m.extra = R"(,"app":"kestrova")"; })),
         "invalid update metadata JSON"},
        {"fractional size",
         signed_meta(edit([](Meta& m) {
             m.artifacts = {R"({"platform":"macos","arch":"aarch64","format":"dmg","url":"u","file_name":"a","size":1.5,"sha256":"s"})"};
         })),
         "invalid update metadata JSON"},
        {"metadata schema 2", signed_meta(edit([](Meta& m) { m.schema = "2"; })),
         "unsupported update metadata schema version"},
        {"signature key id differs", signed_meta(edit([](Meta& m) { m.key_id = "8941-xn12497-fbzf"; })),
         "update metadata signature key id mismatch"},
        {"app", signed_meta(edit([](Meta& m) { m.app = "Kestrova"; })), "update metadata app mismatch"},
        {"package id", signed_meta(edit([](Meta& m) { m.package_id = "kestrova-beta"; })),
         "update metadata package id is not allowed"},
        {"version and release id swapped", signed_meta(swapped), "update metadata version mismatch"},
        {"release id", signed_meta(edit([](Meta& m) { m.release_id = "v1.5.3"; })),
         "update metadata release id mismatch"},
        {"another platform's bad file name", signed_meta(bad_other), "invalid update artifact file name"},
        {"no artifacts", signed_meta(none), "matching update artifact not found"},
        {"two matching artifacts", signed_meta(two_matching), "multiple matching update artifacts found"},
        {"digest of 63 digits",
         signed_meta(edit([](Meta& m) { m.artifacts = {Meta::artifact("K.dmg", "macos", std::string(63, 'a'))}; })),
         "invalid update artifact sha256"},
        {"URL that does not parse",
         signed_meta(edit([](Meta& m) { m.artifacts = {Meta::artifact("K.dmg", "macos", std::string(64, 'a'), "K.dmg")}; })),
         "invalid update artifact URL"},
        {"URL with a query",
         signed_meta(edit([](Meta& m) {
             m.artifacts = {Meta::artifact("K.dmg", "macos", std::string(64, 'a'),
                                           common::release_download_base() + "v1.5.2/K.dmg?")};
         })),
         "update artifact URL must not contain query or fragment"},
        {"plain http",
         signed_meta(edit([](Meta& m) {
             std::string url = common::release_download_base() + "v1.5.2/K.dmg";
             url.erase(4, 1);
             m.artifacts = {Meta::artifact("K.dmg", "macos", std::string(64, 'a'), url)};
         })),
         "update artifact URL is outside expected release prefix"},
        {"another release's prefix",
         signed_meta(edit([](Meta& m) {
             m.artifacts = {Meta::artifact("K.dmg", "macos", std::string(64, 'a'),
                                           common::release_download_base() + "v1.5.1/K.dmg")};
         })),
         "update artifact URL is outside expected release prefix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [metadata, signature] = c.make(*signer_);
        auto result = common::verify_update_metadata(metadata, signature, expectations());
        if (c.message.empty()) {
            ASSERT_TRUE(result) << result.error().with_cause();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.message) << result.error().with_cause();
        }
    }
}

TEST_F(UpdateMetadata, TheVerifiedArtifactCarriesTheMetadataAsWritten) {
    Meta m;
    m.artifacts = {Meta::artifact("Other.dmg", "linux"), Meta::artifact("Kestrova.dmg", "macos", std::string(64, 'C'))};
    const std::string text = m.text();
    auto result = common::verify_update_metadata(text, signer_->signature_file(text), expectations());
    ASSERT_TRUE(result) << result.error().with_cause();
    EXPECT_EQ(*result, (common::VerifiedArtifact{"1.5.2", common::release_download_base() + "v1.5.2/Kestrova.dmg",
                                                 "Kestrova.dmg", std::string(64, 'C'), 18446744073709551615u}));
}

TEST(StrictBase64, RefusesWhatDoesNotReEncode) {
    struct B64Case {
        const char* text;
        bool ok;
    };
    for (const auto& c : std::vector<B64Case>{{"", true}, {"QQ==", true}, {"QUI=", true}, {"QUJD", true},
                                              {"QR==", false}, {"QUJ=", false}, {"QQ=", false}, {"QQ", false},
                                              {"Q===", false}, {"QQ==QQ==", false}, {"QU JD", false},
                                              {"QUJD\n", false}, {"QU-D", false}}) {
        SCOPED_TRACE(c.text);
        auto decoded = common::strict_base64_decode(c.text);
        ASSERT_EQ(decoded.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(common::base64_encode(*decoded), c.text);
        }
    }
}

TEST(ArtifactFileName, IsStricterThanThePlainRule) {
    for (const auto* name : {"Kestrova-1.5.2_aarch64.dmg", "...", ".hidden", "a"}) {
        EXPECT_TRUE(common::is_artifact_file_name(name)) << name;
    }
    for (const auto* name : {"", ".", "..", "a b", "a/b", "a:b", "ä.dmg", "a+b"}) {
        EXPECT_FALSE(common::is_artifact_file_name(name)) << name;
    }
}

}  // namespace
