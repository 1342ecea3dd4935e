/*
 * Pins down the stored JSON of trusted-device grants, from exact writer output to what the reader
 * accepts and rejects, and then the identity rules built on those records. Expected texts are
 * assembled from small helpers, so a case differs from a valid document in one chosen spot. The
 * later tests cover the older flat device list, the verifier computed from its entries, and how
 * record ids decide which active grants are reported.
 */
#include <gtest/gtest.h>

#include "support.h"
#include "trusted_devices/grant_json.h"
#include "trusted_devices/management.h"

namespace td = kestrova::trusted_devices;
using namespace td_test;

namespace {

// Repeats one value as a JSON byte array: fill 1 with n 3 gives [1,1,1]. The default of 32 is the
// length the reader demands for digests.
std::string bytes_json(std::uint8_t fill, std::size_t n = 32) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(fill);
    return out + "]";
}

const std::string kA = bytes_json(1);
const std::string kB = bytes_json(2);
// The keys stand in the writer's order, because the defaults test compares this text with writer
// output character by character.
const std::string kInfo = R"({"time":5,"expires_at":0,"id":"i","name":"n","platform":"p"})";

// Records is inserted as is between the brackets, so a caller with several records supplies the
// commas. Scope is raw JSON too, hence the word null as its default.
std::string grants_json(const std::string& records, const std::string& scope = "null") {
    return R"({"scope":)" + scope + R"(,"generation":)" + kB + R"(,"records":[)" + records + "]}";
}

TEST(GrantJson, WriterOutputIsExact) {
    Grants g;
    g.generation = digest_of(2);
    Record plain = grant(1, -3, std::nullopt);
    plain.info.id = "123";
    plain.info.name = "q\"\\\n\x01\xC3\xA9";
    plain.info.platform = "Mac OS";
    Record carried = grant(1, 7, 0, 2, true);
    carried.info = {7, 0, "", "", ""};
    g.records = {plain, carried};
    // An absent scope or expiry is written as null, but an absent origin leaves its key out. The
    // two UTF-8 bytes sit in an ordinary literal because a raw string would keep the backslashes
    // as text.
    EXPECT_EQ(td::storage::write_grants(g),
              R"({"scope":null,"generation":)" + kB + R"(,"records":[{"verifier":)" + kA +
                  R"(,"info":{"time":-3,"expires_at":null,"id":"123","name":"q\"\\\n\u0001)" "\xC3\xA9" R"(","platform":"Mac OS"},"legacy":false},)"
                  R"({"verifier":)" + kA + R"(,"info":{"time":7,"expires_at":0,"id":"","name":"","platform":""},"legacy":true,"origin":)" + kB + "}]}");
    g.scope = digest_of(1);
    EXPECT_TRUE(td::storage::write_grants(g).starts_with(R"({"scope":)" + kA + ","));
}

TEST(GrantJson, ReaderFillsDefaultsAndSkipsUnknownKeys) {
    // Leaves out scope and legacy, gives origin as null, swaps the key order and adds unknown keys
    // at two levels, one of them nested.
    const std::string text = "\r\n\t " R"({"future":{"x":[1,{"y":null}]},"records":[{"info":)" + kInfo +
                             R"(,"verifier":)" + kA + R"(,"origin":null,"extra":1}],"generation":)" + kB + "} \n";
    auto g = td::storage::read_grants(text);
    ASSERT_TRUE(g.has_value()) << g.error().to_string();
    EXPECT_FALSE(g->scope.has_value());
    ASSERT_EQ(g->records.size(), 1u);
    EXPECT_FALSE(g->records[0].legacy);
    EXPECT_FALSE(g->records[0].origin.has_value());
    EXPECT_EQ(g->records[0].info.expires_at, 0);
    // Writing the result back gives the normal form: fixed key order, defaults spelled out and
    // unknown keys gone.
    EXPECT_EQ(td::storage::write_grants(*g), grants_json(R"({"verifier":)" + kA + R"(,"info":)" + kInfo + R"(,"legacy":false})"));
}

