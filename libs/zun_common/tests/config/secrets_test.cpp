#include <sodium.h>
#include <unistd.h>

#include "config/main_config.h"
#include "config/options.h"
#include "config/permanent_password.h"
#include "config/secrets.h"
#include "config_sandbox.h"
#include "password_security/password_security.h"

namespace {

using namespace zun_common::config;
using zun_common::log::Level;
namespace ps = zun_common::password_security;
using config_test::ConfigSandbox;

class SecretsTest : public ConfigSandbox {
protected:
    static void failing_uid() {
        macos_standin::machine::testing::set_platform_uuid_source(
            [] { return std::expected<std::string, std::string>(std::unexpected("no platform device")); });
        ps::testing::reset_machine_uid();
    }
    static void working_uid() {
        macos_standin::machine::testing::set_platform_uuid_source(
            [] { return std::expected<std::string, std::string>(config_test::kMachineUuid); });
    }
};

TEST_F(SecretsTest, SealedTextForms) {
    EXPECT_EQ(ps::encrypt_stored_value(""), "");
    EXPECT_EQ(ps::encrypt_stored_value(std::string(129, 'a')), "");
    EXPECT_FALSE(ps::try_encrypt_stored_value(std::string(129, 'a')).has_value());
    EXPECT_NE(ps::encrypt_stored_value(std::string(128, 'a')), "");
    // 128 characters, more bytes: the limit counts characters.
    std::string wide;
    for (int i = 0; i < 128; ++i) wide += "\xC3\xA9";
    EXPECT_NE(ps::encrypt_stored_value(wide), "");

    auto looks_sealed = "00" + ps::base64_encode(std::vector<std::uint8_t>(16, 1));
    EXPECT_EQ(ps::encrypt_stored_value(looks_sealed), looks_sealed);
    EXPECT_TRUE(log_.contains("Duplicate encryption!"));

    auto fresh = ps::encrypt_stored_value("00abc");
    EXPECT_NE(fresh, "00abc");
    EXPECT_EQ(ps::decrypt_stored_value(fresh, "00").text, "00abc");

    auto four = ps::encrypt_stored_value("1234");
    EXPECT_EQ(four.size(), 62u);
    EXPECT_NE(ps::encrypt_stored_value("1234"), four);  // a new nonce each time
    auto blob = ps::base64_decode(four.substr(2));
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(blob->size(), 45u);
    EXPECT_EQ((*blob)[0], 0x01);
}

TEST_F(SecretsTest, ReadingStoredValues) {
    auto sealed = ps::encrypt_stored_value("pin");
    auto opened = ps::decrypt_stored_value(sealed, "00");
    EXPECT_EQ(opened.text, "pin");
    EXPECT_TRUE(opened.decrypted);
    EXPECT_FALSE(opened.store_again);
    EXPECT_TRUE(ps::decrypt_stored_value(sealed, "01").store_again);

    auto plain = ps::decrypt_stored_value("plain", "00");
    EXPECT_EQ(plain.text, "plain");
    EXPECT_FALSE(plain.decrypted);
    EXPECT_TRUE(plain.store_again);

    auto junk = "00" + ps::base64_encode(std::vector<std::uint8_t>(48, 3));
    auto unopened = ps::decrypt_stored_value(junk, "00");
    EXPECT_EQ(unopened.text, junk);
    EXPECT_FALSE(unopened.decrypted);
    EXPECT_FALSE(unopened.store_again);
    EXPECT_EQ(ps::decrypt_stored_value("", "00").text, "");
}

TEST_F(SecretsTest, StrictBase64) {
    EXPECT_EQ(ps::base64_decode("aGk="), (ps::Bytes{'h', 'i'}));
    for (const char* bad : {"aGk", "aGk=x", "aG=k", "a Gk=", "aGk=\n", "-_8="}) {
        EXPECT_FALSE(ps::base64_decode(bad).has_value()) << bad;
    }
}

TEST_F(SecretsTest, LegacyZeroNonceBoxesStillOpen) {
    std::string uid = config_test::kMachineUuid;
    std::array<std::uint8_t, 32> key{};
    std::copy_n(uid.begin(), std::min<std::size_t>(uid.size(), 32), key.begin());
    std::array<std::uint8_t, 24> nonce{};
    std::string plain = "legacy secret";
    std::vector<std::uint8_t> box(plain.size() + crypto_secretbox_MACBYTES);
    crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce.data(),
                          key.data());
    auto opened = ps::symmetric_crypt(box, false);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(std::string(opened->begin(), opened->end()), plain);
    EXPECT_EQ(ps::decrypt_stored_value("00" + ps::base64_encode(box), "00").text, plain);
}

