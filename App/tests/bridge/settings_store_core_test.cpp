// What the stand-in core keeps across a restart (the secrets in hash or
// sealed form only), and how its configuration sync groups, serialises and
// retries the exchanges with the daemon.

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "config/app_paths.h"
#include "core_fixture.h"
#include "native_core/config_sync.h"
#include "native_core/settings_store.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using bridge_test::await;
using bridge_test::run_until;

class StoredSettings : public bridge_test::CoreThroughBridge {
protected:
    template <class T>
    T value(QCoro::Task<app::bridge::Result<T>> task) {
        auto r = await(std::move(task));
        EXPECT_TRUE(r && *r);
        return r && *r ? std::move(**r) : T{};
    }
    void done(QCoro::Task<app::bridge::Result<void>> task) {
        auto r = await(std::move(task));
        ASSERT_TRUE(r && *r);
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string configFiles() {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home()))
            if (entry.is_regular_file()) all += read(entry.path());
        return all;
    }
};

// An option the store cannot write is the call's error, never a success:
// bytes that are not UTF-8 are refused at the call, and a failed store is
// reported. The files keep what they held.
TEST_F(StoredSettings, OptionsThatCannotBeStoredAreTheCallsError) {
    done(impl_->mainSetOption("whitelist", "a"));
    done(impl_->mainSetLocalOption("theme", "dark"));
    const auto main_file = zun_common::config::config_file_path("2");
    const auto local_file = zun_common::config::config_file_path("_local");
    const std::string main_before = read(main_file);
    const std::string local_before = read(local_file);
    auto error = [](QCoro::Task<app::bridge::Result<void>> task) {
        auto r = await(std::move(task));
        return r && !*r ? r->error().to_string() : std::string("no error");
    };
    for (const std::string bad : {"caf\xe9", "\xed\xa0\x80", "\xc3", "\xc0\xaf", "\xff"}) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        EXPECT_NE(error(impl_->mainSetOption("whitelist", bad)).find("not valid UTF-8"), std::string::npos);
        EXPECT_NE(error(impl_->mainSetOption(bad, "1")).find("not valid UTF-8"), std::string::npos);
        EXPECT_NE(error(impl_->mainSetLocalOption("theme", bad)).find("not valid UTF-8"), std::string::npos);
    }
    EXPECT_EQ(read(main_file), main_before);
    EXPECT_EQ(read(local_file), local_before);

    // A file where the records' folder should be: no store can succeed.
    const auto folder = main_file.parent_path();
    const auto away = folder.string() + ".away";
    std::filesystem::rename(folder, away);
    { std::ofstream(folder.string()) << "in the way"; }
    EXPECT_NE(error(impl_->mainSetOption("whitelist", "b")).find("Failed to store the option"), std::string::npos);
    EXPECT_NE(error(impl_->mainSetLocalOption("theme", "light")).find("Failed to store the option"), std::string::npos);
    std::filesystem::remove(folder);
    std::filesystem::rename(away, folder);
    EXPECT_EQ(read(main_file), main_before);
    EXPECT_EQ(read(local_file), local_before);
}