TEST(GrantJson, ReaderAcceptsArrayFormsInDeclarationOrder) {
    // Positions stand for scope, generation, records; within a record for verifier, info, legacy,
    // origin; within info for time, expiry, id, name, platform. The second record stops after
    // info, so its legacy flag and origin take their defaults.
    const std::string text = "[" + kA + "," + kB + R"(,[[)" + kA + R"(,[5,null,"i","n","p"],true,)" + kB + R"(],[)" + kA +
                             R"(,[6,7,"i","n","p"]]]])";
    auto g = td::storage::read_grants(text);
    ASSERT_TRUE(g.has_value()) << g.error().to_string();
    EXPECT_EQ(g->scope, digest_of(1));
    ASSERT_EQ(g->records.size(), 2u);
    EXPECT_TRUE(g->records[0].legacy);
    EXPECT_EQ(g->records[0].origin, digest_of(2));
    EXPECT_FALSE(g->records[0].info.expires_at.has_value());
    EXPECT_FALSE(g->records[1].legacy);
    EXPECT_EQ(g->records[1].info.expires_at, 7);
}

TEST(GrantJson, ReaderRejectsEveryViolation) {
    const std::string rec = R"({"verifier":)" + kA + R"(,"info":)" + kInfo + "}";
    auto with_info = [&](const std::string& info) {
        return grants_json(R"({"verifier":)" + kA + R"(,"info":)" + info + "}");
    };
    // The two out-of-range byte cases start from 31 values and replace the first with two, which
    // makes 32, so the length is right and the bad byte alone causes the refusal. Unknown keys are
    // skipped when single but refused when repeated. Null is refused for legacy, though the reader
    // takes it for origin.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"duplicate key", R"({"scope":null,"scope":null,"generation":)" + kB + R"(,"records":[]})"},
        {"duplicate unknown key", R"({"x":1,"x":2,"generation":)" + kB + R"(,"records":[]})"},
        {"missing generation", R"({"scope":null,"records":[]})"},
        {"missing records", R"({"generation":)" + kB + "}"},
        {"31 bytes", grants_json(R"({"verifier":)" + bytes_json(1, 31) + R"(,"info":)" + kInfo + "}")},
        {"33 bytes", grants_json(R"({"verifier":)" + bytes_json(1, 33) + R"(,"info":)" + kInfo + "}")},
        {"byte 256", grants_json(R"({"verifier":)" + bytes_json(1, 31).replace(1, 1, "256,1") + R"(,"info":)" + kInfo + "}")},
        {"byte -1", grants_json(R"({"verifier":)" + bytes_json(1, 31).replace(1, 1, "-1,1") + R"(,"info":)" + kInfo + "}")},
        {"base64 verifier", grants_json(R"({"verifier":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=","info":)" + kInfo + "}")},
        {"time with exponent", with_info(R"({"time":1.7e12,"id":"i","name":"n","platform":"p"})")},
        {"time with fraction", with_info(R"({"time":5.0,"id":"i","name":"n","platform":"p"})")},
        {"time as string", with_info(R"({"time":"5","id":"i","name":"n","platform":"p"})")},
        {"time beyond i64", with_info(R"({"time":9223372036854775808,"id":"i","name":"n","platform":"p"})")},
        {"missing platform", with_info(R"({"time":5,"id":"i","name":"n"})")},
        {"name as number", with_info(R"({"time":5,"id":"i","name":1,"platform":"p"})")},
        {"legacy null", grants_json(R"({"verifier":)" + kA + R"(,"info":)" + kInfo + R"(,"legacy":null})")},
        {"generation null", R"({"generation":null,"records":[]})"},
        {"array form too long", "[null," + kB + ",[],1]"},
        {"array form too short", "[null," + kB + "]"},
        {"trailing text", grants_json(rec) + " x"},
        {"two values", grants_json(rec) + grants_json(rec)},
        {"not json", "00abc"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(td::storage::read_grants(text).has_value()) << name;
    }
    // The unmodified record must parse, which shows that the refusals above come from the change
    // made in each case.
    EXPECT_TRUE(td::storage::read_grants(grants_json(rec)).has_value());
    // The lowest 64-bit value is still accepted, while one above the highest was refused. The
    // expiry is missing here as well, which is allowed.
    EXPECT_TRUE(td::storage::read_grants(with_info(R"({"time":-9223372036854775808,"id":"i","name":"n","platform":"p"})")).has_value());
}

