/*
 * Checks how an IPC listener sets up its folder, socket and pid file, and what it does when
 * something else already stands there. The Listener tests arrange a state under the sandbox's tmp
 * folder, create a listener through listen() on the fixture's run time, then judge the file
 * system, the returned error or the captured log. Postfix "_service" leads to the protected
 * folder, which is taken over when another user owns it, while "_cm" leads to the per-user one,
 * which is refused in that case. The last two tests call file helpers directly and need no root.
 */
#include "ipc/listener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ipc/endpoint.h"
#include "ipc/server.h"
#include "log/log.h"
#include "support.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrova::common::Runtime;
using kestrova::common::Task;
using kestrova::ipc::ListenerOptions;
using zun_common::log::Capture;
using zun_common::log::Level;

// Uses lstat so that a symbolic link is reported as itself and not as its target. The mask drops
// the file type and keeps the permission bits: a folder with st_mode 040711 gives 0711. A failed
// lstat is recorded as a test failure and yields 0.
mode_t mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

uid_t owner_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_uid;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Listener : public testkit::SandboxTest {
protected:
    void SetUp() override {
        if (!ipc_test::running_as_root()) {
            GTEST_SKIP() << "the folder rules are those of the root daemon";
        }
        fs::create_directories(root() / "tmp");
    }

    fs::path service_dir() const { return root() / "tmp/Kestrova-service"; }
    fs::path user_dir() const { return root() / "tmp/Kestrova-0"; }

    // Blocks until the listener exists or has failed. Tasks already spawned on the same run time
    // go on meanwhile, which LiveServerIsNeverReplaced relies on.
    std::expected<kestrova::ipc::Listener, kestrova::ipc::Error> listen(std::string_view postfix) {
        return runtime_->block_on(kestrova::ipc::new_listener(postfix, ListenerOptions{100ms}));
    }

    std::unique_ptr<Runtime> runtime_ = std::move(*Runtime::build());
};

TEST_F(Listener, CreatesProtectedFolderSocketAndPidFile) {
    Capture capture;
    auto listener = listen("_service");
    ASSERT_TRUE(listener.has_value()) << listener.error().to_string();
    // 0711 lets other users pass through to a name they know but not list the folder, and the
    // socket's 0666 lets them connect. The pid file's 0600 grants them nothing.
    EXPECT_EQ(mode_of(service_dir()), 0711u);
    EXPECT_EQ(owner_of(service_dir()), 0u);
    EXPECT_EQ(mode_of(service_dir() / "ipc_service"), 0666u);
    EXPECT_EQ(mode_of(service_dir() / "ipc_service.pid"), 0600u);
    EXPECT_EQ(read_file(service_dir() / "ipc_service.pid"), std::to_string(::getpid()));
    EXPECT_TRUE(capture.contains("Started protected ipc service server: postfix=_service"));
}

TEST_F(Listener, OrdinaryEndpointIsPrivate) {
    Capture capture;
    auto listener = listen("_cm");
    ASSERT_TRUE(listener.has_value()) << listener.error().to_string();
    EXPECT_EQ(mode_of(user_dir()), 0700u);
    EXPECT_EQ(mode_of(user_dir() / "ipc_cm"), 0600u);
    EXPECT_TRUE(capture.contains("Started ipc_cm server at path: " + (user_dir() / "ipc_cm").string()));
}

TEST_F(Listener, ParentThatIsNotAFolder) {
    fs::create_directories(root() / "elsewhere");
    // The link leads to a real folder, so the refusal comes from the link itself and not from a
    // missing target.
    fs::create_directory_symlink(root() / "elsewhere", service_dir());
    auto linked = listen("_service");
    ASSERT_FALSE(linked.has_value());
    EXPECT_TRUE(linked.error().text().starts_with("failed to open ipc parent dir (no-follow): postfix=_service, parent="))
        << linked.error().text();

    // The temporary stream closes at the end of the statement, so a regular file stands where the
    // folder belongs before listen runs.
    std::ofstream(user_dir()).put('x');
    auto file = listen("_cm");
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(file.error().text().starts_with("ipc parent is not directory: postfix=_cm")) << file.error().text();
    EXPECT_EQ(file.error().kind(), kestrova::ipc::ErrorKind::PermissionDenied);
}

