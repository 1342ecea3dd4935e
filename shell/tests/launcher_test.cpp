#include "launcher.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace shell
