#include <gtest/gtest.h>

#include "common/widgets/keyboard_shortcuts/shortcut_actions.h"
#include "common/widgets/keyboard_shortcuts/shortcut_utils.h"
#include "models/local_ui_shortcut_dispatcher.h"
#include "models/shortcut_model.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

using json = nlohmann::ordered_json;

TEST(ShortcutActions, TableAndPlatformFilter) {
    const auto all = shortcut_actions::allActionEntries(shortcut_actions::kKeyboardShortcutActionGroups());
    EXPECT_EQ(all.size(), 55u);
    EXPECT_EQ(shortcut_actions::kKeyboardShortcutActionGroups().size(), 6u);
    EXPECT_EQ(all.front().actionId, "switch_display_next");
    EXPECT_EQ(all[13].actionId, "view_mode_original");
    EXPECT_EQ(all.back().actionId, "switch_tab_prev");
    const auto filtered = shortcut_actions::filterKeyboardShortcutActionGroupsForPlatform({});
    EXPECT_EQ(shortcut_actions::allActionEntries(filtered).size(), 54u);
    EXPECT_EQ(filtered[1].children.size(), 9u);
}

TEST(ShortcutUtils, KeyNamesModsAndSanitiser) {
    using shortcut_utils::physicalKeyName;
    EXPECT_EQ(physicalKeyName(0x70004), "a");
    EXPECT_EQ(physicalKeyName(0x7001E), "digit1");
    EXPECT_EQ(physicalKeyName(0x70027), "digit0");
    EXPECT_EQ(physicalKeyName(0x70058), "enter");
    EXPECT_EQ(physicalKeyName(0x70052), "arrow_up");
    for (std::uint32_t none : {0x70029u, 0x7002Du, 0x70068u, 0x700E0u, 0xC00B1u}) EXPECT_FALSE(physicalKeyName(none)) << std::hex << none;
    EXPECT_EQ(shortcut_utils::canonicalShortcutModsForSave({"shift", "primary", "ctrl", "super"}),
              (std::vector<std::string>{"primary", "ctrl", "shift"}));
    auto cleaned = shortcut_utils::shortcutBindingMapsFrom(json::parse(R"([
        {"action":"a","key":"k","mods":["ctrl","ctrl"],"extra":1},
        {"action":"b","key":"k","mods":["meta"]},
        {"action":"c","key":"k","mods":"ctrl"},
        {"action":"d","key":"k"},
        {"action":"e","key":"k","mods":[]},
        {"action":1,"key":"k","mods":[]}, 7])"));
    EXPECT_EQ(cleaned.dump(), R"([{"action":"a","key":"k","mods":["ctrl","ctrl"],"extra":1},{"action":"e","key":"k","mods":[]}])");
    EXPECT_EQ(shortcut_utils::shortcutBindingMapsFrom(json::object()).dump(), "[]");
    EXPECT_TRUE(shortcut_utils::shouldSeedDefaultShortcutBindings(json::object()));
    EXPECT_FALSE(shortcut_utils::shouldSeedDefaultShortcutBindings(json::parse(R"({"bindings":null})")));
}

TEST(ShortcutConfig, ParseAndPlatformView) {
    struct Case {
        const char* text;
        bool enabled;
        bool passThrough;
        std::size_t bindings;
    };
    const Case cases[] = {{"", false, false, 0},
                          {"not json", false, false, 0},
                          {"[1,2]", false, false, 0},
                          {R"({"enabled":"true","pass_through":1})", false, false, 0},
                          {R"({"enabled":true,"pass_through":true,"bindings":[{"action":"x","key":"a","mods":[]}]})", true, true, 1}};
    for (const auto& c : cases) {
        auto config = ShortcutConfig::parse(c.text);
        EXPECT_EQ(config.enabled, c.enabled) << c.text;
        EXPECT_EQ(config.passThrough, c.passThrough) << c.text;
        EXPECT_EQ(config.bindings.size(), c.bindings) << c.text;
    }
    auto config = ShortcutConfig::parse(
        R"({"enabled":true,"bindings":[{"action":"reset_canvas","key":"r","mods":["alt"]},{"action":"not_in_table","key":"n","mods":["alt"]}]})");
    auto active = config.forPlatform({});
    ASSERT_EQ(active.bindings.size(), 1u);
    EXPECT_EQ(active.bindings[0]["action"], "not_in_table");
}

class ShortcutModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.start();
        h.settle();
    }
    std::string stored() { return h.core.answer("main_get_local_option keyboard-shortcuts"); }
    SessionHarness h;
};

TEST_F(ShortcutModelTest, SetEnabledSeedsDefaultsOnceAndSettersKeepOtherKeys) {
    h.input.defaults = R"([{"action":"toggle_fullscreen","key":"f","mods":["primary"]},{"action":"send_ctrl_alt_del","key":"delete","mods":["ctrl","alt"]},{"action":"reset_canvas","key":"r","mods":["alt"]}])";
    EXPECT_FALSE(ShortcutModel::isEnabled(*h.ffi));
    ui_engine::spawn(ShortcutModel::setEnabled(h.core, h.input, true));
    h.settle();
    EXPECT_EQ(stored(), R"({"enabled":true,"bindings":[{"action":"toggle_fullscreen","key":"f","mods":["primary"]}]})");
    EXPECT_EQ(h.input.with("reload_keyboard_shortcuts").size(), 1u);
    EXPECT_TRUE(ShortcutModel::isEnabled(*h.ffi));

    h.core.answers["main_get_local_option keyboard-shortcuts"] = R"({"other":5,"bindings":[]})";
    ui_engine::spawn(ShortcutModel::setEnabled(h.core, h.input, true));
    ui_engine::spawn(ShortcutModel::setPassThrough(h.core, h.input, true));
    h.settle();
    EXPECT_EQ(stored(), R"({"other":5,"bindings":[],"enabled":true,"pass_through":true})");
    EXPECT_TRUE(ShortcutModel::isPassThrough(*h.ffi));
}

TEST_F(ShortcutModelTest, RefresherRunsFirstAndAReplacedOneDropsTheTrigger) {
    std::vector<std::string> ran;
    auto& model = *h.ffi->shortcutModel;
    model.registerAction("refresh", [&]() {
        ran.push_back("handler");
        return []() -> QCoro::Task<> { co_return; }();
    });
    model.registerRefresher({"refresh"}, [&]() {
        return [](std::vector<std::string>& ran, auto& scheduler) -> QCoro::Task<> {
            ran.push_back("refresher");
            co_await ui_engine::sleep_for(scheduler, std::chrono::milliseconds(10));
        }(ran, h.scheduler);
    });
    model.onTriggered("refresh");
    h.scheduler.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(ran, (std::vector<std::string>{"refresher", "handler"}));
    ran.clear();
    model.onTriggered("refresh");
    model.registerRefresher({"refresh"}, []() -> QCoro::Task<> { co_return; });
    h.scheduler.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(ran, (std::vector<std::string>{"refresher"}));
    model.onTriggered("missing");
    h.settle();
    EXPECT_TRUE(h.logged("shortcut_triggered: no handler for missing"));
}

// Holds a coroutine until the test resumes it: a release still running.
struct Gate {
    std::coroutine_handle<>* slot;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { *slot = h; }
    void await_resume() const noexcept {}
};

struct DispatcherFixture {
    ui_engine::ManualScheduler scheduler;
    std::shared_ptr<LocalShortcutStatics> statics = std::make_shared<LocalShortcutStatics>();
    std::vector<std::string> fired;
    std::vector<std::string> log;
    LocalUiShortcutDispatcher d{statics, [this](const std::string& a) { fired.push_back(a); },
                                [this](const std::string& l) { log.push_back(l); }};
};

