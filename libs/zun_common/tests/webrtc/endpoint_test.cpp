#include <gtest/gtest.h>

#include "webrtc/endpoint.h"

namespace {

using namespace zun_common::webrtc;

std::string json_of(const std::string& endpoint) { return *parse_endpoint(endpoint); }

TEST(Endpoint, WritesCompactJsonWithoutCandidatesAndWithCrlf) {
    const SessionDescription offer{
        "offer", "v=0\na=candidate:1 1 UDP 1 127.0.0.1 5000 typ host\r\na=end-of-candidates\nm=application 9\n\na=x"};
    struct Row {
        bool relay_only;
        const char* json;
    };
    for (const auto& row : std::vector<Row>{
             {false, R"({"ice_policy":"all","sdp":"v=0\r\nm=application 9\r\n\r\na=x\r\n","type":"offer"})"},
             {true, R"({"sdp":"v=0\r\nm=application 9\r\n\r\na=x\r\n","type":"offer"})"},
         }) {
        auto endpoint = endpoint_from_description(offer, row.relay_only);
        ASSERT_TRUE(endpoint);
        EXPECT_TRUE(endpoint->starts_with("webrtc://"));
        EXPECT_EQ(json_of(*endpoint), row.json);
    }
    EXPECT_EQ(json_of(*endpoint_from_description({"", "v=0"}, true)), R"({"sdp":"v=0\r\n","type":"Unspecified"})");
}

TEST(Endpoint, ParseVectors) {
    struct Row {
        std::string text;
        std::optional<std::string> decoded;  // nothing: the error below
        std::string error;
    };
    const std::vector<Row> rows = {
        {"webrtc://", "", ""},
        {"webrtc://eyJhIjoxfQ==", R"({"a":1})", ""},
        {"webrtc:/", std::nullopt, "Invalid WebRTC endpoint format"},
        {"WEBRTC://eyJhIjoxfQ==", std::nullopt, "Invalid WebRTC endpoint format"},
        {"webrtc://eyJhIjoxfQ", std::nullopt, "Failed to decode Base64 SDP"},
        {"webrtc://eyJhIjoxfR==", std::nullopt, "Failed to decode Base64 SDP"},  // not canonical
        {"webrtc://ey Jh", std::nullopt, "Failed to decode Base64 SDP"},
        {"webrtc:///w==", std::nullopt, "Failed to convert decoded bytes to UTF-8"},
        {"webrtc://" + std::string(kMaxEndpointLength, 'A'), std::nullopt,
         "WebRTC endpoint longer than 65536 bytes"},
    };
    for (const auto& row : rows) {
        auto parsed = parse_endpoint(row.text);
        if (row.decoded) {
            ASSERT_TRUE(parsed) << row.text.substr(0, 40) << ": " << parsed.error().text();
            EXPECT_EQ(*parsed, *row.decoded);
        } else {
            ASSERT_FALSE(parsed) << row.text.substr(0, 40);
            EXPECT_EQ(parsed.error().text(), row.error);
            EXPECT_EQ(parsed.error().kind(), zun_common::bytes_codec::IoErrorKind::InvalidInput);
        }
    }
}

TEST(Endpoint, ReadsTypeAndSdpOnly) {
    auto read = read_session_description(R"({"ice_policy":"all","sdp":"v=0\r\n","type":"answer"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->type, "answer");
    EXPECT_EQ(read->sdp, "v=0\r\n");
    EXPECT_FALSE(read_session_description(R"({"type":"offer","type":"offer","sdp":""})"));
    EXPECT_FALSE(read_session_description(R"({"sdp":""})"));
    EXPECT_FALSE(read_session_description(R"(["offer"])"));
}

TEST(Fingerprint, Cases) {
    struct Row {
        const char* sdp;
        const char* want;  // or the error
        bool ok;
    };
    for (const auto& row : std::vector<Row>{
             {"v=0\r\na=fingerprint:sha-256 AA:BB\r\nm=application 9 x\r\na=fingerprint:sha-256 CC\r\n",
              "sha-256 AA:BB", true},
             {"v=0\r\na=fingerprint\r\na=fingerprint:sha-256 DD\r\nm=application 9 x\r\na=fingerprint:sha-256 CC\r\n",
              "sha-256 CC", true},
             {"v=0\r\nm=application 9 x\r\na=fingerprint\r\nm=application 9 y\r\na=fingerprint:sha-1 EE\r\n",
              "sha-1 EE", true},
             {"v=0\r\nm=audio 9 x\r\na=fingerprint:sha-256 AA\r\n", "SDP fingerprint attribute not found", false},
             {"v=0\r\nm=application 9 x\r\n", "SDP fingerprint attribute not found", false},
             {"v=1\r\n", "SDP does not begin with v=0", false},
             {"v=0\r\nbad line\r\n", "SDP line 2 is not of the form <type>=<value>", false},
             {"", "SDP is empty", false},
         }) {
        auto key = fingerprint_from_sdp(row.sdp);
        if (row.ok) {
            ASSERT_TRUE(key) << row.sdp << key.error();
            EXPECT_EQ(*key, row.want);
        } else {
            ASSERT_FALSE(key) << row.sdp;
            EXPECT_EQ(key.error(), row.want);
        }
    }
}

TEST(SessionKey, FingerprintAndIceUserFragment) {
    struct Row {
        const char* sdp;
        const char* want;  // or the error
        bool ok;
    };
    for (const auto& row : std::vector<Row>{
             {"v=0\r\na=fingerprint:sha-256 AA\r\nm=application 9 x\r\na=ice-ufrag:u1\r\na=ice-pwd:secret\r\n",
              "sha-256 AA u1", true},
             {"v=0\r\na=ice-ufrag:s1\r\na=fingerprint:sha-256 AA\r\nm=application 9 x\r\na=ice-ufrag:u1\r\n",
              "sha-256 AA s1", true},
             {"v=0\r\na=fingerprint:sha-256 AA\r\nm=audio 9 x\r\na=ice-ufrag:a1\r\nm=application 9 y\r\n"
              "a=ice-ufrag:\r\nm=application 9 z\r\na=ice-ufrag:u2\r\n",
              "sha-256 AA u2", true},
             {"v=0\r\na=fingerprint:sha-256 AA\r\nm=application 9 x\r\n", "sha-256 AA", true},
             {"v=0\r\nm=application 9 x\r\na=ice-ufrag:u1\r\n", "SDP fingerprint attribute not found", false},
         }) {
        auto key = session_key_from_sdp(row.sdp);
        if (row.ok) {
            ASSERT_TRUE(key) << row.sdp << key.error();
            EXPECT_EQ(*key, row.want);
        } else {
            ASSERT_FALSE(key) << row.sdp;
            EXPECT_EQ(key.error(), row.want);
        }
    }
}

TEST(Fingerprint, SdpReaderIsBounded) {
    EXPECT_FALSE(parse_sdp("v=0\r\n" + std::string(kMaxSdpLength, 'a')));
    std::string many = "v=0\r\n";
    for (std::size_t i = 0; i < kMaxSdpLines; ++i) {
        many += "a=x\r\n";
    }
    EXPECT_FALSE(parse_sdp(many));
}

}  // namespace