TEST_F(StoredSettings, PasswordPinProxyIdAndUserDefaultsHoldAfterARestart) {
    EXPECT_EQ(value(impl_->mainGetCommon("permanent-password-set")), "false");
    EXPECT_TRUE(value(impl_->mainSetPermanentPasswordWithResult("Tr1cky-Secret")));
    EXPECT_EQ(*impl_->mainSetUnlockPin("4862"), "");
    done(impl_->mainSetSocks("socks5://proxy.lan:1080", "ann", "Pr0xy-Pass"));
    done(impl_->mainSetUserDefaultOption("view_style", "adaptive"));
    core().set_work_duration(10ms);
    done(impl_->mainChangeId("kestrel42"));
    ASSERT_TRUE(run_until([&] { return value(impl_->mainGetAsyncStatus()) == ""; }));

    core().reset();  // memory gone, as after a restart; the files stay

    EXPECT_EQ(value(impl_->mainGetCommon("permanent-password-set")), "true");
    EXPECT_EQ(value(impl_->mainGetCommon("local-permanent-password-set")), "true");
    EXPECT_EQ(*impl_->mainGetUnlockPin(), "4862");
    EXPECT_EQ(value(impl_->mainGetSocks()), (std::vector<std::string>{"socks5://proxy.lan:1080", "ann", "Pr0xy-Pass"}));
    EXPECT_EQ(*impl_->mainGetUserDefaultOption("view_style"), "adaptive");
    EXPECT_EQ(value(impl_->mainGetMyId()), "kestrel42");

    // No secret in the clear on disk; the user-default record is private.
    const std::string disk = configFiles();
    for (const char* secret : {"Tr1cky-Secret", "Pr0xy-Pass"}) EXPECT_EQ(disk.find(secret), std::string::npos) << secret;
    struct stat info {};
    ASSERT_EQ(::stat(native_core::user_default_record_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Removing clears them for good.
    EXPECT_TRUE(value(impl_->mainSetPermanentPasswordWithResult("")));
    done(impl_->mainSetSocks("", "", ""));
    done(impl_->mainSetUserDefaultOption("view_style", ""));
    core().reset();
    EXPECT_EQ(value(impl_->mainGetCommon("permanent-password-set")), "false");
    EXPECT_TRUE(value(impl_->mainGetSocks()).empty());
    EXPECT_EQ(*impl_->mainGetUserDefaultOption("view_style"), "");
}

TEST_F(StoredSettings, AnOversizedOrBrokenUserDefaultRecordIsNotRead) {
    const auto path = native_core::user_default_record_path();
    std::filesystem::create_directories(path.parent_path());
    for (const std::string& text : {std::string("{not json"), std::string(R"(["a"])"),
                                    std::string(R"({"view_style":"original","x":)") + std::string(2 * 1024 * 1024, ' ') + "1}"}) {
        std::ofstream(path, std::ios::trunc) << text;
        core().reset();
        EXPECT_EQ(*impl_->mainGetUserDefaultOption("view_style"), "") << text.substr(0, 20);
    }
}

TEST(ConfigSync, GroupsChangesRunsOneAtATimeAndRetries) {
    std::atomic<int> running{0}, overlap{0}, calls{0};
    std::atomic<bool> fail{true};
    std::vector<std::chrono::milliseconds> limits;
    std::mutex m;
    native_core::ConfigSync sync(
        [&](std::chrono::milliseconds limit) -> std::expected<void, std::string> {
            if (running.fetch_add(1) > 0) ++overlap;
            {
                std::lock_guard lock(m);
                limits.push_back(limit);
            }
            std::this_thread::sleep_for(50ms);
            ++calls;
            running.fetch_sub(1);
            if (fail) return std::unexpected(std::string("no daemon"));
            return {};
        },
        {.grouping = 20ms, .limit = 3000ms, .retry = 60ms});
    // A burst within the grouping time is one exchange.
    for (int i = 0; i < 5; ++i) sync.changed();
    ASSERT_TRUE(bridge_test::run_until([&] { return sync.failed() == 1; }));
    EXPECT_EQ(calls.load(), 1);
    // The failure is tried again by itself after the retry time.
    fail = false;
    ASSERT_TRUE(bridge_test::run_until([&] { return sync.done() == 1; }));
    EXPECT_EQ(calls.load(), 2);
    // Changes during an exchange make one more, never a parallel one.
    sync.changed();
    ASSERT_TRUE(bridge_test::run_until([&] { return running.load() == 1; }));
    sync.changed();
    sync.changed();
    ASSERT_TRUE(bridge_test::run_until([&] { return sync.done() == 3; }));
    EXPECT_EQ(overlap.load(), 0);
    std::lock_guard lock(m);
    for (auto l : limits) EXPECT_EQ(l, 3000ms);
}

}  // namespace
