/*
 * Exercises the engine that hands out window ids, launches the windows and carries calls between
 * them. Creating a window and invoking a method both finish on a later scheduler turn, so the
 * tests check first that nothing has happened, then call run_ready. Fake window managers stand in
 * for real windows.
 */
#include "ui_engine/multi_window.h"

#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"

#include <gtest/gtest.h>

namespace ui_engine {
namespace {

using nlohmann::ordered_json;

TEST(MultiWindowEngine, CreatesWindowsFromOneAndStartsTheirEngineOnTheNextTurn) {
    ManualScheduler s;
    MultiWindowEngine engine(s);
    std::vector<std::pair<int, std::string>> launched;
    engine.set_launcher([&](int id, const std::string& args) { launched.emplace_back(id, args); });

    int first = engine.create_window(R"({"type":1,"id":"123"})");
    int second = engine.create_window(R"({"type":2})");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(launched.empty());  // the creator learns the id first
    s.run_ready();
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0], std::make_pair(1, std::string(R"({"type":1,"id":"123"})")));
    EXPECT_EQ(engine.sub_window_ids(), (std::vector<int>{1, 2}));

    // Ids 1 and 2 were given out; dropping 1 must not free it for the next window, or a late call
    // could reach the wrong one.
    engine.detach(1);
    EXPECT_EQ(engine.create_window("{}"), 3);  // ids are never reused
}

TEST(MultiWindowEngine, DeliversNamedCallsToTheOneHandlerOfTheTarget) {
    ManualScheduler s;
    MultiWindowEngine engine(s);
    FakeWindowManager main_window;
    engine.attach(0, &main_window);
    engine.set_method_handler(0, [](MethodCall call) -> QCoro::Task<ordered_json> {
        co_return ordered_json{{"method", call.method}, {"from", call.from_window_id}, {"args", call.arguments}};
    });

    // No window 4 is attached: the sender's id is not checked here, it just reaches the handler as
    // from_window_id.
    auto ok = spawn(engine.invoke_method(4, 0, "bump_mouse", ordered_json{{"dx", 1}, {"dy", -2}}));
    auto missing = spawn(engine.invoke_method(0, 9, "rebuild"));
    // A null handler must give the caller an error result, not a task that stays pending.
    engine.set_method_handler(5, nullptr);
    auto no_handler = spawn(engine.invoke_method(0, 5, "rebuild"));
    EXPECT_FALSE(ok->has_value());  // delivered on a later turn
    s.run_ready();

    ASSERT_TRUE(ok->has_value() && missing->has_value() && no_handler->has_value());
    auto reply = **ok;
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value["method"], "bump_mouse");
    EXPECT_EQ(reply.value["from"], 4);
    EXPECT_EQ(reply.value["args"]["dy"], -2);
    // A failed call is an ordinary finished result with ok false and a text in error, so the test
    // reads it without catching anything.
    auto err = **missing;
    ASSERT_FALSE(err.ok);
    EXPECT_EQ(err.error, "No window with id 9 to call \"rebuild\" on.");
    EXPECT_FALSE((*no_handler)->ok);
}

TEST(MultiWindowEngine, FullScreenGoesToTheWindowOfThatId) {
    ManualScheduler s;
    MultiWindowEngine engine(s);
    FakeWindowManager w;
    engine.attach(3, &w);
    // Unlike invoke_method, this takes effect without a scheduler turn: the fake is in full screen
    // as soon as the call returns.
    auto t = engine.set_full_screen(3, true);
    auto none = engine.set_full_screen(8, true);  // unknown window: nothing happens
    EXPECT_TRUE(w.is_full_screen());
}

}  // namespace
}  // namespace ui_engine
