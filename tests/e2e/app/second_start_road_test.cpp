// A second plain start of the application while it runs, as a user who
// clicks its icon again: the running main window comes up on top of what
// covered it and is asked for the focus, no second one opens, and the second
// process ends with 0. (Without a window manager the X server keeps the
// focus where a later request put it: Qt asks with the time of its last
// event, so the focus itself is not looked at here.)

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;

class SecondStart : public e2e::ShellRoad {};

// Where `id` lies in the stack (higher is nearer the top); -1 when it is not there.
long stackPlace(const std::vector<std::string>& order, const std::string& id) {
    const auto at = std::find(order.begin(), order.end(), id);
    return at == order.end() ? -1 : at - order.begin();
}

TEST_F(SecondStart, APlainSecondStartBringsTheRunningMainWindowUp) {
    std::filesystem::create_directories(shots());
    auto first = startMainWindow();
    const auto main = waitForMainWindow();
    ASSERT_TRUE(main) << first->output();
    ASSERT_EQ(e2e::shownTitled(display(), "Kestrova"), 1);

    // Another program's window over it.
    e2e::Child cover("/usr/bin/xlogo", {"-display", display(), "-geometry",
                                        std::to_string(main->w) + "x" + std::to_string(main->h) + "+" +
                                            std::to_string(main->x) + "+" + std::to_string(main->y)},
                     {});
    std::optional<e2e::WindowBox> logo;
    ASSERT_TRUE(e2e::wait_for([&] {
        logo = e2e::waitForWindow(display(), [&](const e2e::WindowBox& b) { return b.id != main->id && b.w == main->w; }, 0ms);
        return logo.has_value();
    })) << "xlogo did not come up";
    ASSERT_LT(stackPlace(e2e::stackingOrder(display()), main->id), stackPlace(e2e::stackingOrder(display()), logo->id));
    screenshot("second-start-covered.png");

    auto second = launchShell();
    const auto status = second->wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the second start runs on: " << second->collect_output();
    EXPECT_EQ(*status, 0) << second->output();
    EXPECT_NE(second->output().find("[shell] the running Kestrova was brought up"), std::string::npos) << second->output();
    EXPECT_EQ(second->output().find("[App]"), std::string::npos) << "the second start loaded App:\n" << second->output();

    EXPECT_TRUE(e2e::wait_for([&] {
        const auto order = e2e::stackingOrder(display());
        return stackPlace(order, main->id) > stackPlace(order, logo->id);
    })) << "the main window was not brought up:\n" << first->collect_output();
    // The App's road for a link that opens nothing: on top, shown, focused, the active window.
    EXPECT_TRUE(first->wait_for_output("A uri was received: kestrova://, handleByUi: true", 5s)) << first->output();
    EXPECT_TRUE(first->wait_for_output("Bring window 'null' on top", 5s)) << first->output();
    EXPECT_TRUE(first->wait_for_output("[MultiWindowHandler] active window changed: {0}", 5s, 2)) << first->output();
    screenshot("second-start-raised.png");
    EXPECT_EQ(e2e::shownTitled(display(), "Kestrova"), 1) << "a second main window";
    EXPECT_EQ(first->output().find("[App] session window"), std::string::npos) << first->output();
    EXPECT_EQ(stopShell(*first), 0);
}

}  // namespace
