#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui_engine {

// What the platform's save-file dialog is asked.
struct SaveFileRequest {
    std::string title;
    std::string suggested_name;
    std::vector<std::string> extensions;  // without the dot; empty allows any
};

// The platform's save-file dialog: answers the chosen path, or nothing when
// the user cancelled. The answer comes later, on the engine's loop.
class SaveFileDialog {
public:
    virtual ~SaveFileDialog() = default;
    virtual void ask(const SaveFileRequest& request, std::function<void(std::optional<std::string>)> done) = 0;
};

// The folder a save dialog starts in: the user's pictures folder when it
// exists, else the user's home (never the program's working directory).
std::string saveDirectory();

// A Qt file dialog (the toolkit's own, not the desktop's, so it behaves the
// same on every display); a chosen name without an allowed extension gets the first.
class QtSaveFileDialog final : public SaveFileDialog {
public:
    void ask(const SaveFileRequest& request, std::function<void(std::optional<std::string>)> done) override;
};

// Records the requests and answers `answer` at once.
class FakeSaveFileDialog final : public SaveFileDialog {
public:
    void ask(const SaveFileRequest& request, std::function<void(std::optional<std::string>)> done) override {
        requests.push_back(request);
        done(answer);
    }
    std::vector<SaveFileRequest> requests;
    std::optional<std::string> answer;
};

}  // namespace ui_engine