TEST_F(Listener, ProtectedFolderOfAnotherUserIsTakenOverAndScrubbed) {
    fs::create_directories(service_dir());
    ASSERT_EQ(::chown(service_dir().c_str(), ipc_test::nobody_uid(), ipc_test::nobody_gid()), 0);
    fs::permissions(service_dir(), fs::perms(0777));
    std::ofstream(service_dir() / "ipc_service.pid") << "1";
    // Someone else's live server inside: never trusted, the daemon takes over.
    ipc_test::PlainListener intruder(service_dir() / "ipc_service");

    auto listener = listen("_service");
    ASSERT_TRUE(listener.has_value()) << listener.error().to_string();
    EXPECT_EQ(owner_of(service_dir()), 0u);
    EXPECT_EQ(mode_of(service_dir()), 0711u);
    EXPECT_EQ(read_file(service_dir() / "ipc_service.pid"), std::to_string(::getpid()));
}

// A protected folder whose owner cannot be changed is not kept with its old
// owner (start-up would then fail for good): it is moved aside unread and the
// daemon serves from a fresh folder of its own.
TEST_F(Listener, ProtectedFolderThatCannotBeTakenOverIsMovedAsideUnread) {
    fs::create_directories(service_dir());
    ASSERT_EQ(::chown(service_dir().c_str(), ipc_test::nobody_uid(), ipc_test::nobody_gid()), 0);
    fs::permissions(service_dir(), fs::perms(0777));
    // This pid belongs to a running process, so the old folder looks as if a live daemon held it.
    std::ofstream(service_dir() / "ipc_service.pid") << ::getpid();
    std::ofstream(service_dir() / "planted") << "x";
    // A live server in the old folder would answer a probe: it must get none.
    ipc_test::PlainListener intruder(service_dir() / "ipc_service");
    kestrova::ipc::ipc_fs::testing::fail_parent_chown(EPERM);
    Capture capture;
    auto listener = listen("_service");
    // Reset before the assertion, because a failing ASSERT returns from the test and would leave
    // the forced chown failure set for later tests.
    kestrova::ipc::ipc_fs::testing::fail_parent_chown(0);
    ASSERT_TRUE(listener.has_value()) << listener.error().to_string();

    EXPECT_EQ(owner_of(service_dir()), 0u);
    EXPECT_EQ(mode_of(service_dir()), 0711u);
    // Directory order is unspecified, hence the sort. The exact list also shows that the folder is
    // new: "planted" would still be there had the old one been kept.
    std::vector<std::string> fresh;
    for (const auto& entry : fs::directory_iterator(service_dir())) fresh.push_back(entry.path().filename());
    std::ranges::sort(fresh);
    EXPECT_EQ(fresh, (std::vector<std::string>{"ipc_service", "ipc_service.pid"}));
    EXPECT_EQ(read_file(service_dir() / "ipc_service.pid"), std::to_string(::getpid()));
    EXPECT_EQ(intruder.accept(0ms), -1);

    std::vector<fs::path> aside;
    // What follows the last dot is left open, so the search goes by prefix; pid 4242 gives
    // "Kestrova-service.untrusted.4242.".
    const std::string prefix = "Kestrova-service.untrusted." + std::to_string(::getpid()) + ".";
    for (const auto& entry : fs::directory_iterator(root() / "tmp")) {
        if (entry.path().filename().string().starts_with(prefix)) aside.push_back(entry.path());
    }
    // An ASSERT, because the lines below index aside[0]. The unchanged owner and content show that
    // the old folder was moved as it was, neither taken over nor emptied.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(owner_of(aside[0]), ipc_test::nobody_uid());
    EXPECT_EQ(read_file(aside[0] / "planted"), "x");

    const std::string parent = service_dir().string();
    EXPECT_TRUE(capture.contains("Failed to chown ipc parent dir, parent=" + parent +
                                 ", postfix=_service, expected_uid=0, rc=-1, err="));
    EXPECT_TRUE(capture.contains("Moved untrusted ipc parent dir aside unread: parent=" + parent +
                                 ", postfix=_service, moved_to=" + aside[0].string()));
    EXPECT_TRUE(capture.contains("Serving from a fresh ipc parent dir: parent=" + parent + ", postfix=_service"));
}

