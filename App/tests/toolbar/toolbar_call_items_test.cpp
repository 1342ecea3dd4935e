#include <algorithm>

#include <QLabel>
#include <gtest/gtest.h>

#include "../cm/fake_cm.h"
#include "desktop/widgets/toolbar/toolbar_call_items.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "fake_toolbar_core.h"
#include "models/chat_model.h"
#include "models/cm_services.h"
#include "models/ffi_model.h"
#include "models/session_state.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

// A started session with a chat model, the toolbar's fake core and a fake
// engine core for the audio devices.
struct CallItems : public ::testing::Test {
    SessionHarness h;
    FakeToolbarCore core{h.scheduler};
    FakeCmCore audio;
    CmHost host;
    ToolbarEnv env{core, h.scheduler, h.registry};
    CallItems() {
        env.translate = [](const std::string& k) { return k; };
        // The harness's session was made without the controlled side; its chat model is what these items read.
        h.ffi->chatModel = std::make_unique<ChatModel>(std::make_shared<CmServices>(CmServices{audio, h.scheduler, host}),
                                                       h.ffi->sessionId());
        h.start();
        peer("Windows");
    }
    void peer(const std::string& platform) {
        h.core.pushEvent(SessionHarness::peerInfo({{1920, 1080}}, 0, platform));
        h.settle();
    }
    std::optional<ToolbarCallTile> tile(ToolbarItem item) { return toolbarCallTile(item, env, audio, h.ffi); }
    MenuEntries menu(const ToolbarCallTile& t) {
        auto out = ui_engine::spawn(t.menu());
        h.settle();
        return **out;
    }
    static std::string text(const std::shared_ptr<MenuEntryBase>& e) {
        auto* button = dynamic_cast<MenuEntryButton*>(e.get());
        if (!button) return "---";
        MenuTextStyle style;
        std::unique_ptr<QWidget> label(button->labelBuilder()(style));
        return static_cast<QLabel*>(label.get())->text().toStdString();
    }
};

TEST_F(CallItems, RecordingFollowsTheOptionThePermissionAndTheState) {
    struct Case {
        const char* hide;
        const char* permission;  // nullptr: the peer sent none
        bool recording;
        const char* tooltip;      // nullptr: nothing drawn
        QRgb color;
    } cases[] = {
        {"", nullptr, false, "Start session recording", 0xFF2C8CFF},
        {"", "true", true, "Stop session recording", 0xFFE53935},
        {"", "false", false, nullptr, 0},
        {"", "false", true, "Stop session recording", 0xFFE53935},
        {"Y", "true", true, nullptr, 0},
    };
    for (const auto& c : cases) {
        core.answers["main_get_local_option hide-recording-button"] = c.hide;
        h.ffi->ffiModel->clearPermissions();
        if (c.permission) h.core.pushEvent({{"name", "permission"}, {"recording", c.permission}});
        h.settle();
        h.ffi->recordingModel->updateStatus(c.recording);
        auto t = tile(ToolbarItem::recording);
        ASSERT_EQ(t.has_value(), c.tooltip != nullptr) << c.hide << c.recording;
        if (!t) continue;
        EXPECT_EQ(t->tooltip, c.tooltip);
        EXPECT_EQ(t->color, c.color);
        EXPECT_EQ(t->svg, ":/assets/rec.svg");
    }
    // A press asks the core; the state itself changes only with its answer.
    core.answers["main_get_local_option hide-recording-button"] = "";
    h.ffi->recordingModel->updateStatus(false);
    auto start = tile(ToolbarItem::recording);
    ASSERT_TRUE(start);
    start->press();
    h.settle();
    EXPECT_EQ(std::count(h.core.calls.begin(), h.core.calls.end(), "session_record_screen 1"), 1);
    EXPECT_FALSE(h.ffi->recordingModel->isRecording);
}

