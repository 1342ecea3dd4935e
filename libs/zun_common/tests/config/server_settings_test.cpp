#include "config/config2.h"
#include "config/options.h"
#include "config/record_toml.h"
#include "config/server_settings.h"
#include "config_sandbox.h"

namespace {

using namespace zun_common::config;
using config_test::ConfigSandbox;

class ServerSettingsTest : public ConfigSandbox {
protected:
    void set_serial(std::int32_t serial) {
        auto r = get_config2();
        r.serial = serial;
        set_config2(r);
    }
};

TEST_F(ServerSettingsTest, DefaultsAndCustomServer) {
    EXPECT_EQ(get_rendezvous_servers(), std::vector<std::string>{std::string(kDefaultRendezvousServer)});
    EXPECT_EQ(get_rendezvous_server(), std::string(kDefaultRendezvousServer) + ":21116");
    EXPECT_EQ(get_serial(), 3);

    set_option("custom-rendezvous-server", "192.0.2.7");
    EXPECT_EQ(get_rendezvous_server(), "192.0.2.7:21116");
    EXPECT_EQ(get_rendezvous_servers(), std::vector<std::string>{"192.0.2.7"});
    set_option("custom-rendezvous-server", "[2001:db8::1]");
    EXPECT_EQ(get_rendezvous_server(), "[2001:db8::1]");
}

TEST_F(ServerSettingsTest, CandidateListNeedsSerialAboveThree) {
    set_option("rendezvous-servers", "192.0.2.1,192.0.2.2,,bare, 198.51.100.3");
    set_serial(3);
    EXPECT_EQ(get_rendezvous_servers(), std::vector<std::string>{std::string(kDefaultRendezvousServer)});
    set_serial(4);
    EXPECT_EQ(get_rendezvous_servers(), (std::vector<std::string>{"192.0.2.1", "192.0.2.2", " 198.51.100.3"}));
    EXPECT_EQ(get_serial(), 4);
}

TEST_F(ServerSettingsTest, LatencyLeaderIsStoredOnlyWhenItChanges) {
    clear_server_latencies();
    update_server_latency("a.example", -1);
    EXPECT_FALSE(std::filesystem::exists(prefs_dir() / "Kestrova2.toml"));
    EXPECT_FALSE(log_.contains("Update rendezvous_server"));

    update_server_latency("a.example", 40);
    EXPECT_EQ(get_config2().rendezvous_server, "a.example");
    update_server_latency("b.example", 80);
    update_server_latency("a.example", 40);
    EXPECT_EQ(log_.messages(zun_common::log::Level::debug, "zun_common::config").size(), 2u);
    update_server_latency("b.example", 10);
    EXPECT_EQ(get_config2().rendezvous_server, "b.example");
    EXPECT_EQ(get_rendezvous_server(), "b.example:21116");
    EXPECT_TRUE(log_.contains("{\"a.example\": 40, \"b.example\": 10}"));
}

TEST_F(ServerSettingsTest, NatType) {
    EXPECT_EQ(get_nat_type(), 0);
    set_nat_type(2);
    EXPECT_EQ(get_nat_type(), 2);
    EXPECT_EQ(load_config2_path(prefs_dir() / "Kestrova2.toml")->nat_type, 2);
}

TEST_F(ServerSettingsTest, ProxyLookupAndSetter) {
    EXPECT_EQ(get_socks(), std::nullopt);
    set_socks(Socks5Server{"127.0.0.1:1080", "u", "p"});
    EXPECT_EQ(get_socks(), (Socks5Server{"127.0.0.1:1080", "u", "p"}));
    set_option("proxy-url", "ignored:1");  // the stored proxy lives in `socks` only
    EXPECT_EQ(get_socks()->proxy, "127.0.0.1:1080");
    set_socks(std::nullopt);
    EXPECT_EQ(get_socks(), std::nullopt);
    EXPECT_FALSE(load_config2_path(prefs_dir() / "Kestrova2.toml")->socks.has_value());

    put_setting(SettingsTable::default_settings, "proxy-url", "d:1");
    put_setting(SettingsTable::default_settings, "proxy-username", "du");
    put_setting(SettingsTable::default_settings, "proxy-password", "");
    set_socks(Socks5Server{"d:1", "du", ""});  // equal to the defaults: nothing stored
    EXPECT_FALSE(get_config2().socks.has_value());
    EXPECT_EQ(get_socks(), (Socks5Server{"d:1", "du", ""}));

    put_setting(SettingsTable::override_settings, "proxy-url", "");
    set_socks(Socks5Server{"x:1", "", ""});
    EXPECT_FALSE(get_config2().socks.has_value());
    EXPECT_EQ(get_socks(), (Socks5Server{"", "", ""}));
}

}  // namespace
