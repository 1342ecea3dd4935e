// The transcribed tables, checked against their counts, order and the types
// that the readers act on.

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "ipc/data.h"
#include "ipc/data_nested_codec.h"
#include "ipc/data_records.h"

namespace kestrova::ipc {
namespace {

template <std::size_t I>
constexpr ContentKind kind_of_type() {
    using A = std::variant_alternative_t<I, Data::Value>;
    if constexpr (detail::is_unit_v<A>) return ContentKind::none;
    else if constexpr (detail::Record<A>) return ContentKind::variant_record;
    else return ContentKind::plain_value;  // refined below by the table itself
}

template <std::size_t I>
constexpr bool type_reads_without_content() {
    using A = std::variant_alternative_t<I, Data::Value>;
    if constexpr (detail::is_unit_v<A>) return true;
    else return detail::reads_as_absent<typename detail::AltContent<A>::type>();
}

TEST(DataTable, SixtyOneVariantsInOrder) {
    ASSERT_EQ(kDataVariants.size(), 61u);
    EXPECT_EQ(kDataNames[0], "Login");
    EXPECT_EQ(kDataNames[16], "FS");
    EXPECT_EQ(kDataNames[18], "SyncConfig");
    EXPECT_EQ(kDataNames[31], "DataPortableService");
    EXPECT_EQ(kDataNames[53], "TrustedDeviceResponse");
    EXPECT_EQ(kDataNames[60], "ControlPermissionsRemoteModify");
    std::set<std::string_view> unique(kDataNames.begin(), kDataNames.end());
    EXPECT_EQ(unique.size(), 61u);
}

TEST(DataTable, GroupsOfContentKinds) {
    std::vector<std::string_view> units, optional, absent;
    for (const auto& v : kDataVariants) {
        if (v.content == ContentKind::none) units.push_back(v.name);
        if (v.content == ContentKind::optional_plain_value || v.content == ContentKind::optional_tuple_array ||
            v.content == ContentKind::optional_string_map || v.content == ContentKind::optional_proxy_record) {
            optional.push_back(v.name);
        }
        if (v.reads_without_content) absent.push_back(v.name);
    }
    EXPECT_EQ(units, (std::vector<std::string_view>{"Authorize", "Close", "Test", "TestRendezvousServer",
                                                    "Deployed", "Empty", "Disconnected", "SwitchSidesBack",
                                                    "VoiceCallIncoming", "StartVoiceCall", "CheckHwcodec"}));
    EXPECT_EQ(optional, (std::vector<std::string_view>{
                            "SystemInfo", "UserSid", "OnlineStatus", "Options", "NatType", "ConfirmedKey",
                            "Socks", "SyncConfig", "VideoConnCount", "HwCodecConfig", "InstallOption",
                            "SocksWs", "HasNoActiveConns", "ControlPermissionsRemoteModify"}));
    EXPECT_EQ(absent.size(), 25u);
}

TEST(DataTable, TypesAgreeWithTheTable) {
    constexpr auto absent = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<bool, 61>{type_reads_without_content<I>()...};
    }(std::make_index_sequence<61>{});
    constexpr auto kinds = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<ContentKind, 61>{kind_of_type<I>()...};
    }(std::make_index_sequence<61>{});
    for (std::size_t i = 0; i < 61; ++i) {
        EXPECT_EQ(absent[i], kDataVariants[i].reads_without_content) << kDataNames[i];
        EXPECT_EQ(kinds[i] == ContentKind::none, kDataVariants[i].content == ContentKind::none) << kDataNames[i];
        EXPECT_EQ(kinds[i] == ContentKind::variant_record, kDataVariants[i].content == ContentKind::variant_record)
            << kDataNames[i];
    }
}

TEST(DataTable, EveryNameReadsBackAsItsPosition) {
    for (std::size_t i = 0; i < kDataNames.size(); ++i) EXPECT_EQ(Data::variant_from_name(kDataNames[i]), i);
    auto err = Data::variant_from_name("close");
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().kind, json::ErrorKind::unknown_variant);
    // The error lists all 61 names in table order.
    std::size_t at = 0;
    for (auto name : kDataNames) {
        at = err.error().message.find("`" + std::string(name) + "`", at);
        ASSERT_NE(at, std::string::npos) << name;
    }
}

TEST(LoginTable, NineteenMembersInOrder) {
    ASSERT_EQ(kLoginFields.size(), 19u);
    EXPECT_EQ(kLoginFields.front(), "id");
    EXPECT_EQ(kLoginFields[4], "peer_id");
    EXPECT_EQ(kLoginFields[13], "file_transfer_enabled");
    EXPECT_EQ(kLoginFields.back(), "from_switch");
    for (std::size_t i = 0; i < 19; ++i) EXPECT_EQ(Data::login_field_from_str(kLoginFields[i]), i);
    EXPECT_EQ(Data::login_field_from_str("ID"), 19u);
    EXPECT_EQ(Data::login_field_from_str("version"), 19u);
    // The reader's members are the table's: leaving out member i names it,
    // and the written record lists them in table order.
    const std::string written = Data(data::Login{}).serialize();
    std::size_t at = 0;
    for (std::size_t i = 0; i < 19; ++i) {
        at = written.find("\"" + std::string(kLoginFields[i]) + "\":", at);
        ASSERT_NE(at, std::string::npos) << kLoginFields[i];
        std::string without = written;
        without.replace(at, 2 + kLoginFields[i].size(), "\"x" + std::string(kLoginFields[i]) + "\"");
        auto d = Data::deserialize(without);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().message, "missing field `" + std::string(kLoginFields[i]) + "`");
    }
}

