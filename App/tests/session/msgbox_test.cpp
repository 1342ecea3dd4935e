// The session model's message boxes and notices in virtual time: which
// dialog each "msgbox" opens, the automatic retry and its doubling
// delay, the offline window, the restart reconnect, relay hints, toasts,
// cancel_msgbox and the screenshot choice.

#include <gtest/gtest.h>

#include <limits>

#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

// The expected box keys are built from this value, so it must equal the id of the harness's
// session.
const std::string kSid = "8f3a3d4e-5b6c-4d7e-8f90-a1b2c3d4e5f6";

class MsgBoxTest : public ::testing::Test {
protected:
    // The dialog host appears in the harness through the sessionDialogs() call, so that call must
    // come before the tests read h.dialogs. A fatal assertion here keeps the test body from
    // running on a null pointer.
    void SetUp() override {
        h.start();
        h.ffi->sessionDialogs();
        ASSERT_NE(h.dialogs, nullptr);
    }
    void box(const std::string& type, const std::string& title, const std::string& text, bool hasRetry = false) {
        nlohmann::json e = {{"name", "msgbox"}, {"type", type}, {"title", title}, {"text", text}, {"link", ""}};
        // The flag is sent as the text "true" and left out otherwise, so a box without retry has
        // no such field at all.
        if (hasRetry) e["hasRetry"] = "true";
        send(e);
    }
    void send(const nlohmann::json& e) {
        h.core.pushEvent(e);
        h.settle();
    }
    // Timers may resume coroutines, and settling afterwards lets these finish before the test
    // looks at the dialogs.
    void advance(std::chrono::milliseconds by) {
        h.scheduler.advance(by);
        h.settle();
    }
    std::vector<std::string> shown() const { return h.dialogs->shown(); }
    FfiModel& model() { return *h.ffi->ffiModel; }
    SessionHarness h;
};

// The cases share one session, so dialogs and relative mouse mode are put back before each of
// them. Leaving the mode follows from the title as well as the type: the "info" row with
// "Connection Error" leaves it, while password, approval and block dialogs do not.
TEST_F(MsgBoxTest, EachTypeOpensItsDialogAndErrorsLeaveRelativeMouseMode) {
    struct Case {
        std::string type, title, text;
        std::string shown;  // the first entry the dialog host records
        bool leavesRelativeMode;
    };
    const std::vector<Case> cases = {
        {"re-input-password", "Wrong Password", "Wrong Password", "wrongPassword|" + kSid + "|re-input-password|Wrong Password|Wrong Password", false},
        {"input-2fa", "2FA", "", "enter2Fa|" + kSid, false},
        {"input-password", "Password Required", "", "enterPassword|" + kSid, false},
        {"terminal-admin-login", "", "", "enterUserLogin|" + kSid + "|nowait", false},
        {"terminal-admin-login-request-approval", "", "", "enterUserLogin|" + kSid + "|wait", false},
        {"terminal-admin-login-password", "", "", "enterUserLoginAndPassword|" + kSid, false},
        {"wait-remote-accept-nook", "Prompt", "wait", "waitAccept|wait-remote-accept-nook|Prompt|wait", false},
        {"on-uac", "Prompt", "uac", "onBlock|" + kSid + "|on-uac|Prompt|uac", false},
        {"on-foreground-elevated", "Prompt", "fg", "onBlock|" + kSid + "|on-foreground-elevated|Prompt|fg", false},
        {"wait-uac", "", "", kSid + "-wait-uac", false},
        {"elevation-error", "Elevation Error", "No permission", "elevationError|" + kSid + "|elevation-error|Elevation Error|No permission", true},
        // The table's first match wins: a privacy title on an error type is still a privacy box (3 s later).
        {"info", "Connection Error", "Reset by the peer", kSid + "-info-Connection Error-Reset by the peer-", true},
        {"error", "Prompt", "Oops", kSid + "-error-Prompt-Oops-", true},
    };
    for (const auto& c : cases) {
        h.dialogs->dismissAll();
        h.ffi->inputModel->relativeMouseMode->set(true);
        box(c.type, c.title, c.text);
        ASSERT_FALSE(shown().empty()) << c.type;
        EXPECT_EQ(shown().front(), c.shown) << c.type;
        EXPECT_EQ(h.ffi->inputModel->relativeMouseMode->get(), !c.leavesRelativeMode) << c.type;
    }
}

