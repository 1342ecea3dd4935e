#include <gtest/gtest.h>

#include "fake_file_core.h"
#include "models/file_model_completer.h"
#include "models/file_model_event_loop.h"
#include "models/file_model_jobs.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A model whose overwrite dialog stays open until the test answers it; a
// kept choice is written back as the session's model does.
struct DialogModel final : FileDialogTarget {
    JobController* controller = nullptr;
    FileDialogEventLoop* loop = nullptr;
    int dialogs = 0;
    bool remember = false;
    std::optional<Completer<std::optional<bool>>> open;
    std::vector<std::string> answers;  // "id:override|skip"

    JobController& jobs() override { return *controller; }
    QCoro::Task<> overrideFileConfirm(json evt, std::optional<bool> confirm, bool skip) override {
        auto id = std::stoll(evt["id"].get<std::string>());
        auto answer = confirm;
        if (!answer && !skip) {
            ++dialogs;
            open.emplace();
            auto chosen = co_await open->future();
            answer = *chosen;
            if (remember) {
                controller->rememberTransferConflictBatch(id, answer);
                loop->skip = !answer.value_or(false);
                loop->overrideConfirm = answer;
            }
        }
        answers.push_back(std::to_string(id) + (answer.value_or(false) ? ":override" : ":skip"));
    }
};

struct EventLoopTest : ::testing::Test {
    ui_engine::ManualScheduler scheduler;
    FakeFileCore core;
    JobID ids{core};
    JobController jobs{scheduler, core, ids, [] { return std::string("sid"); }, [] { return nullptr; }};
    std::vector<std::string> logs;
    FileDialogEventLoop loop{scheduler, [this](const std::string& l) { logs.push_back(l); }};
    std::shared_ptr<DialogModel> model = std::make_shared<DialogModel>();

    void SetUp() override {
        model->controller = &jobs;
        model->loop = &loop;
        jobs.registerTransferConflictBatch({1, 2, 3});
        jobs.registerTransferConflictBatch({4});
        loop.onReady();
    }
    void push(int id) {
        loop.pushEvent(std::make_shared<FileDialogEvent>(FileDialogType::overwrite, json{{"id", std::to_string(id)}},
                                                         model));
    }
    void answer(std::optional<bool> choice) {
        auto dialog = *model->open;
        model->open.reset();
        dialog.complete(choice);
    }
};

TEST_F(EventLoopTest, OneKeptAnswerServesTheWholeBatch) {
    struct Case {
        int first;
        std::optional<bool> choice;
        std::string tail, answer;
    };
    for (const auto& c : {Case{1, true, " overrideConfirm: true, skip: false>", ":override"},
                          Case{21, std::nullopt, " overrideConfirm: null, skip: true>", ":skip"}}) {
        if (c.first != 1) jobs.registerTransferConflictBatch({c.first, c.first + 1, c.first + 2});
        const auto batch = std::to_string(*jobs.transferConflictBatchId(c.first));
        model->dialogs = 0;
        model->answers.clear();
        logs.clear();
        model->remember = true;
        for (int id = c.first; id < c.first + 3; ++id) push(id);
        scheduler.advance(100ms);
        ASSERT_EQ(model->dialogs, 1);
        EXPECT_FALSE(loop.isPolling());
        answer(c.choice);
        EXPECT_EQ(model->dialogs, 1);
        ASSERT_EQ(model->answers.size(), 3u);
        EXPECT_EQ(model->answers[2], std::to_string(c.first + 2) + c.answer);
        ASSERT_EQ(logs.size(), 3u);
        EXPECT_EQ(logs[0], "FileDialogEventLoop: consuming<jobId: " + std::to_string(c.first) + " batchId: " + batch +
                               " overrideConfirm: null, skip: false>");
        for (int i : {1, 2}) EXPECT_TRUE(logs[i].ends_with(c.tail)) << logs[i];
        EXPECT_TRUE(loop.isPolling());
        EXPECT_FALSE(loop.lastBatchId);
    }
}

TEST_F(EventLoopTest, WithoutKeepingEveryQuestionIsAskedAndANewBatchStartsBlank) {
    push(1);
    push(4);
    scheduler.advance(100ms);
    answer(true);
    ASSERT_EQ(model->dialogs, 2);
    answer(false);
    EXPECT_EQ(model->answers, (std::vector<std::string>{"1:override", "4:skip"}));

    // A later drain: the remembered batch still answers by itself.
    model->remember = true;
    push(2);
    scheduler.advance(100ms);
    answer(true);
    push(3);
    push(4);
    scheduler.advance(100ms);
    EXPECT_EQ(model->answers.back(), "3:override");
    EXPECT_EQ(model->dialogs, 4);  // job 4 of the other batch asks again
    answer(false);
}

TEST_F(EventLoopTest, AGoneModelIsSkippedAndCloseEndsTheDrain) {
    auto gone = std::make_shared<DialogModel>();
    loop.pushEvent(std::make_shared<FileDialogEvent>(FileDialogType::overwrite, json{{"id", "1"}}, gone));
    gone.reset();
    push(2);
    push(3);
    scheduler.advance(100ms);
    EXPECT_EQ(loop.queued(), 1u);  // the gone one was taken off; job 2 asks
    loop.close();
    answer(true);
    EXPECT_EQ(model->answers, (std::vector<std::string>{"2:override"}));
    EXPECT_EQ(loop.queued(), 1u);
    scheduler.advance(1s);
    EXPECT_FALSE(loop.isPolling());
    loop.onReady();
    EXPECT_FALSE(loop.isPolling());
}

}  // namespace
}  // namespace app
