// Every setter of the configuration records: when the file cannot be written
// (its folder replaced by a file) the setter reports it and the record in
// memory keeps the value it had, so nothing runs that the file refused.

#include <functional>

#include "config/config2.h"
#include "config/local_config.h"
#include "config/main_config.h"
#include "config/options.h"
#include "config/permanent_password.h"
#include "config/server_settings.h"
#include "config_sandbox.h"

namespace {

using namespace zun_common::config;
using config_test::ConfigSandbox;

class FailedStoreTest : public ConfigSandbox {
protected:
    // The folder of every configuration file becomes a file: no store can write.
    void break_folder() {
        std::filesystem::remove_all(prefs_dir());
        write_file(prefs_dir(), "not a folder");
    }
};

struct Setter {
    const char* name;
    std::function<bool()> first;   // stores the value in force
    std::function<bool()> second;  // tries another one
    std::function<std::string()> running;
};

std::string options_text(const OptionMap& map) {
    std::string out;
    for (const auto& [k, v] : map) out += k + "=" + v + ";";
    return out;
}

TEST_F(FailedStoreTest, ASetterWhoseStoreFailsLeavesTheRecordInMemoryAsItWas) {
    const Setter setters[] = {
        {"set_permanent_password", [] { return set_permanent_password("first#1"); },
         [] { return set_permanent_password("second#2"); },
         [] {
             auto [stored, salt] = get_permanent_password_storage();
             return stored + "|" + salt;
         }},
        {"set_permanent_password with a new salt", [] { return true; },
         [] { return set_permanent_password("second#2"); },
         [] {
             auto [stored, salt] = get_permanent_password_storage();
             return stored + "|" + salt;
         }},
        {"set_salt", [] { return set_salt("firstsalt"); }, [] { return set_salt("secondsalt"); },
         [] { return get_permanent_password_storage().second; }},
        {"set_unlock_pin", [] { return set_unlock_pin("1234"); }, [] { return set_unlock_pin("9876"); },
         [] { return get_unlock_pin(); }},
        {"set_id", [] { return set_id("111222333"); }, [] { return set_id("444555666"); },
         [] { return get_config().id; }},
        {"set_key_confirmed", [] { return set_key_confirmed(true); }, [] { return set_key_confirmed(false); },
         [] { return std::string(get_key_confirmed() ? "confirmed" : "not"); }},
        {"set_option (new key)", [] { return set_option("a", "1"); }, [] { return set_option("b", "2"); },
         [] { return options_text(get_config2().options); }},
        {"set_option (changed key)", [] { return set_option("a", "1"); }, [] { return set_option("a", "2"); },
         [] { return options_text(get_config2().options); }},
        {"set_option (removed key)", [] { return set_option("a", "1"); }, [] { return set_option("a", ""); },
         [] { return options_text(get_config2().options); }},
        {"set_options", [] { return set_options({{"a", "1"}}); }, [] { return set_options({{"b", "2"}}); },
         [] { return options_text(get_config2().options); }},
        {"set_local_option", [] { return set_local_option("a", "1"); }, [] { return set_local_option("a", "2"); },
         [] { return options_text(get_local_config().options); }},
        {"set_local_option (lang default)", [] { return set_local_option("lang", "de"); },
         [] { return set_local_option("lang", "default"); }, [] { return options_text(get_local_config().options); }},
        {"set_nat_type", [] { return set_nat_type(1); }, [] { return set_nat_type(2); },
         [] { return std::to_string(get_nat_type()); }},
        {"set_socks", [] { return set_socks(Socks5Server{"10.0.0.1:1080", "u", "p"}); },
         [] { return set_socks(Socks5Server{"10.0.0.2:1080", "v", "q"}); },
         [] { return get_socks() ? get_socks()->proxy + "|" + get_socks()->username : std::string("none"); }},
        {"set_config",
         [] {
             auto r = get_config();
             r.salt = "firstsalt";
             return set_config(r);
         },
         [] {
             auto r = get_config();
             r.salt = "secondsalt";
             r.key_confirmed = !r.key_confirmed;
             return set_config(r);
         },
         [] { return get_config().salt + "|" + (get_config().key_confirmed ? "y" : "n"); }},
        {"set_config2",
         [] {
             auto r = get_config2();
             r.options["a"] = "1";
             return set_config2(r);
         },
         [] {
             auto r = get_config2();
             r.options["a"] = "2";
             r.nat_type = 7;
             return set_config2(r);
         },
         [] { return options_text(get_config2().options) + std::to_string(get_config2().nat_type); }},
    };
    for (const auto& setter : setters) {
        SCOPED_TRACE(setter.name);
        fresh_store();
        std::filesystem::remove_all(prefs_dir());
        ASSERT_TRUE(setter.first());
        const std::string before = setter.running();
        break_folder();
        EXPECT_FALSE(setter.second());
        EXPECT_EQ(setter.running(), before);
        std::filesystem::remove(prefs_dir());
    }
}

// A latency probe that finds another fastest server follows it into the record
// only when the record can be stored.
TEST_F(FailedStoreTest, TheFastestServerIsKeptOnlyWithItsFile) {
    clear_server_latencies();
    update_server_latency("a.example:21116", 500);
    ASSERT_EQ(get_config2().rendezvous_server, "a.example:21116");
    break_folder();
    update_server_latency("b.example:21116", 100);
    EXPECT_EQ(get_config2().rendezvous_server, "a.example:21116");
    clear_server_latencies();
}

}  // namespace
