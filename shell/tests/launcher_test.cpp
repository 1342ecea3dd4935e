#include "launcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace shell {
namespace {

TEST(PlanLaunch, ChoosesLibraryByOptionThenEnvironmentThenBesideExecutable) {
    auto beside = plan_launch({"--cm"}, std::nullopt, "/opt/k/bin");
    EXPECT_EQ(beside.app_library, "/opt/k/bin/libApp.so");
    EXPECT_EQ(beside.app_args, std::vector<std::string>{"--cm"});

    auto env = plan_launch({}, "/x/libApp.so", "/opt/k/bin");
    EXPECT_EQ(env.app_library, "/x/libApp.so");

    auto emptyEnv = plan_launch({}, "", "/opt/k/bin");
    EXPECT_EQ(emptyEnv.app_library, "/opt/k/bin/libApp.so");

    auto option = plan_launch({"multi_window", "--app-lib", "/y/libApp.so", "1", "{}"}, "/x/libApp.so", "/b");
    EXPECT_EQ(option.app_library, "/y/libApp.so");
    EXPECT_EQ(option.app_args, (std::vector<std::string>{"multi_window", "1", "{}"}));
}

TEST(RunApp, MissingLibraryIsReportedNotCrashed) {
    LaunchPlan plan{"/nonexistent/libApp.so", {}};
    EXPECT_EQ(run_app(plan), 127);
}

// The arguments as the kernel shows them: one block of NUL-ended texts.
struct CommandLine {
    std::vector<char> block;
    std::vector<char*> argv;
    explicit CommandLine(const std::vector<std::string>& args) {
        for (const auto& a : args) block.insert(block.end(), a.c_str(), a.c_str() + a.size() + 1);
        for (std::size_t at = 0; at < block.size(); at += std::strlen(&block[at]) + 1) argv.push_back(&block[at]);
    }
    int hide() { return hide_secrets_in_command_line(static_cast<int>(argv.size()), argv.data()); }
    std::string shown() const { return std::string(block.begin(), block.end()); }
};

TEST(HideSecretsInCommandLine, MasksEachSecretInPlaceAndLeavesTheRest) {
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::vector<std::string> args;
        int changed;
        std::string shown;  // the whole block, NULs included
    } cases[] = {
        {"the value after --password", {"Kestrova", "--connect", "123456789", "--password", "pw-secret"}, 1,
         "Kestrova\0--connect\0""123456789\0--password\0***\0\0\0\0\0\0\0"s},
        {"--password=", {"Kestrova", "--password=pw-secret"}, 1, "Kestrova\0--password=***\0\0\0\0\0\0\0"s},
        {"a short password is wiped, not masked", {"Kestrova", "--password", "pw"}, 1,
         "Kestrova\0--password\0\0\0\0"s},
        {"an empty password shows nothing anyway", {"Kestrova", "--password", ""}, 0, "Kestrova\0--password\0\0"s},
        {"the last --password has no value", {"Kestrova", "--password"}, 0, "Kestrova\0--password\0"s},
        {"a link's password and token",
         {"Kestrova", "kestrova://connection/new/123456789?password=pw-secret&connToken=tok-secret&relay"}, 1,
         "Kestrova\0kestrova://connection/new/123456789?password=***&connToken=***&relay\0"s +
             std::string(13, '\0')},
        {"a window argument's password", {"Kestrova", "multi_window", "1", R"({"id":"1","password":"pw-secret"})"}, 1,
         "Kestrova\0multi_window\0""1\0{\"id\":\"1\",\"password\":\"***\"}\0"s + std::string(6, '\0')},
        {"no secret: untouched, a JSON text not re-written",
         {"Kestrova", "multi_window", "1", R"({ "type": 2 })", "--cm", "kestrova://connection/new/1?relay"}, 0,
         "Kestrova\0multi_window\0""1\0{ \"type\": 2 }\0--cm\0kestrova://connection/new/1?relay\0"s},
        {"the program's own name is never read", {"--password=pw-secret"}, 0, "--password=pw-secret\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommandLine line(c.args);
        const std::size_t size = line.block.size();
        EXPECT_EQ(line.hide(), c.changed);
        EXPECT_EQ(line.block.size(), size);
        EXPECT_EQ(line.shown(), c.shown);
        if (c.changed > 0) EXPECT_EQ(line.shown().find("secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace shell
