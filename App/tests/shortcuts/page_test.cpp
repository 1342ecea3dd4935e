// The keyboard-shortcut page over a store of its own: what it shows, and
// what each change leaves in the option.

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/platform_ffi.h"
#include "common/widgets/keyboard_shortcuts/page_body.h"
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"
#include "fake_frame_core.h"
#include "models/input_core.h"
#include "ui_engine/scheduler.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// The option store as the core keeps it; a write answers after `delay`.
class StoreCore final : public InputCore {
public:
    explicit StoreCore(ui_engine::Scheduler& s) : scheduler(s) {}
    ui_engine::Scheduler& scheduler;
    std::string stored;
    std::string defaults = R"([{"action":"toggle_fullscreen","key":"f","mods":["primary","shift"]},)"
                           R"({"action":"send_ctrl_alt_del","key":"delete","mods":["primary","alt"]},)"
                           R"({"action":"reset_canvas","key":"r","mods":["primary","alt"]},)"
                           R"({"action":"toggle_chat","key":"c","mods":["primary","alt"]}])";
    std::chrono::milliseconds delay{0};
    int writes = 0;
    int reloads = 0;

    void sessionHandleUiKeyEvent(const std::string&, const std::string&, int, int, bool) override {}
    void sessionHandleUiRawKeyEvent(const std::string&, const std::string&, int, int, int, bool) override {}
    QCoro::Task<Done> sessionInputKey(std::string, std::string, bool, bool, bool, bool, bool, bool) override { co_return true; }
    QCoro::Task<Done> sessionSendMouse(std::string, std::string) override { co_return true; }
    void sessionSendPointer(const std::string&, const std::string&) override {}
    void sessionEnterOrLeave(const std::string&, bool) override {}
    void setCurSessionId(const std::string&) override {}
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetTrackpadSpeed(std::string) override { co_return std::nullopt; }
    bool mainSetCursorPosition(int, int) override { return true; }
    std::string getLocalKbLayoutType() override { return {}; }
    QCoro::Task<Done> setLocalKbLayoutType(std::string) override { co_return true; }
    QCoro::Task<Done> mainSetLocalOption(std::string key, std::string value) override {
        if (delay.count() > 0) co_await ui_engine::sleep_for(scheduler, delay);
        if (key == "keyboard-shortcuts") stored = value;
        ++writes;
        co_return true;
    }
    void mainReloadKeyboardShortcuts() override { ++reloads; }
    std::string mainGetDefaultKeyboardShortcuts() override { return defaults; }
};

struct Rig {
    testing::TestEngine e;
    std::shared_ptr<StoreCore> store = std::make_shared<StoreCore>(e.process->scheduler);
    QWidget window;
    OverlayDialogManager dialogs{*e.context};
    std::unique_ptr<DesktopKeyboardShortcutsPage> page;

    explicit Rig(std::string stored) {
        // The texts as the shipped translations give them.
        for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
                 {"shortcut-page-description",
                  "Key combinations that run an action of the remote session. They work while shortcuts are on and not passed "
                  "through to the remote computer."},
                 {"shortcut-reset-confirm-tip", "Replace all shortcut bindings with the defaults?"},
                 {"shortcut-recording-instruction", "Press the key combination to use for this action."},
                 {"shortcut-recording-press-keys-tip", "Press keys..."},
                 {"shortcut-key-not-supported", "{} cannot be used in a shortcut."},
                 {"shortcut-already-bound-to", "Already bound to"},
                 {"shortcut-must-include-modifiers", "A shortcut must include one of {}."},
                 {"privacy_mode_impl_mag_tip", "Screen capture blocking"},
                 {"privacy_mode_impl_virtual_display_tip", "Virtual display"},
                 {"swap-left-right-mouse", "Swap the left and right mouse buttons"}}) {
            e.process->presetAnswers["translate " + key] = text;
        }
        ui_engine::spawn(e.context->platformFFI().init("main"));
        e.run();
        store->stored = std::move(stored);
        window.resize(900, 640);
        window.show();
        e.context->rootWidget = &window;
        dialogs.setOverlayState(OverlayKeyState(&window));
        page = std::make_unique<DesktopKeyboardShortcutsPage>(*e.context, [s = store] { return s->stored; }, store, &dialogs, &window);
        page->setGeometry(window.rect());
        page->show();
        run();
    }
    ~Rig() {
        // A dialog left open ends while its opener, the page, is still there.
        dialogs.dismissAll();
        run();
        page.reset();
        e.context->rootWidget = nullptr;
        run();
    }
    KeyboardShortcutsPageBody& body() { return *page->body(); }
    void run() {
        for (int i = 0; i < 4; ++i) {
            e.run();
            QCoreApplication::processEvents();
        }
    }
    void advance(std::chrono::milliseconds by) {
        e.process->scheduler.advance(by);
        run();
    }
    json stored() const { return json::parse(store->stored); }
    template <typename W = QWidget>
    W* find(const QString& name) {
        return page->findChild<W*>(name);
    }
    QString combo(const std::string& id) {
        auto* l = find<QLabel>("shortcutCombo:" + QString::fromStdString(id));
        return l ? l->text() : QString("(no row)");
    }
    bool clearShown(const std::string& id) { return find<QToolButton>("shortcutClear:" + QString::fromStdString(id)) != nullptr; }
    QWidget* dialog(const char* tag) { return dialogs.dialogOf(tag); }
    // A key-down as X11 reports it (the recorder reads the keycode).
    void press(QWidget* target, int qtKey, Qt::KeyboardModifiers mods, quint32 x11Keycode, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, qtKey, mods, x11Keycode, 0, 0, text);
        QApplication::sendEvent(target, &down);
        run();
    }
};