TEST(LocalShortcutDispatcher, KeyUpGroupFiresAtReleaseAndRepeatsAreSwallowed) {
    DispatcherFixture f;
    auto match = [] { return std::optional<std::string>("close_tab"); };
    EXPECT_FALSE(f.d.tryDispatch(0x70004, false, true));  // an up of a key that fired nothing goes on
    EXPECT_TRUE(f.d.tryDispatch(0x7001A, true, false, match));
    EXPECT_TRUE(f.d.tryDispatch(0x7001A, false, false));  // repeat
    f.scheduler.run_ready();
    EXPECT_TRUE(f.fired.empty());
    EXPECT_TRUE(f.d.tryDispatch(0x7001A, false, true));
    EXPECT_EQ(f.fired, (std::vector<std::string>{"close_tab"}));
}

TEST(LocalShortcutDispatcher, ClipboardWaitsForItsReleaseAndForwardedKeysAreReleasedFirst) {
    DispatcherFixture f;
    std::vector<std::string> order;
    bool released = false;
    std::coroutine_handle<> waiting;
    LocalUiShortcutDispatcher::Work release = [&]() {
        return [](std::coroutine_handle<>& waiting, bool& released, std::vector<std::string>& order) -> QCoro::Task<> {
            Gate gate{&waiting};
            co_await gate;
            released = true;
            order.push_back("modifiers released");
        }(waiting, released, order);
    };
    f.d.recordForwardedKey(0x70005, true, [&]() {
        order.push_back("b released");
        return []() -> QCoro::Task<> { co_return; }();
    });
    f.d.recordForwardedKey(0x700E0, true, []() -> QCoro::Task<> { co_return; });  // modifiers are not kept
    EXPECT_EQ(f.d.forwardedKeyCount(), 1u);
    auto match = [] { return std::optional<std::string>("send_clipboard_keystrokes"); };
    EXPECT_TRUE(f.d.tryDispatchRaw(0x70019, true, false, match, release));
    EXPECT_TRUE(f.d.tryDispatchRaw(0x70019, false, true));
    EXPECT_TRUE(f.fired.empty());
    ASSERT_TRUE(waiting);
    waiting.resume();
    EXPECT_TRUE(released);
    EXPECT_EQ(f.fired, (std::vector<std::string>{"send_clipboard_keystrokes"}));
    EXPECT_EQ(order, (std::vector<std::string>{"modifiers released", "b released"}));
}

TEST(LocalShortcutDispatcher, ClearDropsAShortcutWaitingForItsRelease) {
    DispatcherFixture f;
    std::coroutine_handle<> waiting;
    auto match = [] { return std::optional<std::string>("toggle_fullscreen"); };
    f.d.tryDispatchRaw(0x70009, true, false, match, [&]() {
        return [](std::coroutine_handle<>& waiting) -> QCoro::Task<> {
            Gate gate{&waiting};
            co_await gate;
        }(waiting);
    });
    f.d.clear();
    waiting.resume();
    EXPECT_TRUE(f.fired.empty());
}

}  // namespace
}  // namespace app::testing

#include "models/shared_state.h"

namespace app::testing {
namespace {

TEST(PeerBoolOption, TagInitTwiceResetsAndDeleteOfNoneDoesNothing) {
    ui_engine::InstanceRegistry registry;
    EXPECT_EQ(PeerBoolOption::tag("123456789"), "peer_{zoom-cursor}_123456789");
    PeerBoolOption::remove(registry, "123456789");
    EXPECT_EQ(PeerBoolOption::find(registry, "123456789"), nullptr);
    PeerBoolOption::init(registry, "123456789", [] { return false; });
    auto flag = PeerBoolOption::find(registry, "123456789");
    flag->set(true);
    PeerBoolOption::init(registry, "123456789", [] { return false; });
    EXPECT_FALSE(flag->get());
    EXPECT_EQ(PeerBoolOption::find(registry, "123456789"), flag);
    PeerBoolOption::remove(registry, "123456789");
    EXPECT_EQ(PeerBoolOption::find(registry, "123456789"), nullptr);
}

}  // namespace
}  // namespace app::testing
