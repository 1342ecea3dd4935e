#pragma once

// A test fixture around `handler_host`: a sandbox (private HOME and root), the
// host started in it, and questions to its endpoint from the test process.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "ipc/data.h"
#include "e2e/process.h"
#include "testkit/sandbox.h"

namespace e2e {

class HandlerHost : public testkit::SandboxTest {
protected:
    static constexpr const char* kPostfix = "_e2e_host";

    void SetUp() override;
    void TearDown() override;

    // Starts the host with `args` (e.g. {"--server", "--setup", "option=k=v"})
    // and waits until its endpoint is served.
    void start(const std::vector<std::string>& args = {}, const std::vector<std::string>& extra_env = {});

    // Sends `question` on a fresh connection; the answer, or nothing within `limit`.
    std::optional<kestrova::ipc::Data> ask(const kestrova::ipc::Data& question,
                                           std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Sends `first`, then `question`, on one connection: the answer also says
    // that the handler is done with `first` (it takes one message at a time).
    std::optional<kestrova::ipc::Data> ask_after(const std::vector<kestrova::ipc::Data>& first,
                                                 const kestrova::ipc::Data& question,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Sends `message` on a fresh connection and closes it without waiting.
    void tell(const kestrova::ipc::Data& message);

    std::string log_text() const;
    // Waits up to `limit` for `needle` to appear `times` times in the host's log.
    bool wait_for_log(const std::string& needle, std::size_t times = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    static std::size_t count_of(const std::string& text, const std::string& needle);

    std::filesystem::path prefs_dir() const { return home() / "Library/Preferences/com.pellwin.Kestrova"; }
    Child& host() { return *host_; }

private:
    std::unique_ptr<kestrova::common::Runtime> runtime_;
    std::unique_ptr<Child> host_;
};

}  // namespace e2e