const char* kBound = R"({"enabled":true,"pass_through":true,"bindings":[)"
                     R"({"action":"toggle_fullscreen","key":"f","mods":["primary","shift"]},)"
                     R"({"action":"toggle_chat","key":"c","mods":["primary","alt"]},)"
                     R"({"action":"toggle_mute","key":"escape","mods":["ctrl"]},)"
                     R"({"action":"switch_display_next","key":"digit7","mods":[]}]})";

TEST(ShortcutPage, ShowsGroupsOnlyWhileEnabledWithEveryBindingAsStored) {
    Rig off(R"({"enabled":false,"bindings":[{"action":"toggle_chat","key":"c","mods":["primary"]}]})");
    EXPECT_NE(off.find("shortcutPageDescription"), nullptr);
    EXPECT_EQ(off.find("shortcutRow:toggle_chat"), nullptr);

    Rig r(kBound);
    EXPECT_EQ(r.combo("toggle_fullscreen"), "Cmd+Shift+F");  // shown although passed through
    EXPECT_EQ(r.combo("toggle_mute"), "Control+ESCAPE");     // a key outside the table, still editable
    EXPECT_TRUE(r.clearShown("toggle_mute"));
    EXPECT_EQ(r.combo("switch_display_next"), "7");          // empty mods: the key alone
    EXPECT_EQ(r.combo("screenshot"), QString::fromUtf8("\u2014"));
    EXPECT_FALSE(r.clearShown("screenshot"));
    EXPECT_NE(r.find("shortcutEdit:screenshot"), nullptr);
    EXPECT_EQ(r.find("shortcutRow:reset_canvas"), nullptr);
    EXPECT_NE(r.find("shortcutGroup:Display"), nullptr);
}

TEST(ShortcutPage, RecordingAComboHeldElsewhereMovesItOnReplace) {
    Rig r(kBound);
    r.body().onEdit({"screenshot", "Take screenshot"});
    r.run();
    QWidget* d = r.dialog("shortcut-recording");
    ASSERT_NE(d, nullptr);
    auto* recorder = d->findChild<QWidget*>("shortcutRecorder");
    auto* save = d->findChild<QPushButton*>("shortcutRecorderSave");
    ASSERT_TRUE(recorder && save);
    EXPECT_FALSE(save->isEnabled());
    // Shift, then Super+Shift+F (X11 keycodes 50 and 41).
    r.press(recorder, Qt::Key_Shift, Qt::ShiftModifier, 50);
    EXPECT_EQ(d->findChild<QLabel*>("shortcutRecorderCombo")->text(), "Shift");
    EXPECT_FALSE(save->isEnabled());
    r.press(recorder, Qt::Key_F, Qt::MetaModifier | Qt::ShiftModifier, 41, "F");
    EXPECT_EQ(d->findChild<QLabel*>("shortcutRecorderCombo")->text(), "Cmd+Shift+F");
    EXPECT_TRUE(d->findChild<QLabel*>("shortcutRecorderStatus")->text().contains("Toggle fullscreen"));
    EXPECT_TRUE(save->text().contains("Replace"));
    ASSERT_TRUE(save->isEnabled());
    save->click();
    r.run();
    EXPECT_EQ(r.dialog("shortcut-recording"), nullptr);
    EXPECT_EQ(r.combo("screenshot"), "Cmd+Shift+F");
    EXPECT_EQ(r.combo("toggle_fullscreen"), QString::fromUtf8("\u2014"));
    const auto bindings = r.stored()["bindings"];
    EXPECT_EQ(bindings.back().dump(), R"({"action":"screenshot","mods":["primary","shift"],"key":"f"})");
    EXPECT_EQ(r.store->reloads, 1);

    // Escape closes without a result; a click outside does not close it.
    r.body().onEdit({"screenshot", "Take screenshot"});
    r.run();
    d = r.dialog("shortcut-recording");
    ASSERT_NE(d, nullptr);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(r.dialogs.overlayOf("shortcut-recording"), &click);
    r.run();
    ASSERT_NE(r.dialog("shortcut-recording"), nullptr);
    r.press(d->findChild<QWidget*>("shortcutRecorder"), Qt::Key_Escape, Qt::NoModifier, 9);
    EXPECT_EQ(r.dialog("shortcut-recording"), nullptr);
    EXPECT_EQ(r.store->writes, 1);
}

