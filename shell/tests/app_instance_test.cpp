// One application per user: the first start of the application holds the
// lock and takes links; a later start hands its link over (only a link of
// the program's scheme, at most 64 KiB, and only while an instance takes
// links); the lock of an instance that went is free again. The folder they
// lie in is the user's alone: a link planted in its place, another user's
// folder or one open to others is never trusted, and no link goes to a
// listener of another user.

#include "app_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "testkit/planted_listener.h"
#include "testkit/sandbox.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

TEST(AppInstance, WhichStartsAreTheApplicationsAndWhichLinkTheyCarry) {
    struct Case {
        std::vector<std::string> args;
        bool application;
        std::optional<std::string> link;
    } cases[] = {
        {{}, true, "kestrova://"},
        {{"kestrova://connect/123456789"}, true, "kestrova://connect/123456789"},
        {{"--connect", "123456789"}, true, std::nullopt},
        {{"--password", "x", "kestrova://connect/1"}, true, std::nullopt},
        {{"https://example.org"}, true, std::nullopt},
        {{"--cm"}, false, std::nullopt},
        {{"--server"}, false, std::nullopt},
        {{"--silent", "--install"}, false, std::nullopt},
        {{"multi_window", "1", "{}"}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string shown = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(is_application_start(c.args), c.application) << shown;
        EXPECT_EQ(start_link(c.args, "kestrova://"), c.link) << shown;
    }
}

TEST(AppInstance, ALaterStartHandsItsLinkToTheRunningOne) {
    testkit::TempDir dir("kestrova-instance");
    const auto folder = dir.path() / "Kestrova-501";
    auto first = AppInstance::claim(folder);
    ASSERT_TRUE(first && *first) << (first ? "" : first.error());
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    auto second = AppInstance::claim(folder);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second) << "a second instance got the lock";

    // Before the first takes links, a hand-over waits for it.
    std::mutex m;
    std::vector<std::string> taken;
    bool refuse = false;
    std::thread later([&] {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE((*first)->serve([&](const std::string& link) {
            std::lock_guard lock(m);
            if (refuse) return false;
            taken.push_back(link);
            return true;
        }));
    });
    EXPECT_TRUE(hand_over_link(folder, "kestrova://connect/123456789"));
    later.join();
    EXPECT_TRUE(hand_over_link(folder, "kestrova://file-transfer/987654321"));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(taken, (std::vector<std::string>{"kestrova://connect/123456789", "kestrova://file-transfer/987654321"}));
        refuse = true;
    }
    auto refused = hand_over_link(folder, "kestrova://connect/1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the running instance refused the link");
    EXPECT_FALSE(hand_over_link(folder, "kestrova://connect/" + std::string(kMaxLinkBytes, '1')));

    // The instance goes: nothing takes links, and the next start gets the lock.
    first->reset();
    EXPECT_FALSE(hand_over_link(folder, "kestrova://connect/2", 200ms));
    auto next = AppInstance::claim(folder);
    ASSERT_TRUE(next && *next);
    ASSERT_TRUE((*next)->serve([](const std::string&) { return true; }));
    EXPECT_TRUE(hand_over_link(folder, "kestrova://connect/3"));
}

TEST(AppInstance, AFolderThatIsALinkAFileOrAnotherUsersIsRefused) {
    testkit::TempDir dir("kestrova-instance");
    const auto elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
        std::string error;  // the start of the error, the folder's path after it
        bool needsRoot = false;
    } cases[] = {
        {"a link", [&](const auto& p) { std::filesystem::create_directory_symlink(elsewhere, p); },
         "failed to open ipc parent dir (no-follow): postfix=, parent="},
        {"a file", [](const auto& p) { std::ofstream(p) << "x"; }, "ipc parent is not directory: postfix=, parent="},
        {"another user's folder",
         [](const auto& p) {
             std::filesystem::create_directory(p);
             ::chmod(p.c_str(), 0777);
             ASSERT_EQ(::chown(p.c_str(), testkit::stranger_uid(), static_cast<gid_t>(-1)), 0);
         },
         "unsafe ipc parent owner, postfix=, expected uid " + std::to_string(::geteuid()) + ", got " + std::to_string(testkit::stranger_uid()) + ": ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;  // only root can hand a folder to another user
        const auto folder = dir.path() / (std::string("Kestrova-") + c.name);
        c.plant(folder);
        auto claimed = AppInstance::claim(folder);
        ASSERT_FALSE(claimed);
        EXPECT_TRUE(claimed.error().starts_with(c.error)) << claimed.error();
        EXPECT_NE(claimed.error().find(folder.string()), std::string::npos) << claimed.error();
        auto handed = hand_over_link(folder, "kestrova://connect/1?password=pw-secret", 0ms);
        ASSERT_FALSE(handed);
        EXPECT_TRUE(handed.error().starts_with(c.error)) << handed.error();
    }
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "something was made through the link";
}

// Someone who got into the folder while it was open planted a lock held and
// a listener: the folder is closed again, what they planted goes, and the
// start is the instance instead of handing its link to them.
TEST(AppInstance, AFolderOpenToOthersIsClosedAndWhatWasPlantedGoes) {
    testkit::TempDir dir("kestrova-instance");
    const auto folder = dir.path() / "Kestrova-501";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    testkit::PlantedListener planted(folder / "app_links", folder / "app_instance.lock");
    ASSERT_TRUE(planted.ready());

    auto first = AppInstance::claim(folder);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(*first) << "the planted lock kept the start from being the instance";
    EXPECT_EQ(testkit::mode_of(folder), 0700);
    ASSERT_TRUE((*first)->serve([](const std::string&) { return true; }));
    EXPECT_TRUE(hand_over_link(folder, "kestrova://connect/1?password=pw-secret"));
    EXPECT_EQ(planted.received(), "");
}

TEST(AppInstance, AListenerOfAnotherUserGetsNoLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run a listener as another user";
    testkit::TempDir dir("kestrova-instance");
    const auto folder = dir.path() / "Kestrova-0";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    testkit::PlantedListener planted(folder / "app_links");
    ASSERT_TRUE(planted.ready());
    auto handed = hand_over_link(folder, "kestrova://connect/1?password=pw-secret");
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error(), "the process listening at " + (folder / "app_links").string() + " belongs to uid " +
                                  std::to_string(testkit::stranger_uid()) + ", not to this user: the link was not sent");
    EXPECT_EQ(planted.received(), "");
}

}  // namespace
}  // namespace shell
