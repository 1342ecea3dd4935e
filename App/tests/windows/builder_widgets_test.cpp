/*
 * Checks the block on remote changes, from the rule that decides it to the widget that enforces
 * it, together with smaller shared widgets and helpers. The rule runs as coroutines against an
 * in-memory core, with the current time passed in and the scheduler advanced by hand, so no test
 * waits in real time. The widget tests change observables and read the effect straight off the Qt
 * widgets. One test frees the observables before the widgets that watch them, because those
 * widgets cannot count on owning them.
 */
#include <QBuffer>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "common/builder_widgets.h"
#include "common/remote_block.h"
#include "common/desktop_tab_controller.h"
#include "fake_frame_core.h"
#include "reused_after_free.h"
#include "window_fakes.h"

namespace {

using namespace app::common;
using Text = std::expected<std::string, std::string>;

// Answers from two maps, where a missing key gives an empty string, like an option nobody set. An
// entry may also hold an error, which makes that one call fail.
struct BlockCore final : RemoteBlockCore {
    std::map<std::string, Text> common, options;
    double mouseTime = 0;
    // Counts the mouse time checks, so a test can prove that the core was not asked.
    int checks = 0;
    QCoro::Task<Text> mainGetCommon(std::string key) override {
        auto it = common.find(key);
        co_return it == common.end() ? Text("") : it->second;
    }
    QCoro::Task<Text> mainGetOption(std::string key) override {
        auto it = options.find(key);
        co_return it == options.end() ? Text("") : it->second;
    }
    QCoro::Task<std::expected<void, std::string>> mainCheckMouseTime() override {
        ++checks;
        co_return std::expected<void, std::string>{};
    }
    QCoro::Task<std::expected<double, std::string>> mainGetMouseTime() override { co_return mouseTime; }
};

TEST(RemoteBlock, WhoMayBeBlocked) {
    windows_test::FakeEngine engine;
    // A permission of "true" or "false" settles the matter whatever the options say. With an empty
    // one the access mode decides: "view" blocks and "full" does not. For "custom" it depends on
    // the allow option, where "Y" lifts the block and an empty value keeps it.
    struct Case {
        std::string permissions, mode, allow;
        bool blocked;
    } cases[] = {
        {"true", "view", "", false},  // permissions decide first
        {"false", "full", "", true},
        {"", "view", "", true},
        {"", "full", "Y", false},
        {"", "custom", "Y", false},
        {"", "custom", "", true},
    };
    for (const auto& c : cases) {
        BlockCore core;
        core.common["is-remote-modify-enabled-by-control-permissions"] = c.permissions;
        core.options["access-mode"] = c.mode;
        core.options["allow-remote-config-modification"] = c.allow;
        auto r = engine.run(canBeBlocked(core));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.blocked) << c.permissions << "/" << c.mode << "/" << c.allow;
    }
    // An error from the core must reach the caller as it is, not turn into a yes or a no.
    BlockCore failing;
    failing.common["is-remote-modify-enabled-by-control-permissions"] = std::unexpected(std::string("no core"));
    auto r = engine.run(canBeBlocked(failing));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "no core");
}

TEST(RemoteBlock, BlockedWhileTheMouseMovedRemotely) {
    windows_test::FakeEngine engine;
    BlockCore core;
    ui_engine::Observable<bool> block(false);
    // The clock passed in stands at 10000, so the mouse last moved 119 before it, just inside the
    // limit. The second run uses 120 and is no longer blocked.
    core.mouseTime = 10000 - 119;
    // Spawned and not run to completion, because the coroutine waits on the scheduler. It is still
    // pending after 119 ms and answers at 120.
    auto done = ui_engine::spawn(shouldBeBlocked(core, engine.scheduler, block, {}, [] { return 10000.0; }));
    engine.scheduler.advance(std::chrono::milliseconds(119));
    EXPECT_FALSE(done->has_value());
    engine.scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(done->has_value());
    EXPECT_TRUE(block.get());

    core.mouseTime = 10000 - 120;
    done = ui_engine::spawn(shouldBeBlocked(core, engine.scheduler, block, {}, [] { return 10000.0; }));
    engine.scheduler.advance(std::chrono::milliseconds(120));
    ASSERT_TRUE(done->has_value());
    EXPECT_FALSE(block.get());

    // A checker that answers false never asks the core.
    block.set(true);
    // The block was set to true just before, so the false below shows that it was cleared and not
    // merely left alone.
    int checksBefore = core.checks;
    BlockChecker no = []() -> QCoro::Task<std::expected<bool, std::string>> { co_return false; };
    engine.run(shouldBeBlocked(core, engine.scheduler, block, no));
    EXPECT_FALSE(block.get());
    EXPECT_EQ(core.checks, checksBefore);
}

