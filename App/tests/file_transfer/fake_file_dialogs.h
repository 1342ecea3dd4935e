#pragma once

// Answers the file dialogs from queues and records what they showed.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "models/file_model_controller.h"

namespace app {

class FakeFileDialogs final : public FileActionDialogs {
public:
    struct Answer {
        std::optional<bool> choice;
        bool remember = false;
    };
    std::deque<Answer> answers;  // an empty queue closes the dialog
    std::vector<std::string> shown;  // "title|content" (+ "|box", "|identical")
    std::function<QCoro::Task<std::string>(std::string)> renameSubmit;

    QCoro::Task<std::optional<bool>> showRemoveDialog(std::string title, std::string content, bool box,
                                                      bool& remember) override {
        shown.push_back(title + "|" + content + (box ? "|box" : ""));
        co_return take(remember);
    }
    void showRenameDialog(std::string title, std::string name,
                          std::function<QCoro::Task<std::string>(std::string)> submit) override {
        shown.push_back(title + "|" + name);
        renameSubmit = std::move(submit);
    }
    QCoro::Task<std::optional<bool>> showOverwriteDialog(std::string title, std::string content, bool box,
                                                         bool identical, bool& remember) override {
        shown.push_back(title + "|" + content + (box ? "|box" : "") + (identical ? "|identical" : ""));
        co_return take(remember);
    }

private:
    std::optional<bool> take(bool& remember) {
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        if (a.remember) remember = true;
        return a.choice;
    }
};

}  // namespace app