TEST_F(SecretsTest, PublicKeyStandsInWhileTheIdentifierCannotBeRead) {
    failing_uid();
    auto sealed = ps::encrypt_stored_value("secret");
    auto pair = get_key_pair();
    zun_common::config::testing::wait_for_background_stores();
    EXPECT_EQ(zun_common::get_machine_uid(), pair.public_key);

    // Later the identifier is readable: the value opens with the second key.
    working_uid();
    ps::testing::reset_machine_uid();
    EXPECT_EQ(ps::decrypt_stored_value(sealed, "00").text, "secret");

    // A value sealed on another machine opens with neither key.
    macos_standin::machine::testing::set_platform_uuid_source(
        [] { return std::expected<std::string, std::string>("SOMEWHERE-ELSE"); });
    ps::testing::reset_machine_uid();
    auto foreign = ps::encrypt_stored_value("x");
    working_uid();
    ps::testing::reset_machine_uid();
    EXPECT_FALSE(ps::decrypt_stored_value(foreign, "00").decrypted);
}

TEST_F(SecretsTest, StartUpReadRetriesThroughTheClockAndLaterFailuresAreCapped) {
    failing_uid();
    zun_common::get_machine_uid();
    std::size_t attempts = ::geteuid() == 0 ? 16 : 8;
    auto retries = log_.messages(Level::error, "zun_common");
    std::erase_if(retries, [](const std::string& m) { return !m.starts_with("Failed to get machine uid in macOS retry #"); });
    ASSERT_EQ(retries.size(), attempts);
    EXPECT_EQ(retries.front(), "Failed to get machine uid in macOS retry #0: no platform device");
    EXPECT_EQ(clock_.sleeps(), std::vector<std::chrono::nanoseconds>(attempts, std::chrono::milliseconds(50)));

    for (int i = 0; i < 40; ++i) zun_common::get_machine_uid();
    auto late = log_.messages(Level::error, "zun_common");
    std::erase_if(late, [](const std::string& m) { return m != "Failed to get machine uid: no platform device"; });
    EXPECT_EQ(late.size(), 30u);
    EXPECT_EQ(clock_.sleeps().size(), attempts);  // no sleeps after the start-up read
}

TEST_F(SecretsTest, EncryptForStoreKeepsTheStoredFormWhenItStillFits) {
    auto stored = ps::encrypt_stored_value("abc");
    EXPECT_EQ(encrypt_for_store("abc", stored), stored);
    auto changed = encrypt_for_store("abd", stored);
    EXPECT_NE(changed, stored);
    EXPECT_EQ(ps::decrypt_stored_value(changed, "00").text, "abd");
    // Too long to seal: the stored form stays instead of an empty field.
    EXPECT_EQ(encrypt_for_store(std::string(200, 'x'), stored), stored);
    EXPECT_TRUE(log_.contains("cannot be stored encrypted; the stored value is kept"));
}

TEST_F(SecretsTest, TemporaryPasswordFollowsTheOptions) {
    struct Case {
        const char* length;
        const char* numeric;
        std::size_t size;
        bool digits_only;
    };
    for (const auto& c : std::vector<Case>{{"10", "Y", 10, true},
                                           {"8", "", 8, false},
                                           {"08", "", 6, false},
                                           {" 8", "y", 6, false},
                                           {"12", "", 6, false},
                                           {"", "", 6, false}}) {
        set_option("temporary-password-length", c.length);
        set_option("allow-numeric-one-time-password", c.numeric);
        auto password = ps::make_temporary_password();
        EXPECT_EQ(password.size(), c.size) << c.length;
        for (char ch : password) {
            auto alphabet = c.digits_only ? std::string_view("0123456789") : kSaltAlphabet;
            EXPECT_NE(alphabet.find(ch), std::string_view::npos) << password;
        }
    }
    auto first = ps::temporary_password();
    EXPECT_EQ(ps::temporary_password(), first);
    ps::update_temporary_password();
    EXPECT_EQ(ps::temporary_password().size(), 6u);
}

TEST_F(SecretsTest, HideConnectionManager) {
    struct Case {
        const char* approve;
        const char* verification;
        const char* allow;
        bool hidden;
    };
    for (const auto& c : std::vector<Case>{{"password", "use-permanent-password", "Y", true},
                                           {"password", "", "Y", false},
                                           {"password", "use-temporary-password", "Y", false},
                                           {"password", "use-permanent-password", "y", false},
                                           {"click", "use-permanent-password", "Y", false}}) {
        set_option("approve-mode", c.approve);
        set_option("verification-method", c.verification);
        set_option("allow-hide-cm", c.allow);
        EXPECT_EQ(ps::hide_cm(), c.hidden) << c.approve << "/" << c.verification << "/" << c.allow;
    }
}

}  // namespace
