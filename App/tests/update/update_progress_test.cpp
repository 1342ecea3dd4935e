// The update road over a fake core and virtual time: verifying, the
// download dialog's progress, its failures, cancel and the install prompt.

#include <deque>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/common.h"
#include "common/count_down_button.h"
#include "common/dialog_manager.h"
#include "common/msg_box.h"
#include "common/platform_ffi.h"
#include "desktop/widgets/update_progress.h"
#include "fake_dialog_core.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;
namespace up = update_progress;

// The release page's address. It keys the verification lookup, is what the failure dialog's
// download button opens, and goes into the tag of the error boxes.
const std::string kUpdateUrl = "https://kestrova.example/releases/1.5.0";
const std::string kDownloadUrl = "https://download.kestrova.example/kestrova-1.5.0.dmg";

// Answers "download-data-" polls from a queue (the last one repeats) and
// everything else from `answers`; records every call.
class FakeUpdateCore final : public UpdateCore {
public:
    // Each entry is the kind of call ("get", "sync" or "set"), then the key and, for "set", the
    // value. Tests count entries by prefix, so the format must stay stable.
    std::vector<std::string> calls;
    std::map<std::string, CoreResult<std::string>> answers;
    // While this is empty, a synchronous poll gets the empty string, which is recorded like any
    // other call.
    std::deque<std::string> progress;
    // When set, only the "update-me" call fails, with this text. Starting, cancelling and removing
    // a download still succeed.
    std::optional<std::string> setCommonError;  // of "update-me"
    // Must point at the engine's scheduler before verifyDelay is raised above zero, because the
    // delayed lookup dereferences it. SetUp takes care of that.
    ui_engine::Scheduler* scheduler = nullptr;
    std::chrono::milliseconds verifyDelay{0};

    // The key is taken by value because the coroutine may suspend below. A reference to the
    // caller's string could dangle by the time the lookup resumes.
    QCoro::Task<CoreResult<std::string>> mainGetCommon(std::string key) override {
        // Recorded before any wait, so a test can count a request whose answer is still pending.
        calls.push_back("get " + key);
        // Only the verification lookup is delayed. The polls that follow a cancel also come
        // through here and are answered at once.
        if (key.starts_with("verified-download-url-") && verifyDelay.count() > 0)
            co_await ui_engine::sleep_for(*scheduler, verifyDelay);
        // Searched after the wait, so the answer is the one in place when the delay ends. An
        // unknown key gives an empty string, not an error.
        if (auto it = answers.find(key); it != answers.end()) co_return it->second;
        co_return std::string();
    }
    CoreResult<std::string> mainGetCommonSync(const std::string& key) override {
        calls.push_back("sync " + key);
        if (key.starts_with("download-data-") && !progress.empty()) {
            // Copied before the pop, which would destroy the front element. With {A, B} the
            // replies run A, B, B, B, so a single entry serves any number of polls.
            std::string next = progress.front();
            if (progress.size() > 1) progress.pop_front();
            return next;
        }
        return std::string();
    }
    QCoro::Task<CoreResult<bool>> mainSetCommon(std::string key, std::string value) override {
        calls.push_back("set " + key + " " + value);
        if (key == "update-me" && setCommonError) co_return std::unexpected(*setCommonError);
        co_return true;
    }
    // Matches by prefix, so "set update-me" counts the call whatever its value, while adding the
    // URL to the prefix checks the value too.
    std::size_t count(const std::string& prefix) const {
        return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
    }
};

// Builds a progress reply in the core's JSON form. A missing total becomes JSON null, the way a
// download of unknown size is reported.
std::string data(std::optional<int> total, int downloaded, bool finished) {
    nlohmann::json j = {{"total_size", total ? nlohmann::json(*total) : nlohmann::json(nullptr)},
                        {"downloaded_size", downloaded},
                        {"finished", finished},
                        {"error", nullptr}};
    return j.dump();
}

// Fixture that puts the fake core in the engine's registry, where the update code looks it up. Its
// helpers find dialogs by tag and read the download state out of the open one. They return null
// instead of failing, so a test should assert on the result before using it.
class UpdateRoad : public ::testing::Test {
public:
    DialogEngine d;
    std::shared_ptr<FakeUpdateCore> core = std::make_shared<FakeUpdateCore>();
    // Declared after the engine because it is built from the engine's context; it is also
    // destroyed before it.
    OverlayDialogManager m{d.context()};