// Unlike the protected folder, a per-user one is not taken over with chown: the listener fails,
// and the error gives the expected and the found user id.
TEST_F(Listener, OrdinaryFolderOfAnotherUserIsRefused) {
    fs::create_directories(user_dir());
    ASSERT_EQ(::chown(user_dir().c_str(), ipc_test::nobody_uid(), ipc_test::nobody_gid()), 0);
    auto listener = listen("_cm");
    ASSERT_FALSE(listener.has_value());
    EXPECT_EQ(listener.error().text(), "unsafe ipc parent owner, postfix=_cm, expected uid 0, got " +
                                           std::to_string(ipc_test::nobody_uid()) + ": " + user_dir().string());
}

TEST_F(Listener, WrongModeIsRepaired) {
    // 0755 lets other users list a folder, which neither kind allows. The same starting mode must
    // end as 0700 for "_cm" and as 0711 for "_service".
    for (auto [postfix, dir, mode] : {std::tuple{"_cm", user_dir(), 0700u}, std::tuple{"_service", service_dir(), 0711u}}) {
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms(0755));
        auto listener = listen(postfix);
        ASSERT_TRUE(listener.has_value()) << listener.error().to_string();
        EXPECT_EQ(mode_of(dir), mode) << postfix;
    }
}

// A server that answers the configuration question as a live daemon does.
class Answering final : public kestrova::ipc::DataHandler {
public:
    Task<void> handle_data(kestrova::ipc::Connection& connection, kestrova::ipc::Data) override {
        co_await connection.send(kestrova::ipc::security_config_error("busy"));
    }
};

Task<void> pause(std::chrono::milliseconds how_long) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, how_long);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

// A return from start_server means that serving has ended. The test needs this server alive to its
// end, so a return is reported as a failure.
Task<void> serve(kestrova::ipc::DataHandler& handler) {
    auto result = co_await kestrova::ipc::start_server("_service", handler);
    ADD_FAILURE() << "first server ended: " << result.error().to_string();
}

TEST_F(Listener, LiveServerIsNeverReplaced) {
    Answering handler;
    kestrova::common::spawn_detached(runtime_->context().get_executor(), serve(handler));
    // Let the first server come up and accept.
    for (int i = 0; i < 100 && !fs::exists(service_dir() / "ipc_service.pid"); ++i) {
        runtime_->block_on(pause(10ms));
    }
    // Created once the first server is up, so that the messages checked below come from the second
    // attempt.
    Capture capture;
    auto second = listen("_service");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind(), kestrova::ipc::ErrorKind::AddrInUse);
    EXPECT_TRUE(capture.contains("Failed to start ipc_service server at path " +
                                 (service_dir() / "ipc_service").string() + ": "));
    EXPECT_TRUE(fs::exists(service_dir() / "ipc_service"));
}

TEST_F(Listener, StaleOrSilentEndpointIsReplaced) {
    fs::create_directories(service_dir());
    fs::permissions(service_dir(), fs::perms(0711));
    {
        ipc_test::PlainListener gone(service_dir() / "ipc_service");
    }  // socket file left behind, nobody listening
    ASSERT_TRUE(fs::exists(service_dir() / "ipc_service"));
    {
        auto listener = listen("_service");
        ASSERT_TRUE(listener.has_value()) << listener.error().to_string();
    }
    // A server that accepts and never answers is not live either.
    ipc_test::PlainListener silent(service_dir() / "ipc_service");
    // Connecting to the silent server works, so a successful connect alone cannot count as a sign
    // of life; the missing answer decides.
    auto listener = listen("_service");
    ASSERT_TRUE(listener.has_value()) << listener.error().to_string();
}

