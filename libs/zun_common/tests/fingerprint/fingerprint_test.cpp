#include <openssl/evp.h>
#include <sodium.h>

#include "config/main_config.h"
#include "config_sandbox.h"
#include "fingerprint/fingerprint.h"
#include "machine/device_facts.h"
#include "system_tools/tool_runner.h"

namespace {

namespace fp = zun_common::fingerprint;
namespace tools = macos_standin::system_tools;
const std::filesystem::path kFixtures = KESTROVA_FIXTURE_TOOLS;

std::array<std::uint8_t, 16> decrypt_block(const std::uint8_t* block) {
    std::array<std::uint8_t, 16> out{};
    auto key = fp::fingerprint_key();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    std::uint8_t buffer[32];
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, buffer, &n, block, 16);
    EVP_CIPHER_CTX_free(ctx);
    std::copy_n(buffer, 16, out.begin());
    return out;
}

fp::Bytes sha512(std::string_view text) {
    fp::Bytes out(64);
    crypto_hash_sha512(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return out;
}

class FingerprintTest : public config_test::ConfigSandbox {
protected:
    FingerprintTest() {
        fp::testing::reset_device_facts();
        macos_standin::machine::testing::set_sysctl_integer("hw.ncpu", 8);
        macos_standin::machine::testing::set_sysctl_integer("hw.physicalcpu", 4);
        macos_standin::machine::testing::set_sysctl_integer("hw.cpufrequency", 3'200'000'000);
        macos_standin::machine::testing::set_sysctl_string("machdep.cpu.brand_string", "Test Silicon");
    }
    ~FingerprintTest() override {
        fp::testing::reset_device_facts();
        macos_standin::machine::testing::reset_device_facts();
        tools::testing::reset_tool_paths();
    }
    static void with_tools(const char* route) {
        tools::testing::set_tool_path("route", kFixtures / route);
        tools::testing::set_tool_path("networksetup", kFixtures / "networksetup");
    }
};

TEST_F(FingerprintTest, FactsFromTheMachine) {
    with_tools("route");
    zun_common::config::set_id("123456789");
    EXPECT_EQ(fp::device_fact("brand"), "Test Silicon");
    EXPECT_EQ(fp::device_fact("speed_max"), "3200");
    EXPECT_EQ(fp::device_fact("cores"), "8");
    EXPECT_EQ(fp::device_fact("physical_cores"), "4");
    EXPECT_EQ(fp::device_fact("mem_total"), "0");
    EXPECT_EQ(fp::device_fact("platform"), "macos");
    EXPECT_EQ(fp::device_fact("arch"), "aarch64");
    EXPECT_EQ(fp::device_fact("id"), "123456789       ");
    EXPECT_EQ(fp::device_fact("addr"), "a483e70102030000");
    EXPECT_EQ(fp::device_fact("ID"), std::nullopt);
}

TEST_F(FingerprintTest, FallbacksOfEveryFact) {
    macos_standin::machine::testing::set_sysctl_integer("hw.ncpu", 0);
    macos_standin::machine::testing::set_sysctl_integer("hw.physicalcpu", std::nullopt);
    with_tools("route-without-interface");
    zun_common::config::set_id("12345678901234567890");
    EXPECT_EQ(fp::device_fact("brand"), "");
    EXPECT_EQ(fp::device_fact("speed_max"), "");
    EXPECT_EQ(fp::device_fact("cores"), "0");
    EXPECT_EQ(fp::device_fact("physical_cores"), "1");
    EXPECT_EQ(fp::device_fact("id"), "1234567890123456");
    EXPECT_EQ(fp::device_fact("addr"), "3C22FB1234560000");  // first non-zero link-layer address

    fp::testing::reset_device_facts();
    set_hardware_address(std::nullopt);
    EXPECT_EQ(fp::device_fact("addr"), std::string(16, '0'));
}

TEST_F(FingerprintTest, SpeedFromTheRegistryWithoutTheFrequencySetting) {
    macos_standin::machine::testing::set_sysctl_integer("hw.cpufrequency", std::nullopt);
    // The last entry's frequency stands 8 bytes before the end, little-endian.
    std::vector<std::uint8_t> states = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x5E, 0xD0, 0xB2, 9, 9, 9, 9};
    macos_standin::machine::testing::set_ioregistry_property("voltage-states5-sram", states);
    EXPECT_EQ(fp::device_fact("speed_max"), "3000");
}

TEST_F(FingerprintTest, IdPaddingKeepsWholeCharacters) {
    EXPECT_EQ(fp::pad_id("abc"), "abc" + std::string(13, ' '));
    EXPECT_EQ(fp::pad_id("123456789012345\xC3\xA9x"), "123456789012345 ");
    EXPECT_EQ(fp::pad_address("a4"), "a400000000000000");
}

TEST_F(FingerprintTest, ShortAndEmptySelections) {
    EXPECT_EQ(fp::compute_fingerprint({}), sha512(""));
    auto platform = fp::compute_fingerprint({"platform", "ID"});
    ASSERT_EQ(platform.size(), 96u);
    EXPECT_EQ(fp::Bytes(platform.begin(), platform.begin() + 64), sha512(""));
    auto block1 = decrypt_block(platform.data() + 64);
    auto block2 = decrypt_block(platform.data() + 80);
    std::array<std::uint8_t, 16> macos{'m', 'a', 'c', 'o', 's'};
    EXPECT_EQ(block1, macos);
    EXPECT_EQ(block2, (std::array<std::uint8_t, 16>{}));
}

TEST_F(FingerprintTest, UpdateCheckFingerprintCarriesIdAndAddress) {
    with_tools("route");
    zun_common::config::set_id("987654321");
    auto bytes = fp::compute_fingerprint(fp::update_check_names());
    ASSERT_EQ(bytes.size(), 96u);
    std::string head = "\nLETest Silicon3200" "8" "4" "0" "macos" "aarch64";
    EXPECT_EQ(fp::Bytes(bytes.begin(), bytes.begin() + 64), sha512(head));
    auto id = decrypt_block(bytes.data() + 64);
    auto addr = decrypt_block(bytes.data() + 80);
    EXPECT_EQ(std::string(id.begin(), id.end()), "987654321       ");
    EXPECT_EQ(std::string(addr.begin(), addr.end()), "a483e70102030000");
    EXPECT_EQ(fp::compute_fingerprint(fp::update_check_names()), bytes);
}

TEST_F(FingerprintTest, CacheExistsFromTheFirstComputation) {
    fp::store_cached_fingerprint("k", {1});
    EXPECT_EQ(fp::cached_fingerprint("k"), std::nullopt);
    fp::compute_fingerprint({"eol"});
    fp::store_cached_fingerprint("k", {1});
    EXPECT_EQ(fp::cached_fingerprint("k"), fp::Bytes{1});
}

}  // namespace