TEST(BuilderWidgets, SelectionBadgeAndBlock) {
    app::testing::qtApp();
    QLineEdit field("123");
    field.selectAll();
    // With the whole text selected, the selection grows with the new text, from 3 characters to 7.
    // Without a selection, the update must not create one.
    updateTextAndPreserveSelection(&field, "123 456");
    EXPECT_EQ(field.text(), "123 456");
    EXPECT_EQ(field.selectedText(), "123 456");
    field.deselect();
    updateTextAndPreserveSelection(&field, "9");
    EXPECT_TRUE(field.selectedText().isEmpty());

    auto count = std::make_shared<ui_engine::Observable<int>>(0);
    // The badge is hidden at zero and shows itself when the count changes. A null count is allowed
    // and keeps it hidden.
    UnreadBadge badge(count);
    EXPECT_TRUE(badge.isHidden());
    count->set(3);
    EXPECT_FALSE(badge.isHidden());
    EXPECT_EQ(badge.text(), "3");
    UnreadBadge none(nullptr);
    EXPECT_TRUE(none.isHidden());

    auto blocked = std::make_shared<ui_engine::Observable<bool>>(false);
    auto* child = new QLineEdit;
    RemoteBlock area(blocked, child, true, {});
    blocked->set(true);
    // A block does three things together: the child ignores the mouse, it refuses the focus, and
    // the mask appears. Lifting it must undo all three.
    EXPECT_TRUE(child->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(child->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(area.maskWidget()->isHidden());
    blocked->set(false);
    EXPECT_FALSE(child->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_NE(child->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(area.maskWidget()->isHidden());
}

// While blocked, no control inside the guarded area takes the focus, nor
// one built inside it meanwhile; unblocked, each gets its own policy back.
TEST(BuilderWidgets, ABlockKeepsTheFocusFromEveryControlInside) {
    app::testing::qtApp();
    auto blocked = std::make_shared<ui_engine::Observable<bool>>(false);
    auto* child = new QWidget;
    // Nested two levels down, so a block that reached only direct children would miss it.
    auto* field = new QLineEdit(new QWidget(child));
    auto* radio = new QRadioButton(child);
    // A policy other than the usual one, so the check at the end proves that the radio button's
    // own value was restored and not a common default.
    radio->setFocusPolicy(Qt::TabFocus);
    RemoteBlock area(blocked, child, false, {});
    area.show();
    field->setFocus();
    blocked->set(true);
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(radio->focusPolicy(), Qt::NoFocus);
    // Changing the policy is not enough: a control that already has the focus must lose it, or
    // typing would still reach it.
    EXPECT_FALSE(field->hasFocus());
    // Created while the block is on. It must be caught at once, yet get back its own StrongFocus
    // afterwards.
    auto* later = new QLineEdit(child);
    later->show();
    EXPECT_EQ(later->focusPolicy(), Qt::NoFocus);
    blocked->set(false);
    EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(radio->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(later->focusPolicy(), Qt::StrongFocus);
    // A plain QWidget starts with NoFocus, so unblocking must not hand it a policy it never had.
    EXPECT_EQ(child->focusPolicy(), Qt::NoFocus);
}

// The shared pointer a caller passes need not own what it points to.
TEST(BuilderWidgets, OutliveTheValuesTheyShow) {
    app::testing::TestEngine engine;
    {
        // The pointer from unowned() does not keep the value alive. The value is freed while the
        // badge exists, and the badge is destroyed at the end of the scope, so its destructor must
        // not touch the observable.
        app::testing::ReusedAfterFree<ui_engine::Observable<int>> count;
        auto badge = std::make_unique<UnreadBadge>(count.unowned());
        count.get().set(2);
        EXPECT_EQ(badge->text(), "2");
        count.free();
    }
    {
        app::testing::ReusedAfterFree<ui_engine::Observable<std::string>> error;
        app::testing::ReusedAfterFree<ui_engine::Observable<bool>> loading;
        // Declared before the banner so that the banner is destroyed first; the other way round,
        // the parent would delete its child and the unique_ptr would delete it again.
        QWidget parent;
        auto banner = std::make_unique<ErrorBanner>(*engine.context, [] {}, error.unowned(), loading.unowned(), &parent);
        error.get().set("Failed");
        EXPECT_FALSE(banner->isHidden());
        error.free();
        loading.free();
    }
    {
        app::testing::ReusedAfterFree<ui_engine::Observable<bool>> blocked;
        auto area = std::make_unique<RemoteBlock>(blocked.unowned(), new QLineEdit, true, [] {});
        blocked.free();
    }
}

TEST(BuilderWidgets, AvatarsFallBack) {
    app::testing::qtApp();
    // With no source and no fallback there is no widget at all, so callers must be ready for null.
    EXPECT_EQ(buildAvatarWidget("", 40), nullptr);
    auto* fallback = new QLabel("A");
    // The very pointer passed in comes back, not a copy or a wrapper around it.
    EXPECT_EQ(buildAvatarWidget("data:image/png;base64,", 40, std::nullopt, fallback), fallback);
    // Bytes that are no image show the fallback too; an empty box without one.
    auto* other = new QLabel("B");
    EXPECT_EQ(buildAvatarWidget("data:image/png;base64,aGVsbG8=", 40, 4.0, other), other);
    std::unique_ptr<QWidget> empty(buildAvatarWidget("data:image/png;base64,aGVsbG8=", 40));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), QSize(0, 0));
    // A real PNG is made in memory, so the test needs no image file. It is 8 pixels wide and must
    // come out scaled to the requested 40.
    QPixmap red(8, 8);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    red.save(&buffer, "PNG");
    std::unique_ptr<QWidget> image(buildAvatarWidget("data:image/png;base64," + png.toBase64().toStdString(), 40));
    auto* label = qobject_cast<QLabel*>(image.get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->pixmap().size(), QSize(40, 40));
    // Neither label was given a parent, so the test still owns both.
    delete fallback;
    delete other;
}

TEST(BuilderWidgets, SmallHelpers) {
    app::testing::qtApp();
    EXPECT_EQ(toShortString(app::ThemeMode::dark), "dark");
    EXPECT_EQ(toShortString(app::ThemeMode::system), "system");
    // An enabled control gets no colour of its own. A disabled one keeps its colour at 0.6
    // opacity, compared with a tolerance because QColor rounds the alpha it stores.
    EXPECT_FALSE(disabledTextColor(true, Qt::black));
    EXPECT_NEAR(disabledTextColor(false, Qt::black)->alphaF(), 0.6, 0.01);

    ui_engine::FakeClipboard clipboard;
    std::vector<std::string> toasts;
    auto toast = [&](const std::string& t) { toasts.push_back(t); };
    auto tr = [](const std::string& k) { return "<" + k + ">"; };
    // An empty fingerprint only shows a message. The second call copies the text and shows it
    // above the translated "Copied".
    onCopyFingerprint("", clipboard, toast, tr);
    onCopyFingerprint("ab:cd", clipboard, toast, tr);
    EXPECT_EQ(toasts, (std::vector<std::string>{"<no fingerprints>", "ab:cd\n<Copied>"}));
    EXPECT_EQ(clipboard.text(), "ab:cd");

    ui_engine::ManualScheduler scheduler;
    ui_engine::InstanceRegistry registry;
    // With no tab controller registered the answer is false, not an error. Once there is one, it
    // is true until another tab is selected.
    EXPECT_FALSE(isInHomePage(registry));
    auto tabs = std::make_shared<app::DesktopTabController>(app::DesktopTabType::main, scheduler);
    registry.put(tabs);
    EXPECT_TRUE(isInHomePage(registry));
    tabs->jumpTo(1);
    EXPECT_FALSE(isInHomePage(registry));

    QString chosen;
    // The radio's value "dark" differs from the current "light", so it starts unchecked, and a
    // click reports its value through the callback.
    std::unique_ptr<QWidget> row(getRadio("Dark", "dark", "light", [&](const QString& v) { chosen = v; }));
    auto* radio = row->findChild<QRadioButton*>();
    ASSERT_TRUE(radio);
    EXPECT_FALSE(radio->isChecked());
    radio->click();
    EXPECT_EQ(chosen, "dark");
    radio->click();
    EXPECT_TRUE(radio->isChecked());  // not toggled off

    // An empty platform name still gives an image of the requested size, so a layout can rely on
    // it.
    EXPECT_EQ(getPlatformImage("", 20).size(), QSize(20, 20));
    QPixmap white(4, 4);
    white.fill(Qt::white);
    // White pixels must come out in exactly the given colour, which shows that the tint replaces
    // the original.
    EXPECT_EQ(svgColor(white, QColor(Qt::blue)).toImage().pixelColor(1, 1), QColor(Qt::blue));
}

}  // namespace