    void SetUp() override {
        core->scheduler = &d.e.process->scheduler;
        // The default is a successful verification. Tests that need a failure overwrite this
        // entry.
        core->answers["verified-download-url-" + kUpdateUrl] = kDownloadUrl;
        d.context().registry().put<UpdateCore>(core, {}, true);
    }
    // Feeds the event in as JSON text through the global event entry point, then runs the engine
    // so that a test can check the effects right after.
    void event(const nlohmann::json& e) {
        ui_engine::spawn(d.context().platformFFI().handleGlobalEventText(e.dump()));
        d.run();
    }
    std::shared_ptr<UpdateProgressState> progressState() {
        // Looks at the first open dialog only, so an older dialog left open ahead of the download
        // dialog would hide it. Tests that loop dismiss everything first for this reason.
        QWidget* dialog = m.dialogOf(m.tags().empty() ? "" : m.tags().front());
        if (!dialog) return nullptr;
        auto* bar = dialog->findChild<UpdateProgress*>("updateProgress");
        return bar ? bar->state() : nullptr;
    }
    // Verified and started: the download dialog with its bar, the core's id given.
    std::shared_ptr<UpdateProgressState> started() {
        up::handleUpdate(m, kUpdateUrl);
        d.run();
        auto state = progressState();
        // Polling needs this id: it ends the key of every poll, here "download-data-7". The event
        // is skipped when no dialog opened, and the caller's assertion on the null state then
        // reports it.
        if (state) event({{"name", "download-new-version"}, {"id", "7"}});
        return state;
    }
    bool has(const std::string& tag) { return m.existing(tag); }
    std::string promptTag() {
        const std::string name = common::appName(d.context());
        // Message boxes are looked up by a tag built from their contents, so finding one also
        // checks its type, title and text.
        return common::msgBoxTag("", "custom-nocancel", "{" + name + "} Update", "{" + name + "}-to-update-tip", "");
    }
    bool failureShown() { return has(up::kFailureTag); }
    // Names of the handlers registered for one event, empty when there are none. Tests use it to
    // see that a dialog or a failed call leaves no handler behind.
    std::vector<std::string> handlers(const std::string& eventName) {
        for (auto& [name, list] : d.context().platformFFI().handlerNames())
            if (name == eventName) return list;
        return {};
    }
    QPushButton* buttonIn(const std::string& tag, const char* name) {
        QWidget* dialog = m.dialogOf(tag);
        return dialog ? dialog->findChild<QPushButton*>(name) : nullptr;
    }
};

