// The local keyboard-layout question: when a session asks it, and its dialog
// on the session's dialog manager.

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/platform_ffi.h"
#include "common/widgets/custom_alert_dialog.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "fake_frame_core.h"
#include "session_fakes.h"
#include "ui_engine/task_result.h"

namespace app::testing {
namespace {

struct KBLayoutDialog : ::testing::Test {
    TestEngine e;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<OverlayDialogManager> manager;
    FakeInputCore input;

    KBLayoutDialog() {
        qtApp();
        ui_engine::spawn(e.context->platformFFI().init("remote,1"));
        e.run();
        window = std::make_unique<QWidget>();
        window->resize(700, 480);
        window->show();
        e.context->rootWidget = window.get();
        manager = std::make_unique<OverlayDialogManager>(*e.context);
    }
    ~KBLayoutDialog() override {
        manager.reset();
        e.context->rootWidget = nullptr;
        window.reset();
        e.run();
    }
    void run() {
        e.run();
        QCoreApplication::processEvents();
        e.run();
    }
    CustomAlertDialog* dialog() const { return window->findChild<CustomAlertDialog*>("kbLayoutTypeChooserDialog"); }
};

TEST_F(KBLayoutDialog, NeverAsksOnThisPlatformAndAChoiceIsReadBack) {
    for (const char* platform : {"Mac OS", "Windows", "Linux", "Android"}) {
        EXPECT_EQ(getLocalPlatformForKBLayoutType(platform), "");
        ui_engine::spawn(showKBLayoutTypeChooserIfNeeded(platform, *manager, input));
    }
    run();
    EXPECT_TRUE(manager->tags().empty());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(input.calls.empty()) << "nothing is read when the question does not matter";
    auto taken = ui_engine::spawn(chooseKBLayoutType("ISO", input, e.context->registry()));
    run();
    EXPECT_TRUE(taken->value_or(false));
    EXPECT_EQ(kbLayoutTypeOf(e.context->registry())->get(), "ISO");
}

TEST_F(KBLayoutDialog, TheDialogNamesThePlatformStaysOpenAfterAChoiceAndClosesOnClose) {
    kbLayoutTypeOf(e.context->registry())->set("");
    showKBLayoutTypeChooser("Linux", *manager, input);
    run();
    auto* shown = dialog();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(manager->tags().size(), 1u);
    std::vector<QString> texts;
    for (auto* label : shown->findChildren<QLabel*>()) texts.push_back(label->text());
    // The fake core translates a key as "<key>": the platform follows the translated text.
    EXPECT_NE(std::find(texts.begin(), texts.end(), QString("<Select local keyboard type> (Linux)")), texts.end());
    auto* chooser = shown->findChild<KBLayoutTypeChooser*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->size(), QSize(360, 200));
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(KESTROVA_SCREENSHOT_DIR "/kb-layout-chooser.png"));

    QTest::mouseClick(chooser->notIso()->image(), Qt::LeftButton);
    run();
    EXPECT_EQ(input.calls, std::vector<std::string>{"set_kb_layout Not ISO"});
    EXPECT_EQ(kbLayoutTypeOf(e.context->registry())->get(), "Not ISO");
    EXPECT_TRUE(static_cast<QRadioButton*>(chooser->notIso()->radio())->isChecked());
    EXPECT_EQ(manager->tags().size(), 1u) << "a choice leaves the dialog open";
    EXPECT_TRUE(window->grab().save(KESTROVA_SCREENSHOT_DIR "/kb-layout-chooser-chosen.png"));

    QPushButton* close = nullptr;
    for (auto* b : shown->findChildren<QPushButton*>())
        if (b->text() == "<Close>") close = b;
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    run();
    EXPECT_TRUE(manager->tags().empty());
}

TEST_F(KBLayoutDialog, EscClosesTheDialogToo) {
    showKBLayoutTypeChooser("Windows", *manager, input);
    run();
    ASSERT_NE(dialog(), nullptr);
    QTest::keyClick(dialog(), Qt::Key_Escape);
    run();
    EXPECT_TRUE(manager->tags().empty());
}

}  // namespace
}  // namespace app::testing
