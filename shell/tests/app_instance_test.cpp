// One application per user: the first start of the application holds the
// lock and takes links; a later start hands its link over (only a link of
// the program's scheme, at most 64 KiB, and only while an instance takes
// links); the lock of an instance that went is free again.

#include "app_instance.h"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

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
        {{}, true, std::nullopt},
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

}  // namespace
}  // namespace shell