// The wait starts at 1 s and doubles with each retried box, so the tenth shows 512. A box without
// retry puts it back to 1.
TEST_F(MsgBoxTest, RetriedBoxesDoubleTheirWaitWithoutABoundAndABoxWithoutRetryResets) {
    std::vector<int> countdowns;
    for (int i = 0; i < 10; ++i) {
        box("error", "Connection Error", "Timeout", true);
        ASSERT_TRUE(h.dialogs->lastMsgBox.reconnectTimeout);
        countdowns.push_back(*h.dialogs->lastMsgBox.reconnectTimeout);
    }
    EXPECT_EQ(countdowns, (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512}));
    // Only the last box's timer runs: 512 s, then one reconnect.
    const int before = h.core.count("session_reconnect");
    // The timers of the nine earlier boxes, 1 s to 256 s, would have fired by now if a new box did
    // not replace them. An unchanged count shows that they were cancelled.
    advance(511s);
    EXPECT_EQ(h.core.count("session_reconnect"), before);
    advance(1s);
    EXPECT_EQ(h.core.count("session_reconnect"), before + 1);
    box("error", "Connection Error", "Refused");
    EXPECT_FALSE(h.dialogs->lastMsgBox.reconnectTimeout);
    box("error", "Connection Error", "Timeout", true);
    EXPECT_EQ(h.dialogs->lastMsgBox.reconnectTimeout, 1);
    // The doubling saturates instead of wrapping round into a retry without delay.
    constexpr int most = std::numeric_limits<int>::max();
    // Just over half of the largest int: doubling it would overflow, so the stored delay must stop
    // at the maximum. The second box then counts down from that value and leaves it unchanged.
    h.ffi->ffiModel->reconnectDelaySeconds = most / 2 + 1;
    box("error", "Connection Error", "Timeout", true);
    EXPECT_EQ(h.ffi->ffiModel->reconnectDelaySeconds, most);
    box("error", "Connection Error", "Timeout", true);
    EXPECT_EQ(h.dialogs->lastMsgBox.reconnectTimeout, most);
    EXPECT_EQ(h.ffi->ffiModel->reconnectDelaySeconds, most);
}

TEST_F(MsgBoxTest, OfflinePeerIsRetriedWithinThirtySecondsOnlyAfterItWasSeen) {
    // These boxes carry no retry flag, so a countdown here comes from the offline text and the
    // session's state.
    auto offline = [&] { box("error", "Connection Error", "Remote desktop is offline"); };
    offline();  // the first attempt: no peer information yet
    EXPECT_FALSE(h.dialogs->lastMsgBox.reconnectTimeout);
    // Stands for a peer that was reached before. Until then an offline peer is reported without a
    // retry.
    model().pi->isSet.set(true);
    offline();
    EXPECT_EQ(h.dialogs->lastMsgBox.reconnectTimeout, 1);
    advance(29s);
    offline();
    // Just the presence of a countdown is checked, since the delay has grown since the first
    // offline box.
    EXPECT_TRUE(h.dialogs->lastMsgBox.reconnectTimeout);
    advance(1s);
    // 29 s and 1 s make 30 s since the first offline box, not since the latest one: the second box
    // did not extend the window.
    offline();
    EXPECT_FALSE(h.dialogs->lastMsgBox.reconnectTimeout) << "30 s after the first offline box";
    // The window starts again after a box without retry.
    offline();
    // The refused box has also reset the delay, so the countdown is 1 s again.
    EXPECT_EQ(h.dialogs->lastMsgBox.reconnectTimeout, 1);
}

// A restart gives one reconnect immediately and another 5 s later. Restart boxes arriving in
// between are dropped and do not move the timer.
TEST_F(MsgBoxTest, RestartReconnectsOnceAtOnceAndAgainAfterFiveSeconds) {
    box("restarting", "Restarting remote device", "remote_restarting_tip");
    EXPECT_EQ(h.core.count("session_reconnect 0"), 1);
    EXPECT_TRUE(shown().empty()) << "no dialog for a restart";
    advance(3s);
    box("restarting", "Restarting remote device", "remote_restarting_tip");
    EXPECT_EQ(h.core.count("session_reconnect 0"), 1) << "a second restart within 5 s is ignored";
    // 3 s and 2 s reach the first box's timer. Had the second box started it anew, it would fire 3
    // s later and the count would still be 1.
    advance(2s);
    EXPECT_EQ(h.core.count("session_reconnect 0"), 2) << "the first timer was not restarted";
    EXPECT_EQ(shown(), (std::vector<std::string>{"loading"}));
    // A closed session does not reconnect.
    box("restarting", "", "");
    h.ffi->closed = true;
    advance(5s);
    // The third reconnect is the immediate one, sent before the session was marked closed. The
    // timer still runs out but finds the session closed and sends nothing, or the count would be
    // 4.
    EXPECT_EQ(h.core.count("session_reconnect 0"), 3);
}