TEST_F(CallItems, VoiceCallWaitingEndsTheRequestAndConnectedListsTheInputs) {
    auto& chat = *h.ffi->chatModel;
    EXPECT_FALSE(tile(ToolbarItem::voiceCall));
    chat.onVoiceCallIncoming();
    EXPECT_FALSE(tile(ToolbarItem::voiceCall));

    chat.onVoiceCallWaiting();
    auto waiting = tile(ToolbarItem::voiceCall);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->tooltip, "Waiting");
    EXPECT_EQ(waiting->color, 0xFFE53935u);
    ASSERT_TRUE(waiting->press);
    waiting->press();
    h.settle();
    EXPECT_EQ(std::count(h.core.calls.begin(), h.core.calls.end(), "session_close_voice_call"), 1);

    // Connected: "System Sound" (loopback) first and in use while nothing is stored.
    audio.loopback = true;
    audio.soundInputs = {"Microphone " + std::string(80, 'x'), "Line in"};
    chat.onVoiceCallStarted();
    auto connected = tile(ToolbarItem::voiceCall);
    ASSERT_TRUE(connected && connected->menu);
    EXPECT_EQ(connected->tooltip, "Voice call");
    auto entries = menu(*connected);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(text(entries[0]), "\u25C9  System Sound");
    const std::string longOne = text(entries[1]);
    EXPECT_TRUE(longOne.ends_with("\u2026")) << longOne;
    EXPECT_EQ(text(entries[2]), "\u25CB  Line in");
    EXPECT_EQ(text(entries[3]), "---");
    EXPECT_EQ(text(entries[4]), "End call");
    static_cast<MenuEntryButton*>(entries[2].get())->action()();
    h.settle();
    EXPECT_EQ(audio.voiceDevice, "Line in");
    // Choosing the default stores it as the empty text.
    static_cast<MenuEntryButton*>(menu(*connected)[0].get())->action()();
    h.settle();
    EXPECT_EQ(audio.voiceDevice, "");
    static_cast<MenuEntryButton*>(entries[4].get())->action()();
    h.settle();
    EXPECT_EQ(std::count(h.core.calls.begin(), h.core.calls.end(), "session_close_voice_call"), 2);
}

// Shown and hidden by the whole program's road (it needs a window's dialog
// manager); here only the rule that other peers get nothing.
TEST_F(CallItems, MobileActionsOnlyForAndroidPeers) {
    EXPECT_FALSE(tile(ToolbarItem::mobileActions));
    peer("Android");
    EXPECT_FALSE(h.ffi->dialogManager) << "the harness has none";
    EXPECT_FALSE(tile(ToolbarItem::mobileActions));
}

TEST_F(CallItems, TheBarRebuildsOnlyWhenWhatTheyDrawChanges) {
    int changes = 0;
    auto stop = listenToolbarSessionItems(h.ffi, [&] { ++changes; });
    h.ffi->ffiModel->notify();  // nothing these items show
    EXPECT_EQ(changes, 0);
    h.ffi->chatModel->onVoiceCallWaiting();
    h.ffi->chatModel->onVoiceCallWaiting();
    EXPECT_EQ(changes, 1);
    h.ffi->recordingModel->updateStatus(true);
    EXPECT_EQ(changes, 2);
    h.core.pushEvent({{"name", "permission"}, {"recording", "false"}});
    h.settle();
    EXPECT_EQ(changes, 3);
    // The keyboard item is there only with the keyboard permission.
    h.core.pushEvent({{"name", "permission"}, {"keyboard", "false"}});
    h.settle();
    EXPECT_EQ(changes, 4);
    h.core.pushEvent({{"name", "permission"}, {"keyboard", "true"}});
    h.settle();
    EXPECT_EQ(changes, 5);
    stop();
    h.ffi->chatModel->onVoiceCallStarted();
    h.ffi->recordingModel->updateStatus(false);
    EXPECT_EQ(changes, 5);
}

}  // namespace
}  // namespace app::testing
