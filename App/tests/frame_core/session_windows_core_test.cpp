// Windows of one process over the real bridge and the stand-in core: links
// that reach the connection manager, and the URL-scheme requests that reach
// the main window.

#include <algorithm>

#include <gtest/gtest.h>

#include "common/engine_context.h"
#include "core_process.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"

namespace app {
namespace {

using core_test::RealProcess;
using core_test::spin;
using native_core::NativeCore;

class WindowsOverStandinCore : public testkit::SandboxTest {};

std::vector<native_core::LoggedCall> callsNamed(const std::string& name) {
    std::vector<native_core::LoggedCall> out;
    for (const auto& c : NativeCore::instance().call_log())
        if (c.name == name) out.push_back(c);
    return out;
}

TEST_F(WindowsOverStandinCore, TheConnectionManagerHandsEveryLinkToTheCoreWithoutOpeningIt) {
    RealProcess p;
    EngineContext cm(p.facilities);
    auto started = ui_engine::spawn(appMain(cm, {"--cm"}));
    ASSERT_TRUE(spin([&] { return *started; })) << "the connection manager did not start";
    p.uriLinks.deliver("kestrova://connect/123456789?password=pw-secret");
    ASSERT_TRUE(spin([] { return !callsNamed("send_url_scheme").empty(); })) << "the link did not reach the core";
    const auto sent = callsNamed("send_url_scheme");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].args.find("kestrova://connect/123456789"), std::string::npos) << sent[0].args;
    EXPECT_TRUE(p.logged("A uri was received: kestrova://connect/123456789")) << "the link is logged";
    EXPECT_TRUE(p.logged("handleByUi: false"));
    for (const auto& line : p.log) EXPECT_EQ(line.find("pw-secret"), std::string::npos) << line;
    // This window opens nothing of its own.
    EXPECT_TRUE(p.windows.sub_window_ids().empty());
    EXPECT_TRUE(callsNamed("session_add_sync").empty());
}

}  // namespace
}  // namespace app