TEST(KeyTable, EightyTwoKeysInDeclarationOrder) {
    ASSERT_EQ(kKeyNames.size(), 82u);
    EXPECT_EQ(kKeyNames[9], "F1");
    EXPECT_EQ(kKeyNames[10], "F10");
    EXPECT_EQ(kKeyNames[12], "F12");
    EXPECT_EQ(kKeyNames[13], "F2");
    EXPECT_EQ(kKeyNames[20], "F9");
    EXPECT_EQ(kKeyNames[34], "Windows");
    EXPECT_EQ(kKeyNames[35], "Numpad0");
    EXPECT_EQ(kKeyNames[68], "RWin");
    EXPECT_EQ(kKeyNames[79], "RightAlt");
    EXPECT_EQ(kKeyNames[80], "Layout");
    EXPECT_EQ(kKeyNames[81], "Raw");
    std::set<std::string_view> unique(kKeyNames.begin(), kKeyNames.end());
    EXPECT_EQ(unique.size(), 82u);
}

TEST(SmallUnionTables, CountsAndOrder) {
    EXPECT_EQ(kMouseButtonNames, (std::array<std::string_view, 9>{"Left", "Middle", "Right", "Back", "Forward",
                                                                   "ScrollUp", "ScrollDown", "ScrollLeft",
                                                                   "ScrollRight"}));
    EXPECT_EQ(kPortableServiceNames,
              (std::array<std::string_view, 11>{"Ping", "Pong", "AuthToken", "AuthResult", "ConnCount", "Mouse",
                                                "Pointer", "Key", "RequestStart", "WillClose", "CmShowElevation"}));
    EXPECT_EQ(std::variant_size_v<decltype(DataPortableService{}.value)>, 11u);
    EXPECT_EQ(std::variant_size_v<decltype(DataMouse{}.value)>, kMouseNames.size());
    EXPECT_EQ(std::variant_size_v<decltype(DataKeyboard{}.value)>, kKeyboardNames.size());
    EXPECT_EQ(std::variant_size_v<decltype(CustomEvent{}.value)>, kCustomEventNames.size());
    EXPECT_EQ(std::variant_size_v<decltype(PrivacyModeState{}.value)>, kPrivacyModeStateNames.size());
    EXPECT_EQ(std::variant_size_v<decltype(TrustedDeviceManagement{}.value)>, kTrustedDeviceManagementNames.size());
}

// The hashed lookup that the readers use finds what a plain search of the
// same table finds, for every name and for near misses of each.
TEST(NameTables, HashedLookupAgreesWithThePlainSearch) {
    const std::vector<std::span<const std::string_view>> tables = {
        kDataNames, kLoginFields, kKeyNames, kMouseButtonNames, kKeyboardNames, kKeyboardResponseNames,
        kMouseNames, kControlNames, kPortableServiceNames, kPrivacyModeStateNames, kCustomEventNames,
        kTrustedDeviceManagementNames, kTrustedDeviceResponseNames, kSwitchSidesUuidModeNames, kResultNames,
        fs::kFsNames};
    for (const auto& names : tables) {
        const NameTable table(names);
        std::vector<std::string> probes = {"", "x", "t", "c", "Ok ", "layout"};
        for (auto name : names) {
            std::string n(name);
            probes.push_back(n);
            probes.push_back(n + "x");
            probes.push_back(n.substr(0, n.size() - 1));
            probes.push_back(n.substr(1));
            std::string other_case = n;
            other_case[0] = static_cast<char>(other_case[0] ^ 0x20);
            probes.push_back(other_case);
            // One byte changed at each place: most of them keep the length
            // and the bytes the table hashes, so only the comparison tells.
            for (std::size_t at = 0; at < n.size(); ++at) {
                std::string one_off = n;
                one_off[at] = static_cast<char>(one_off[at] + 1);
                probes.push_back(one_off);
            }
        }
        for (const auto& probe : probes) EXPECT_EQ(table.find(probe), find_name(names, probe)) << probe;
    }
}

TEST(FsTable, EighteenVariantsAndSeventeenExpectations) {
    ASSERT_EQ(fs::kFsNames.size(), 18u);
    ASSERT_EQ(std::variant_size_v<fs::FS::Value>, 18u);
    ASSERT_EQ(fs::kFsRecordExpectations.size(), 17u);
    std::size_t e = 0;
    for (std::size_t i = 0; i < 18; ++i) {
        if (fs::kFsNames[i] == "SendConfirm") {
            EXPECT_EQ(i, 12u);
            continue;
        }
        EXPECT_EQ(fs::kFsRecordExpectations[e++], "struct variant FS::" + std::string(fs::kFsNames[i]));
    }
    EXPECT_EQ(fs::kFsNames.front(), "ReadEmptyDirs");
    EXPECT_EQ(fs::kFsNames.back(), "ReadAllFiles");
}

}  // namespace
}  // namespace kestrova::ipc