// The two types differ in the order of their last two buttons. Error numbers 104 and 10054 are the
// connection reset codes of Linux and Windows, and for them the text goes without the relay tip.
TEST_F(MsgBoxTest, RelayHintsOfferTheirButtonsInOrderAndResetsGetNoTip) {
    struct Case {
        std::string type, text;
        std::vector<std::string> labels;
        bool tip;
    };
    const std::vector<Case> cases = {
        {"relay-hint", "Failed to connect", {"Close", "Connect via relay", "Retry"}, true},
        {"relay-hint2", "Failed to connect", {"Close", "Retry", "Connect via relay"}, true},
        {"relay-hint", "os error 104", {"Close", "Connect via relay", "Retry"}, false},
        {"relay-hint2", "os error 10054", {"Close", "Retry", "Connect via relay"}, false},
    };
    for (const auto& c : cases) {
        h.dialogs->dismissAll();
        box(c.type, "Connection Error", c.text);
        std::vector<std::string> labels;
        for (const auto& b : h.dialogs->relayButtons) labels.push_back(b.label);
        EXPECT_EQ(labels, c.labels) << c.type;
        ASSERT_FALSE(shown().empty());
        EXPECT_EQ(shown().front(), kSid + "-" + c.type + "|" + c.text + (c.tip ? "\n\nrelay_hint_tip" : "")) << c.text;
    }
    // relay-hint2: the last button forces the relay and is the green one.
    ASSERT_EQ(h.dialogs->relayButtons.size(), 3u);
    // These are the buttons left by the table's last row, so that row has to stay a relay-hint2
    // case for the index 2 to mean the relay button.
    EXPECT_TRUE(h.dialogs->relayButtons[2].green);
    auto viaRelay = h.dialogs->relayButtons[2].action;  // the reconnect dismisses the box and its buttons
    viaRelay();
    h.settle();
    // The trailing 1 asks for the relay; the plain reconnects in the restart test carry 0.
    EXPECT_TRUE(h.core.called("session_reconnect 1"));
    h.dialogs->relayDismiss();
    EXPECT_EQ(h.window.closed.size(), 1u) << "dismissing acts as Close";
}

TEST_F(MsgBoxTest, PrivacyFailureShowsThreeSecondsLaterAndNotAfterTheClose) {
    box("custom-nocancel-error", "Privacy mode", "Failed");
    // One millisecond short of the 3 s delay nothing may be visible; the next step crosses it.
    advance(2999ms);
    EXPECT_TRUE(shown().empty());
    advance(1ms);
    EXPECT_EQ(shown(), (std::vector<std::string>{kSid + "-custom-nocancel-error-Privacy mode-Failed-"}));
    h.dialogs->dismissAll();
    box("custom-nocancel-error", "Privacy mode", "Failed");
    // The box is already waiting when the session closes, so the closed state has to be looked at
    // when the delay ends, not when the event arrives.
    h.ffi->closed = true;
    advance(3s);
    EXPECT_TRUE(shown().empty());
}

TEST_F(MsgBoxTest, ToastsAndCancelMsgBox) {
    send({{"name", "toast"}, {"text", "Copied"}});
    send({{"name", "toast"}, {"type", "error"}, {"text", "Failed"}, {"dur_msec", "5000"}});
    send({{"name", "toast"}, {"dur_msec", 800}});
    // Whatever length the event gives is kept; only a negative one closes at once.
    send({{"name", "toast"}, {"text", "Long"}, {"dur_msec", 900000}});
    send({{"name", "toast"}, {"text", "Brief"}, {"dur_msec", 0}});
    send({{"name", "toast"}, {"text", "Odd"}, {"dur_msec", -5}});
    // An entry is the type, if given, then the text and the length after the @. A missing length
    // becomes 2000 and a missing text shows "loading". The length is accepted as the text "5000"
    // or as a number, and -5 becomes 0.
    EXPECT_EQ(h.dialogs->toasts, (std::vector<std::string>{"Copied@2000", "error:Failed@5000", "loading@800", "Long@900000",
                                                           "Brief@0", "Odd@0"}));

    box("wait-uac", "", "");
    // A tag that matches no open box must leave the others alone. The later "wait-uac" matches the
    // box shown under the session id followed by that tag.
    send({{"name", "cancel_msgbox"}, {"tag", "no-such-box"}});
    EXPECT_EQ(shown().size(), 1u);
    send({{"name", "cancel_msgbox"}, {"tag", "wait-uac"}});
    EXPECT_TRUE(shown().empty());
}

