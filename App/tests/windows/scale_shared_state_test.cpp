#include <gtest/gtest.h>

#include "common/custom_scale.h"
#include "models/shared_state.h"
#include "window_fakes.h"

namespace {

using namespace app::common;

TEST(CustomScale, ParseClampAndFactor) {
    EXPECT_EQ(parseCustomScalePercent(std::nullopt), 100);
    EXPECT_EQ(parseCustomScalePercent(""), 100);
    EXPECT_EQ(parseCustomScalePercent("abc"), 100);
    EXPECT_EQ(parseCustomScalePercent("12.5"), 100);
    EXPECT_EQ(parseCustomScalePercent("3"), 5);
    EXPECT_EQ(parseCustomScalePercent("2000"), 1000);
    EXPECT_EQ(parseCustomScalePercent("-7"), 5);
    EXPECT_EQ(parseCustomScalePercent("99999999999999999999"), 1000);
    EXPECT_DOUBLE_EQ(percentToScale(250), 2.5);
    EXPECT_DOUBLE_EQ(percentToScale(2000), 10.0);

    windows_test::FakeEngine engine;
    engine.core.sessionUi["s1"] = "250";
    engine.core.sessionUi["s2"] = std::nullopt;
    EXPECT_DOUBLE_EQ(engine.run(getSessionCustomScale(engine.core, "s1")), 2.5);
    EXPECT_EQ(engine.run(getSessionCustomScalePercent(engine.core, "s2")), 100);
}

TEST(SharedStates, InitResetsAllButPrivacyModeAndRemoveDropsAll) {
    namespace ss = app::shared_state;
    ui_engine::InstanceRegistry registry;
    app::initSharedStates(registry, "p1");
    EXPECT_EQ(registry.size(), 10u);
    auto privacy = ss::privacyMode(registry, "p1");
    auto block = ss::blockInput(registry, "p1");
    ASSERT_TRUE(privacy && block);
    privacy->set("on");
    block->set(true);
    ss::currentDisplay(registry, "p1")->set(2);
    ss::keyboardEnabled(registry, "p1")->set(false);
    ss::unreadChatCount(registry, "p1")->set(4);

    app::initSharedStates(registry, "p1");  // a second page for the same peer
    EXPECT_EQ(ss::privacyMode(registry, "p1"), privacy);  // the same observable
    EXPECT_EQ(privacy->get(), "on");
    EXPECT_FALSE(block->get());
    EXPECT_EQ(ss::currentDisplay(registry, "p1")->get(), 0);
    EXPECT_TRUE(ss::keyboardEnabled(registry, "p1")->get());
    EXPECT_EQ(ss::unreadChatCount(registry, "p1")->get(), 0);
    EXPECT_FALSE(ss::zoomCursor(registry, "p1")->get());
    EXPECT_TRUE(registry.is_registered<ss::BoolState>("peer_{zoom-cursor}_p1"));

    app::initSharedStates(registry, "p2");
    app::removeSharedStates(registry, "p1");
    EXPECT_EQ(registry.size(), 10u);  // only p2's remain
    EXPECT_FALSE(ss::privacyMode(registry, "p1"));
    EXPECT_FALSE(ss::fingerprint(registry, "p1"));
    EXPECT_TRUE(ss::fingerprint(registry, "p2"));
}

}  // namespace