// Unlike a grant verifier, hwid may have any length, even zero. A missing expiry stays empty and
// is not turned into 0.
TEST(GrantJson, LegacyListIsAnArrayOfFlatObjects) {
    auto list = td::storage::read_legacy_devices(
        R"([{"hwid":[1,2,3],"time":4,"id":"a","name":"b","platform":"c","other":0},{"hwid":[],"time":1,"expires_at":9,"id":"","name":"","platform":""}])");
    ASSERT_TRUE(list.has_value()) << list.error().to_string();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].hwid, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE((*list)[0].info.expires_at.has_value());
    EXPECT_EQ((*list)[1].info.expires_at, 9);
    // Refused in turn: an entry in array form, a missing hwid, a byte above 255, and an object
    // where the outer array belongs.
    for (const char* bad : {R"([[[1],4,null,"a","b","c"]])", R"([{"time":4,"id":"a","name":"b","platform":"c"}])",
                            R"([{"hwid":[300],"time":4,"id":"a","name":"b","platform":"c"}])", R"({"hwid":[1]})"}) {
        EXPECT_FALSE(td::storage::read_legacy_devices(bad).has_value()) << bad;
    }
}

TEST(GrantJson, LegacyVerifierHashesTheCompactTuple) {
    td::DeviceInfo info{0, std::nullopt, "123456789", "", "Mac OS"};
    std::vector<std::uint8_t> hwid{1, 2, 3};
    // The hash covers the text without spaces, in the order hwid, id, name, platform. Time and
    // expiry take no part, so they cannot change the verifier.
    EXPECT_EQ(td::storage::legacy_verifier(hwid, info), td::sha256(R"([[1,2,3],"123456789","","Mac OS"])"));
    // Without hardware bytes there is no verifier at all, not a hash over an empty list.
    EXPECT_FALSE(td::storage::legacy_verifier({}, info).has_value());
}

TEST(GrantJson, RecordIdComesFromOriginAndActiveRecordsYieldsEachIdOnce) {
    // The id hashes the origin when there is one and otherwise the verifier, so a grant that has
    // an origin keeps its id when its verifier differs.
    Record with_origin = grant(1, 0, 0, 9);
    EXPECT_EQ(td::record_id(with_origin), td::sha256(digest_of(9)));
    EXPECT_EQ(td::record_id(grant(1, 0, 0)), td::sha256(digest_of(1)));

    Grants g;
    g.records = {grant(1, kNow - 5, kNow - 1, 9),  // expired: skipped, does not claim the id
                 grant(2, kNow - 4, 0, 9), grant(3, kNow - 3, 0, 9), grant(9, kNow - 2, 0), grant(4, kNow, 0)};
    std::vector<std::uint8_t> seen;
    // Trace: 1 has expired, 2 claims the id of origin 9, 3 and 9 repeat that id, and 4 brings a
    // new one, which leaves 2 and 4.
    td::management::active_records(g, kNow, [&](const Record& r, const Digest& id) {
        EXPECT_EQ(id, td::record_id(r));
        seen.push_back(r.verifier[0]);
    });
    // verifier 9 without origin has the same identity as origin 9.
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{2, 4}));
    // No expiry means inactive, 0 means active without end, and an expiry equal to now has already
    // passed.
    EXPECT_FALSE(td::is_active(grant(5, kNow, std::nullopt).info, kNow));
    EXPECT_TRUE(td::is_active(grant(5, kNow, 0).info, kNow));
    EXPECT_FALSE(td::is_active(grant(5, kNow, kNow).info, kNow));
}

}  // namespace
