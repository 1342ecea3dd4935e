#include <map>
#include <set>

#include <gtest/gtest.h>

#include "generated_bridge/kestrova_impl.h"

namespace {

using app::bridge::call_table;
using app::bridge::CallKind;

struct Counts {
    int all = 0, sync = 0, async = 0, stream = 0;
};

Counts count_if_name(bool (*pick)(std::string_view)) {
    Counts c;
    for (const auto& call : call_table()) {
        if (!pick(call.name)) continue;
        ++c.all;
        c.sync += call.kind == CallKind::Sync;
        c.async += call.kind == CallKind::Async;
        c.stream += call.kind == CallKind::Stream;
    }
    return c;
}

TEST(CallTable, HasTheCallsOfEveryKind) {
    auto c = count_if_name([](std::string_view) { return true; });
    EXPECT_EQ(c.all, 296);
    EXPECT_EQ(c.sync, 90);
    EXPECT_EQ(c.async, 203);
    EXPECT_EQ(c.stream, 3);
    EXPECT_EQ(app::bridge::kCallCount, 296u);
}

TEST(CallTable, NameFamiliesHaveTheirCounts) {
    auto main = count_if_name([](std::string_view n) { return n.starts_with("main_"); });
    EXPECT_EQ(main.all, 136);
    EXPECT_EQ(main.sync, 49);
    EXPECT_EQ(main.async, 87);
    auto session = count_if_name([](std::string_view n) { return n.starts_with("session_"); });
    EXPECT_EQ(session.all, 110);
    EXPECT_EQ(session.sync, 21);
    EXPECT_EQ(session.async, 87);
    EXPECT_EQ(session.stream, 2);
    EXPECT_EQ(count_if_name([](std::string_view n) { return n.starts_with("cm_"); }).all, 18);
    EXPECT_EQ(count_if_name([](std::string_view n) { return n.starts_with("is_"); }).all, 9);
    EXPECT_EQ(count_if_name([](std::string_view n) { return n.starts_with("install_"); }).all, 5);
    EXPECT_EQ(count_if_name([](std::string_view n) { return n.starts_with("get_") || n.starts_with("set_"); }).all, 9);
    std::set<std::string_view> others;
    for (const auto& call : call_table()) {
        auto n = call.name;
        if (!(n.starts_with("main_") || n.starts_with("session_") || n.starts_with("cm_") || n.starts_with("is_") || n.starts_with("install_") ||
              n.starts_with("get_") || n.starts_with("set_"))) {
            others.insert(n);
        }
    }
    EXPECT_EQ(others.size(), 9u);
    for (auto n : {"translate", "version_to_number", "peer_get_sessions_count", "query_onlines", "start_global_event_stream"}) {
        EXPECT_TRUE(others.count(n)) << n;
    }
    std::set<std::string_view> streams;
    for (const auto& call : call_table()) {
        if (call.kind == CallKind::Stream) streams.insert(call.name);
    }
    EXPECT_EQ(streams, (std::set<std::string_view>{"session_start", "session_start_with_displays", "start_global_event_stream"}));
}

TEST(CallTable, GroupsHaveTheirCounts) {
    std::map<std::string_view, int> groups;
    for (const auto& call : call_table()) ++groups[call.family];
    std::map<std::string_view, int> expected = {{"options", 43}, {"peers", 40},         {"application", 40},   {"platform", 41},     {"session", 31},
                                                {"session_options", 32}, {"session_control", 19}, {"session_input", 18}, {"files", 14}, {"cm", 18}};
    EXPECT_EQ(groups, expected);
}

TEST(CallTable, FixedArgumentsAreTheDocumentedConstants) {
    std::map<std::string, std::string> fixed;
    for (const auto& call : call_table()) {
        for (const auto& a : call.arguments) {
            if (a.fixed) fixed[std::string(call.name) + "." + std::string(a.name)] = std::string(a.fixed_value);
        }
    }
    std::map<std::string, std::string> expected = {
        {"main_get_env.key", "\"DISABLE_KESTROVA_RESTORE_WINDOW_POSITION\""},
        {"main_set_env.key", "\"IS_TERMINAL_ADMIN\""},
        {"main_set_env.value", "\"Y\""},
        {"main_set_home_dir.home", "\"\""},
        {"main_account_auth.rememberMe", "true"},
        {"main_init.customClientConfig", "\"\""},
        {"main_handle_wayland_screencast_restore_token.key", "\"wayland-restore-token\""},
        {"main_test_wallpaper.second", "5"},
        {"main_video_save_directory.root", "false"},
        {"session_set_common.key", "\"continue-insecure-connection\""},
        {"session_get_common_sync.param", "\"\""},
        {"session_switch_display.isDesktop", "true"},
        {"session_get_ui_option.k", "\"custom_scale_percent\""},
        {"session_read_dir_to_remove_recursive.showHidden", "true"},
        {"session_send_files.fileNum", "0"},
        {"cm_get_config.name", "\"hide_cm\""},
    };
    EXPECT_EQ(fixed, expected);
}

TEST(CallTable, MethodNamesFollowTheCamelCaseRule) {
    struct Case {
        const char* snake;
        const char* method;
    } cases[] = {
        {"session_send2fa", "sessionSend2Fa"},          {"main_has_valid_2fa_sync", "mainHasValid2FaSync"},
        {"main_generate2fa", "mainGenerate2Fa"},        {"main_verify2fa", "mainVerify2Fa"},
        {"main_get_local_option", "mainGetLocalOption"}, {"get_local_ui_option", "getLocalUiOption"},
        {"session_get_rgba_size", "sessionGetRgbaSize"}, {"cm_get_clients_length", "cmGetClientsLength"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::bridge::method_name_for(c.snake), c.method);
    }
    std::set<std::string_view> methods;
    int digit_cases = 0;
    for (const auto& call : call_table()) {
        EXPECT_EQ(app::bridge::method_name_for(call.name), call.method) << call.name;
        EXPECT_TRUE(methods.insert(call.method).second) << "two calls map to " << call.method;
        bool plain = true;
        for (size_t i = 1; i < call.name.size(); ++i) {
            if (std::isdigit(static_cast<unsigned char>(call.name[i - 1])) && std::isalpha(static_cast<unsigned char>(call.name[i]))) plain = false;
        }
        digit_cases += plain ? 0 : 1;
    }
    EXPECT_EQ(digit_cases, 4);
}

TEST(CallTable, SymbolsAreTheCallsAndTheAuxiliaryEntries) {
    auto names = app::bridge::wire_symbol_names();
    ASSERT_EQ(names.size(), 301u);
    for (size_t i = 0; i < call_table().size(); ++i) {
        EXPECT_EQ(std::string(names[i]), "wire_" + std::string(call_table()[i].name));
    }
    std::vector<std::string> aux(names.begin() + 296, names.end());
    EXPECT_EQ(aux, (std::vector<std::string>{"register_post_message", "new_uint_8_list_0", "new_int_32_list_0", "new_StringList_0", "free_WireSyncReturn"}));
}

}  // namespace
