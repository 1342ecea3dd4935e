#pragma once

// The console and session tools pointed at the fixture tools, which answer
// what a test writes into its answers folder and note every call they get;
// launchctl and hdiutil are the system stand-ins, which keep their state and
// their record of calls under the sandbox root.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "system_tools/tool_runner.h"
#include "testkit/sandbox.h"
#include "testkit/standin_tools.h"

namespace platform_test {

inline const std::filesystem::path kFixtureTools = KESTROVA_FIXTURE_TOOLS;
inline const std::filesystem::path kStandinTools = KESTROVA_STANDIN_TOOLS;

class ToolFixture : public testkit::SandboxTest {
protected:
    ToolFixture() : answers_env_("KESTROVA_FIXTURE_ANSWERS", (root() / "answers").string()) {
        std::filesystem::create_directories(answers() / "id");
        for (const char* tool : {"who", "id", "ls"}) {
            macos_standin::system_tools::testing::set_tool_path(tool, kFixtureTools / tool);
        }
        for (const char* tool : {"launchctl", "hdiutil"}) {
            macos_standin::system_tools::testing::set_tool_path(tool, kStandinTools / tool);
        }
    }
    ~ToolFixture() override { macos_standin::system_tools::testing::reset_tool_paths(); }

    std::filesystem::path answers() const { return root() / "answers"; }

    void write(const std::filesystem::path& relative, const std::string& text) const {
        std::ofstream(answers() / relative, std::ios::binary) << text;
    }
    void user(const std::string& name, const std::string& id_output) const { write("id/" + name, id_output); }
    // The stand-in launchd's GUI domain of `uid`.
    void gui_domain(std::uint32_t uid) const {
        std::filesystem::create_directories(root() / "standin/gui");
        std::ofstream(root() / "standin/gui" / std::to_string(uid));
    }
    static void remove_tool(const char* tool) {
        macos_standin::system_tools::testing::set_tool_path(tool, "/nonexistent/" + std::string(tool));
    }

    // The calls the fixture tools got, one "tool arg arg" line each, then the stand-ins' calls.
    std::vector<std::string> calls() const {
        std::ifstream in(answers() / "calls");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        for (auto& line : testkit::standin_calls(root())) out.push_back(std::move(line));
        return out;
    }

private:
    testkit::ScopedEnv answers_env_;
};

}  // namespace platform_test
