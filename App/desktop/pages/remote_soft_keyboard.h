#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui_engine/scheduler.h"

namespace app {

// An on-screen keyboard reports only the changed content of a text field, so
// a hidden field holds a long sentinel text and each change of it becomes
// key presses or typed text for the session.
class SoftKeyboardInput {
public:
    struct Sink {
        // `InputModel::keyboardInputEnabled`: typing is translated only while set.
        std::function<bool()> keyboardInputEnabled;
        std::function<void(bool)> setKeyboardInputEnabled;
        // `InputModel::inputKey` and the core's typing of a whole text.
        std::function<void(const std::string&)> inputKey;
        std::function<void(const std::string&)> inputString;
        std::function<void()> showOnScreenKeyboard;
        std::function<void(const std::string&)> setFieldText;
        std::function<void(bool)> showField;
        std::function<void()> systemOverlaysOn;
        std::function<void()> focusField;
    };
    static constexpr std::chrono::milliseconds kReopenStep{30};

    SoftKeyboardInput(Sink sink, ui_engine::Scheduler& scheduler);
    ~SoftKeyboardInput();
    SoftKeyboardInput(const SoftKeyboardInput&) = delete;
    SoftKeyboardInput& operator=(const SoftKeyboardInput&) = delete;

    // "1" 1024 times: what the field is reset to.
    static const std::string& initText();

    void handleSoftKeyboardInput(const std::string& content);
    void inputChar(const std::string& character);
    // Resets the field and shows the keyboard again.
    void openKeyboard();

    const std::string& value() const { return value_; }

private:
    void cancelTimer();

    Sink sink_;
    ui_engine::Scheduler& scheduler_;
    std::string value_;
    std::optional<ui_engine::TimerId> keyboardTimer_;
    std::shared_ptr<bool> alive_;
};

}  // namespace app
