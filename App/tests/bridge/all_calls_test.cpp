// Every one of the calls against the stand-in core: each must answer, its
// answer must decode, and the core must have seen the arguments of the row.

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "all_calls.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"

namespace {

using namespace app::bridge;
using native_core::NativeCore;

class AllCalls : public testkit::SandboxTest {
protected:
    // Runs `body` with the bridge over a fresh stand-in core and a session
    // "sample" added; the bridge is gone before the core is reset again.
    template <class Body>
    void with_session(Body body) {
        bridge_test::qt_app();
        auto& core = NativeCore::instance();
        core.reset();
        core.set_peer_displays({{16, 16}, {8, 8}});
        {
            BridgeHost host;
            auto made = KestrovaImpl::create(host);
            ASSERT_TRUE(made) << made.error();
            auto& impl = **made;
            const QUuid sid = QUuid::createUuid();
            ASSERT_TRUE(impl.sessionAddSync(sid, "sample", false, false, false, false, false, "", false, "", false, std::nullopt, ""));
            body(impl, sid, core);
        }
        core.reset();
    }
};

TEST_F(AllCalls, EveryCallAnswersAndDecodes) {
    // Every path argument names the sandbox's home (never "/": the local
    // prune of empty folders once ran over the whole machine from there).
    ASSERT_EQ(bridge_test::sample_dir(), home().string());
    with_session([](KestrovaImpl& impl, const QUuid& sid, NativeCore& core) {
        auto invokers = bridge_test::all_call_invokers();
        ASSERT_EQ(invokers.size(), call_table().size());
        // Closing the session last keeps it open for every other session call.
        std::stable_partition(invokers.begin(), invokers.end(), [](const auto& i) { return i.name != "session_close"; });
        for (const auto& invoker : invokers) {
            auto outcome = bridge_test::await(invoker.invoke(impl, sid));
            ASSERT_TRUE(outcome.has_value()) << invoker.name << " did not answer";
            // Record-id lists are checked: the sample text is refused, with an answer that decodes.
            static const std::set<std::string> refuseSample = {"main_renew_trusted_devices", "main_remove_trusted_devices"};
            if (refuseSample.contains(invoker.name)) {
                EXPECT_NE(outcome->error.find("INVALID_ARGUMENT"), std::string::npos) << invoker.name << ": " << outcome->error;
                continue;
            }
            // An install needs the shell's bundle, which a test process has none of: refused, with an answer that decodes.
            if (invoker.name == "install_install_me") {
                EXPECT_NE(outcome->error.find("INSTALL"), std::string::npos) << invoker.name << ": " << outcome->error;
                continue;
            }
            // Forwards are real tunnels: the sample port 0 is refused, with an answer that decodes.
            if (invoker.name == "session_add_port_forward") {
                EXPECT_NE(outcome->error.find("PORT_FORWARD"), std::string::npos) << invoker.name << ": " << outcome->error;
                continue;
            }
            EXPECT_TRUE(outcome->ok) << invoker.name << ": " << outcome->error;
        }

        // The core saw each call with the arguments of its row, fixed values included.
        auto log = core.call_log();
        for (const auto& call : call_table()) {
            auto entry = std::find_if(log.begin(), log.end(), [&](const auto& c) { return c.name == call.name; });
            ASSERT_NE(entry, log.end()) << call.name << " never reached the core";
            ASSERT_EQ(entry->values.size(), call.arguments.size()) << call.name;
            for (size_t i = 0; i < call.arguments.size(); ++i) {
                const auto& a = call.arguments[i];
                EXPECT_EQ(entry->values[i].name, a.name) << call.name;
                EXPECT_EQ(entry->values[i].type, a.type) << call.name;
                if (!a.fixed) continue;
                std::string logged = std::visit(
                    [](const auto& v) -> std::string {
                        using V = std::decay_t<decltype(v)>;
                        if constexpr (std::is_same_v<V, std::string>) return "\"" + v + "\"";
                        else if constexpr (std::is_same_v<V, bool>) return v ? "true" : "false";
                        else if constexpr (std::is_same_v<V, int64_t> || std::is_same_v<V, uint64_t>) return std::to_string(v);
                        else return "?";
                    },
                    entry->values[i].value);
                EXPECT_EQ(logged, a.fixed_value) << call.name << "." << a.name;
            }
        }
    });
}

}  // namespace

namespace {

// The local prune takes the empty folders below the path it is given and
// nothing else; a relative path (like the filesystem root) is refused.
TEST_F(AllCalls, TheLocalPruneStaysBelowItsFolder) {
    namespace fs = std::filesystem;
    const fs::path box = home() / "box";
    for (const char* dir : {"box/empty", "box/deep/er", "box/kept", "beside"}) fs::create_directories(home() / dir);
    std::ofstream(box / "kept/file") << "kept";
    with_session([&](KestrovaImpl& impl, const QUuid& sid, NativeCore&) {
        EXPECT_TRUE(bridge_test::outcome(*bridge_test::await(impl.sessionRemoveAllEmptyDirs(sid, 0, box.string(), false))).ok);
        EXPECT_FALSE(fs::exists(box / "empty"));
        EXPECT_FALSE(fs::exists(box / "deep"));
        EXPECT_TRUE(fs::exists(box / "kept/file"));
        EXPECT_TRUE(fs::exists(home() / "beside"));

        // Relative to the working folder, which is the sandbox here: refused
        // (the refusal reaches the window as the job's error).
        const fs::path before = fs::current_path();
        fs::current_path(home());
        (void)bridge_test::await(impl.sessionRemoveAllEmptyDirs(sid, 0, "beside", false));
        fs::current_path(before);
        EXPECT_TRUE(fs::exists(home() / "beside"));
    });
}

}  // namespace