// With a note pending, a connection error that has no retry skips its message box: the note dialog
// is shown in its place and the window closes afterwards.
TEST_F(MsgBoxTest, WithThePendingNoteAConnectionErrorShowsOnlyTheNoteAndCloses) {
    h.dialogs->askNote = true;
    box("error", "Connection Error", "Reset");
    EXPECT_EQ(shown(), (std::vector<std::string>{"connEndAudit|error|Connection Error|Reset"}));
    EXPECT_EQ(h.window.closed.size(), 1u);
    // With a retry the box comes first; its OK shows the note, then closes.
    h.dialogs->dismissAll();
    box("error", "Connection Error", "Timeout", true);
    ASSERT_TRUE(h.dialogs->lastMsgBox.onSubmit);
    // Called without advancing the clock, so the 1 s retry is still pending when OK is pressed.
    h.dialogs->lastMsgBox.onSubmit();
    h.settle();
    // The count includes the close from the first half of the test, so 2 means that this OK closed
    // once.
    EXPECT_EQ(h.window.closed.size(), 2u);
    // Ten seconds is well past the 1 s countdown, so a retry that was still armed would have shown
    // up by now.
    advance(10s);
    EXPECT_FALSE(h.core.called("session_reconnect")) << "OK stopped the retry";
}

// A screenshot event with a message reports that text, while one without offers the choice. The
// choice reaches the core as a number: 0 with a path saves, 1 copies and 2 drops the picture.
TEST_F(MsgBoxTest, ScreenshotChoiceSavesCopiesOrDrops) {
    send({{"name", "screenshot"}, {"msg", "Failed to take screenshot"}});
    EXPECT_EQ(shown(), (std::vector<std::string>{kSid + "-custom-nook-nocancel-hasclose-Take screenshot-Failed to take screenshot-"}));

    send({{"name", "screenshot"}});
    EXPECT_EQ(shown(), (std::vector<std::string>{"custom-nook-nocancel-hasclose-Take screenshot-Take screenshot"}));
    h.dialogs->screenshot.copy();
    h.settle();
    EXPECT_TRUE(h.core.called("session_handle_screenshot 1"));
    EXPECT_TRUE(shown().empty());

    send({{"name", "screenshot"}});
    // An empty path plays the user cancelling the file dialog. The core still has to be told, with
    // 2, that the picture is not wanted.
    h.dialogs->savePath.reset();
    h.dialogs->screenshot.saveAs();
    h.settle();
    EXPECT_TRUE(h.core.called("session_handle_screenshot 2")) << "no file chosen drops the picture";
    ASSERT_EQ(h.dialogs->saveRequests.size(), 1u);
    // The middle of the suggested name is left open, so just its start and its ending are
    // compared.
    EXPECT_TRUE(h.dialogs->saveRequests[0].starts_with("Save as...|screenshot_"));
    EXPECT_TRUE(h.dialogs->saveRequests[0].ends_with(".png|png"));

    send({{"name", "screenshot"}});
    h.dialogs->savePath = "/tmp/x.png";
    // A non-empty answer to the save is treated as an error text and shown in a box of its own.
    h.core.answers["session_handle_screenshot 0:/tmp/x.png"] = "Permission denied";
    h.dialogs->screenshot.saveAs();
    h.settle();
    EXPECT_TRUE(h.core.called("session_handle_screenshot 0:/tmp/x.png"));
    EXPECT_EQ(shown(), (std::vector<std::string>{kSid + "-custom-nook-nocancel-hasclose-error-Take screenshot-Permission denied-"}));
}

}  // namespace
}  // namespace app::testing