TEST(ShortcutPage, ResetKeepsTheSwitchesAndUnreadableDefaultsChangeNothing) {
    struct Case {
        const char* what;
        std::string stored;
        std::string expected;
    };
    const std::string filtered =
        R"([{"action":"toggle_fullscreen","key":"f","mods":["primary","shift"]},{"action":"toggle_chat","key":"c","mods":["primary","alt"]}])";
    for (const auto& c : std::vector<Case>{
             {"never written", "", R"({"enabled":false,"bindings":)" + filtered + "}"},
             {"switches kept", kBound, R"({"enabled":true,"pass_through":true,"bindings":)" + filtered + "}"},
             {"broken text", "{oops", R"({"enabled":false,"bindings":)" + filtered + "}"}}) {
        Rig r(c.stored);
        ui_engine::spawn(r.body().resetToDefaultsWithConfirm());
        r.run();
        QWidget* d = r.dialog("shortcut-reset");
        ASSERT_NE(d, nullptr) << c.what;
        d->findChild<QPushButton*>("shortcutResetOk")->click();
        r.run();
        EXPECT_EQ(r.store->stored, c.expected) << c.what;
    }
    Rig r(kBound);
    r.store->defaults = R"({"not":"a list"})";
    r.body().resetToDefaults();
    r.run();
    EXPECT_EQ(r.store->stored, kBound);
    EXPECT_TRUE(r.e.logHas("keyboard shortcuts: the default bindings are not a JSON list, nothing was reset"));
}

TEST(ShortcutPage, QuickChangesAreAppliedOneAfterTheOther) {
    Rig r(kBound);
    r.store->delay = 50ms;
    r.body().onClear("toggle_fullscreen");
    r.body().onClear("toggle_chat");
    EXPECT_TRUE(r.body().busy());
    r.advance(50ms);
    r.advance(50ms);
    EXPECT_FALSE(r.body().busy());
    const auto bindings = r.stored()["bindings"];
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0]["action"], "toggle_mute");
    EXPECT_EQ(r.combo("toggle_chat"), QString::fromUtf8("\u2014"));
    // Switching on for the first time seeds the filtered defaults; an empty list stays empty.
    Rig fresh("");
    fresh.body().setShortcutsEnabled(true);
    fresh.run();
    EXPECT_EQ(fresh.stored()["bindings"].size(), 2u);
    EXPECT_EQ(fresh.combo("toggle_chat"), "Cmd+Option+C");
    Rig empty(R"({"bindings":[]})");
    empty.body().setShortcutsEnabled(true);
    empty.run();
    EXPECT_EQ(empty.store->stored, R"({"bindings":[],"enabled":true})");
}

TEST(ShortcutPage, ScreenshotsOfThePageAndTheRecordingDialog) {
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    Rig r(kBound);
    EXPECT_TRUE(r.window.grab().save(KESTROVA_SCREENSHOT_DIR "/shortcut-page.png"));
    r.body().onEdit({"screenshot", "Take screenshot"});
    r.run();
    QWidget* d = r.dialog("shortcut-recording");
    ASSERT_NE(d, nullptr);
    auto* recorder = d->findChild<QWidget*>("shortcutRecorder");
    r.press(recorder, Qt::Key_F, Qt::MetaModifier | Qt::ShiftModifier, 41, "F");
    EXPECT_TRUE(r.window.grab().save(KESTROVA_SCREENSHOT_DIR "/shortcut-recording-conflict.png"));
    r.press(recorder, Qt::Key_S, Qt::MetaModifier | Qt::AltModifier, 39, "S");
    EXPECT_TRUE(r.window.grab().save(KESTROVA_SCREENSHOT_DIR "/shortcut-recording-valid.png"));
    r.press(recorder, Qt::Key_Minus, Qt::MetaModifier, 20, "-");
    EXPECT_TRUE(r.window.grab().save(KESTROVA_SCREENSHOT_DIR "/shortcut-recording-unsupported.png"));
}

}  // namespace
}  // namespace app
