#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/engine_context.h"

class QApplication;

namespace app {

// The host side of one App process: the machine's facilities and the window
// engines running in it. Lives for one run of the entry point; it is the only
// owner of the engines, and nothing of it is reachable from outside.
class AppProcess {
public:
    explicit AppProcess(QApplication& application);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // Starts the first engine with the launch arguments and runs the event
    // loop until no engine is left or the host is asked to terminate.
    int run(std::vector<std::string> args);

    std::size_t engineCount() const { return engines_.size(); }

    // A link the system hands over while the program runs, for the windows
    // that listen to links (on the event loop's thread).
    void deliverLink(const std::string& link);

private:
    EngineContext& startEngine(std::vector<std::string> args);
    void endEngine(EngineContext& engine, int exitCode);
    bool hasEngine(const EngineContext* engine) const;
    void finishEngine(EngineContext* target, int exitCode);
    void terminate();
    // Runs `then` on a later turn once none of `engines` holds its end (a
    // closed page still storing its state with the core), or after
    // kEndHoldLimit: a core that does not answer cannot keep the program.
    void afterClosingWork(std::vector<EngineContext*> engines, std::function<void()> then);
    static constexpr std::chrono::milliseconds kEndHoldLimit{3000};

    struct Facilities;
    QApplication& application_;
    std::unique_ptr<Facilities> facilities_;
    std::vector<std::unique_ptr<EngineContext>> engines_;
    bool terminating_ = false;
};

}  // namespace app