TEST(DownloadData, RepliesAndTheirReading) {
    struct Case {
        std::string reply;
        bool readable;
        std::optional<std::int64_t> total;
        std::int64_t downloaded;
        bool finished;
        std::optional<std::string> error;
    };
    // The fields differ in how strict they are. A total of the wrong type counts as unknown, but a
    // wrong type in downloaded_size or finished makes the whole reply unreadable. An error that is
    // not a string is kept as its JSON text. A reply starting with "error:" is readable and loses
    // that prefix once, so "error:error:twice" gives "error:twice".
    const std::vector<Case> cases = {
        {R"({"total_size":100,"downloaded_size":40,"finished":false,"error":null})", true, 100, 40, false, std::nullopt},
        {R"({"total_size":null,"downloaded_size":40,"finished":false})", true, std::nullopt, 40, false, std::nullopt},
        {R"({"total_size":"100","downloaded_size":1,"finished":true,"extra":1})", true, std::nullopt, 1, true, std::nullopt},
        {R"({"downloaded_size":1,"error":"disk full"})", true, std::nullopt, 1, false, "disk full"},
        {R"({"downloaded_size":1,"error":{"code":5}})", true, std::nullopt, 1, false, R"({"code":5})"},
        {"error:Downloader not found", true, std::nullopt, 0, false, "Downloader not found"},
        {"error:error:twice", true, std::nullopt, 0, false, "error:twice"},
        {"not json", false, std::nullopt, 0, false, std::nullopt},
        {"[1,2]", false, std::nullopt, 0, false, std::nullopt},
        {R"({"downloaded_size":"40"})", false, std::nullopt, 0, false, std::nullopt},
        {R"({"downloaded_size":1,"finished":"yes"})", false, std::nullopt, 0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        auto got = parseDownloadData(c.reply);
        ASSERT_EQ(got.has_value(), c.readable);
        // An unreadable reply has no fields to compare.
        if (!got) continue;
        EXPECT_EQ(got->totalSize, c.total);
        EXPECT_EQ(got->downloadedSize, c.downloaded);
        EXPECT_EQ(got->finished, c.finished);
        EXPECT_EQ(got->error, c.error);
    }
    // An unknown total gives 0 however much has arrived, and a total of 0 gives 1 instead of a
    // division by zero. Otherwise it is the plain ratio, 50 / 200 = 0.25.
    EXPECT_EQ(downloadFraction(std::nullopt, 500), 0.0);
    EXPECT_EQ(downloadFraction(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(downloadFraction(200, 50), 0.25);
}

TEST_F(UpdateRoad, VerifiesThenStartsTheDownloadAndPollsEvery300ms) {
    // Without a delay the lookup would be answered at once and the verifying dialog could not be
    // observed.
    core->verifyDelay = 200ms;
    up::handleUpdate(m, kUpdateUrl);
    d.run();
    EXPECT_TRUE(has(up::kVerifyingTag));
    d.advance(200ms);
    d.run();
    EXPECT_FALSE(has(up::kVerifyingTag));
    auto state = progressState();
    ASSERT_TRUE(state);
    EXPECT_EQ(core->count("set download-new-version " + kDownloadUrl), 1u);
    EXPECT_EQ(handlers("download-new-version"), std::vector<std::string>{"download-new-version"});
    // The download has been requested, but polling waits for the event that brings the id.
    EXPECT_FALSE(state->polling());
    core->progress = {data(1000, 250, false)};
    event({{"name", "download-new-version"}, {"id", "7"}});
    EXPECT_TRUE(state->polling());
    // The first poll comes one full interval after the id: none at 299 ms, one at 300 ms. Another
    // 600 ms brings the polls at 600 and 900 ms, three in all.
    d.advance(299ms);
    EXPECT_EQ(core->count("sync download-data-7"), 0u);
    d.advance(1ms);
    EXPECT_EQ(core->count("sync download-data-7"), 1u);
    EXPECT_DOUBLE_EQ(state->value(), 0.25);
    d.advance(600ms);
    EXPECT_EQ(core->count("sync download-data-7"), 3u);
}

TEST_F(UpdateRoad, UnreadableRepliesAreCountedAndTheFourthFails) {
    auto state = started();
    ASSERT_TRUE(state);
    // One reply is used every 300 ms. The first three are unreadable, the next two are good and
    // the sixth is unreadable again.
    core->progress = {"garbage", "{", "[]", data(100, 10, false), data(100, 20, false), "again garbage"};
    d.advance(900ms);  // three unreadable replies
    EXPECT_EQ(state->dataErrorCount, 3);
    EXPECT_TRUE(state->polling());
    EXPECT_FALSE(failureShown());
    d.advance(600ms);  // good ones go on
    EXPECT_EQ(state->downloadedSize, 20);
    EXPECT_TRUE(state->polling());
    // The good replies in between did not reset the count, so this one takes it from 3 to 4 and
    // ends the download.
    d.advance(300ms);  // the fourth, later, ends it
    EXPECT_FALSE(state->polling());
    EXPECT_TRUE(failureShown());
    // The same error is logged twice: by the poll, with the download URL, and by the failure
    // handling.
    EXPECT_TRUE(d.e.logHas("Failed to get download data " + kDownloadUrl + ", error FormatException: the reply is no JSON: again garbage"));
    EXPECT_TRUE(d.e.logHas("Download new version error: FormatException: the reply is no JSON: again garbage"));
}

TEST_F(UpdateRoad, FinishedBelowTheTotalKeepsPollingAndAnUnknownTotalLeavesTheBarEmpty) {
    auto state = started();
    ASSERT_TRUE(state);
    // Three steps: an unknown total, then finished set with only 900 of 1000 bytes, then all 1000.
    // The finished flag alone does not end the download; the size must match as well.
    core->progress = {data(std::nullopt, 5000, false), data(1000, 900, true), data(1000, 1000, true)};
    d.advance(300ms);
    EXPECT_EQ(state->value(), 0.0);
    d.advance(300ms);
    EXPECT_TRUE(state->polling());
    EXPECT_DOUBLE_EQ(state->value(), 0.9);
    d.advance(300ms);
    EXPECT_FALSE(state->polling());
    // Completion also tells the core to drop its downloader for this id, and the install prompt
    // opens.
    EXPECT_EQ(core->count("set remove-downloader 7"), 1u);
    EXPECT_TRUE(has(promptTag()));
}

TEST_F(UpdateRoad, FailuresGiveTheFailureDialogWithDownloadRetryClose) {
    struct Case {
        const char* name;
        // Takes the fixture as an argument, so the table's lambdas need no capture. They reach its
        // members from outside, which works because those are public.
        std::function<void(UpdateRoad&)> cause;
        std::string logged;
    };
    // The first two cases fail before any polling, for want of an id: the event's error text is
    // logged or, lacking one, the whole event. The other two fail on the first poll.
    const std::vector<Case> cases = {
        {"no id", [](UpdateRoad& t) { t.event({{"name", "download-new-version"}, {"error", "no space"}}); }, "no space"},
        {"no id, no error", [](UpdateRoad& t) { t.event({{"name", "download-new-version"}}); }, R"({"name":"download-new-version"})"},
        {"error reply",
         [](UpdateRoad& t) {
             t.core->progress = {"error:Downloader not found"};
             t.event({{"name", "download-new-version"}, {"id", "7"}});
             t.d.advance(300ms);
         },
         "Downloader not found"},
        {"size 0",
         [](UpdateRoad& t) {
             // Finished, and 0 of 0 bytes would count as a full bar, yet an empty file must end in
             // the failure dialog and not in the install prompt.
             t.core->progress = {data(0, 0, true)};
             t.event({{"name", "download-new-version"}, {"id", "7"}});
             t.d.advance(300ms);
         },
         "The download file size is 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the failure dialog of the previous case, which would otherwise be the first tag
        // and make progressState() return null.
        m.dismissAll();
        d.run();
        up::handleUpdate(m, kUpdateUrl);
        d.run();
        ASSERT_TRUE(progressState());
        c.cause(*this);
        ASSERT_TRUE(failureShown());
        EXPECT_EQ(m.tags().size(), 1u);  // the download dialog went
        EXPECT_TRUE(d.e.logHas("Download new version error: " + c.logged));
        EXPECT_TRUE(buttonIn(up::kFailureTag, "updateErrorDownload"));
        EXPECT_TRUE(buttonIn(up::kFailureTag, "updateErrorClose"));
        EXPECT_TRUE(handlers("download-new-version").empty());
    }
    // Acts on the dialog the last case left open. The button opens the release page, not the
    // verified download URL, and closes the dialog.
    buttonIn(up::kFailureTag, "updateErrorDownload")->click();
    EXPECT_EQ(d.e.process->urlLauncher.opened.back(), kUpdateUrl);
    EXPECT_TRUE(m.tags().empty());
}

TEST_F(UpdateRoad, RetryStartsAgainFromVerifying) {
    core->progress = {"error:gone"};
    ASSERT_TRUE(started());
    d.advance(300ms);
    ASSERT_TRUE(failureShown());
    // Set only now, so that started() passed verification at once while the retry stops in the
    // verifying dialog long enough to be seen.
    core->verifyDelay = 100ms;
    buttonIn(up::kFailureTag, "updateErrorRetry")->click();
    d.run();
    EXPECT_TRUE(has(up::kVerifyingTag));
    // One lookup from the first attempt and one from the retry, which is counted although its
    // answer is still 100 ms away.
    EXPECT_EQ(core->count("get verified-download-url-" + kUpdateUrl), 2u);
    d.advance(100ms);
    d.run();
    EXPECT_TRUE(progressState());
    EXPECT_EQ(core->count("set download-new-version"), 2u);
}

TEST_F(UpdateRoad, VerificationFailures) {
    struct Case {
        const char* name;
        CoreResult<std::string> answer;
        std::string shown;  // the error box's text; "" for none
        bool closeFirst = false;
    };
    // An "error:" answer is shown without its first prefix, and a failed call with its error text
    // as it is. In the last case the answer is good but comes after the user closed the dialog.
    const std::vector<Case> cases = {
        {"error answer", std::string("error:no release"), "no release"},
        {"prefix removed once", std::string("error:error:nested"), "error:nested"},
        {"call fails", std::unexpected(std::string("bridge down")), "bridge down"},
        {"dialog closed first", std::string(kDownloadUrl), "", true},
    };
    // Leaves time between request and answer, which the last case needs to close the dialog.
    core->verifyDelay = 100ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.dismissAll();
        d.run();
        core->answers["verified-download-url-" + kUpdateUrl] = c.answer;
        up::handleUpdate(m, kUpdateUrl);
        d.run();
        if (c.closeFirst) {
            buttonIn(up::kVerifyingTag, "verifyingClose")->click();
            d.run();
        }
        d.advance(100ms);
        d.run();
        if (c.shown.empty()) {
            // The late answer must not open a download dialog or an error box.
            EXPECT_TRUE(m.tags().empty());
            continue;
        }
        EXPECT_TRUE(has(common::msgBoxTag("", "custom-nocancel-nook-hasclose", "Error", c.shown, kUpdateUrl)));
        EXPECT_TRUE(d.e.logHas("Update error: " + c.shown));
    }
}

TEST_F(UpdateRoad, InstallPromptCountsDownThenHandsTheUpdateToTheCore) {
    auto state = started();
    ASSERT_TRUE(state);
    core->progress = {data(1000, 1000, true)};
    d.advance(300ms);
    const std::string tag = promptTag();
    ASSERT_TRUE(has(tag)) << (m.tags().empty() ? "" : m.tags().front());
    EXPECT_TRUE(handlers("download-new-version").empty());  // the download dialog went
    // The prompt accepts by itself after six seconds. Nothing may be sent at five, and the sixth
    // triggers the call without any click.
    d.advance(5s);
    EXPECT_EQ(core->count("set update-me"), 0u);
    d.advance(1s);
    d.run();
    EXPECT_EQ(core->count("set update-me " + kDownloadUrl), 1u);
    EXPECT_TRUE(d.e.logHas("Downloaded, update to new version now"));
    // The handler stays registered after the call succeeds, because the installation can still
    // fail later.
    EXPECT_EQ(handlers("update-me"), std::vector<std::string>{"update-me"});
    // A failure of the installation comes back as the event; the handler goes with it.
    event({{"name", "update-me"}, {"error", "not signed"}});
    EXPECT_TRUE(handlers("update-me").empty());
    EXPECT_TRUE(has(common::msgBoxTag("", "custom-nocancel-nook-hasclose", "Error", "not signed", kUpdateUrl)));
}

TEST_F(UpdateRoad, UpdateMeCallFailingRemovesItsHandler) {
    core->setCommonError = "no permission";
    auto state = started();
    ASSERT_TRUE(state);
    core->progress = {data(10, 10, true)};
    d.advance(300ms);
    // Runs out the prompt's countdown, which makes the call that fails.
    d.advance(6s);
    d.run();
    EXPECT_EQ(core->count("set update-me"), 1u);
    EXPECT_TRUE(handlers("update-me").empty());
    // Here the call itself returns the error, where the test above gets it from an event. Both
    // must end in the same box, with the handler gone.
    EXPECT_TRUE(has(common::msgBoxTag("", "custom-nocancel-nook-hasclose", "Error", "no permission", kUpdateUrl)));
}

TEST_F(UpdateRoad, CancelWaitsForTheCoreToForgetTheDownload) {
    for (int forgottenAfter : {1, 0}) {  // 0: the core never says so
        SCOPED_TRACE(forgottenAfter);
        m.dismissAll();
        d.run();
        // Both rounds share one core, so the counts below must start from zero.
        core->calls.clear();
        // This answers the asynchronous "get" polls made after a cancel; the progress polls are
        // "sync" calls and read the queue. The gone reply ends the wait at the first poll, while
        // "{}" never does, so the wait runs until kCancelPolls is used up.
        core->answers["download-data-7"] = std::string(forgottenAfter ? up::kDownloaderGone : "{}");
        auto state = started();
        ASSERT_TRUE(state);
        core->progress = {data(100, 10, false)};
        d.advance(300ms);
        // Kept because the dialog is looked for again after it should have closed.
        const std::string dialogTag = m.tags().front();
        buttonIn(dialogTag, "downloadCancel")->click();
        buttonIn(dialogTag, "downloadCancel")->click();  // a second press adds nothing
        d.run();
        EXPECT_FALSE(state->polling());
        EXPECT_EQ(core->count("set cancel-downloader 7"), 1u);
        const int polls = forgottenAfter ? 1 : up::kCancelPolls;
        // Stops one millisecond short of the last poll, at 299 ms when one poll is enough. The
        // dialog must still be open there and gone a millisecond later.
        d.advance(std::chrono::milliseconds(300 * polls - 1));
        d.run();
        EXPECT_TRUE(has(dialogTag));
        d.advance(1ms);
        d.run();
        EXPECT_FALSE(has(dialogTag));
        EXPECT_EQ(core->count("get download-data-7"), static_cast<std::size_t>(polls));
        EXPECT_TRUE(handlers("download-new-version").empty());
    }
}

TEST_F(UpdateRoad, CancelBeforeTheDownloadStartedStillClosesTheDialog) {
    // No id event follows, so the cancel button is pressed while the download has no id and
    // polling has not begun.
    up::handleUpdate(m, kUpdateUrl);
    d.run();
    ASSERT_TRUE(progressState());
    const std::string dialogTag = m.tags().front();
    buttonIn(dialogTag, "downloadCancel")->click();
    d.advance(3s);
    d.run();
    EXPECT_FALSE(has(dialogTag));
}

}  // namespace
}  // namespace app::testing