TEST_F(Listener, StaleFolderEntryIsRemovedOnlyWhenEmpty) {
    // A folder occupies the socket's own path. Binding a Unix socket fails on an existing entry,
    // so the listener has to remove it first.
    fs::create_directories(service_dir() / "ipc_service");
    fs::permissions(service_dir(), fs::perms(0711));
    auto empty = listen("_service");
    ASSERT_TRUE(empty.has_value()) << empty.error().to_string();
    empty->close();
    fs::remove(service_dir() / "ipc_service");

    // The inner folder makes the entry non-empty. Removal does not go into the contents, so the
    // listener fails and leaves them in place.
    fs::create_directories(service_dir() / "ipc_service/inside");
    Capture capture;
    auto full = listen("_service");
    ASSERT_FALSE(full.has_value());
    EXPECT_TRUE(capture.contains("Failed to remove stale ipc socket via secure parent fd: postfix=_service, err=failed "
                                 "to remove preexisting ipc parent dir entry by fd: parent="));
}

TEST_F(Listener, PidFileThatIsALinkOnlyWarns) {
    fs::create_directories(service_dir());
    fs::permissions(service_dir(), fs::perms(0711));
    std::ofstream(root() / "target") << "";
    // The pid file is secondary to the socket: opening it without following the link fails, yet
    // the listener starts and logs a single warning.
    fs::create_symlink(root() / "target", service_dir() / "ipc_service.pid");
    Capture capture;
    auto listener = listen("_service");
    ASSERT_TRUE(listener.has_value()) << listener.error().to_string();
    const auto warnings = capture.messages(Level::warn, "libkestrova::ipc::ipc_fs");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Failed to write pid file for postfix '_service', path='" +
                                        (service_dir() / "ipc_service.pid").string() +
                                        "', err=failed to open pid file with no-follow '"))
        << warnings[0];
    // The target is still empty, so the pid was not written through the link.
    EXPECT_EQ(read_file(root() / "target"), "");
}

TEST(PidFile, ReadsOnlyAUsablePid) {
    testkit::TempDir dir;
    const fs::path path = dir.path() / "ipc.pid";
    // Spaces around the number and a plus sign are accepted, while zero, a negative number and
    // text without digits give no pid. Trailing letters spoil the whole text: "12a" is not read as
    // 12.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"12345\n", 12345}, {"+7", 7}, {" 42 ", 42}, {"abc", std::nullopt},
        {"0", std::nullopt}, {"", std::nullopt}, {"-5", std::nullopt}, {"12a", std::nullopt},
    };
    for (const auto& [text, pid] : cases) {
        std::ofstream(path) << text;
        EXPECT_EQ(kestrova::ipc::ipc_fs::read_pid_file(path), pid) << '"' << text << '"';
    }
    EXPECT_EQ(kestrova::ipc::ipc_fs::read_pid_file(dir.path() / "missing"), std::nullopt);
}

TEST(RemoveParentEntry, RefusesNamesThatLeaveTheFolder) {
    testkit::TempDir dir;
    auto fd = kestrova::ipc::ipc_fs::open_dir_nofollow(dir.path().string());
    ASSERT_TRUE(fd.has_value());
    // The descriptor selects the folder; "p" is just the label that appears in the error text. A
    // name with '/' could lead out of that folder.
    auto slash = kestrova::ipc::ipc_fs::remove_parent_entry(fd->get(), "p", "../x");
    ASSERT_FALSE(slash.has_value());
    EXPECT_EQ(slash.error().text(), "invalid ipc parent entry name (contains '/'): parent=p, entry=../x");
    // An absent entry counts as removed, so a caller need not check for it first.
    EXPECT_TRUE(kestrova::ipc::ipc_fs::remove_parent_entry(fd->get(), "p", "absent").has_value());
}

}  // namespace
