#include <ctime>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "log/rotating_file.h"
#include "testkit/sandbox.h"
#include "testkit/virtual_clock.h"

namespace {

using namespace std::chrono_literals;
using zun_common::log::Level;
using zun_common::log::RotatingFile;

std::chrono::system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class RotatingFileTest : public testkit::SandboxTest {
protected:
    RotatingFileTest() : tz_("TZ", "UTC") { ::tzset(); }
    ~RotatingFileTest() override { ::tzset(); }

    std::unique_ptr<RotatingFile> open(std::uintmax_t max_size = 16u * 1024u * 1024u, std::size_t keep = 90) {
        auto file = RotatingFile::open({.folder = home() / "logs", .base_name = "service", .max_size = max_size,
                                        .keep = keep, .clock = &clock_});
        EXPECT_TRUE(file.has_value());
        return file ? std::move(*file) : nullptr;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(home() / "logs")) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    testkit::ScopedEnv tz_;
    testkit::VirtualClock clock_;
};

TEST(LogLineTest, Format) {
    testkit::ScopedEnv tz("TZ", "UTC");
    ::tzset();
    auto when = utc(2026, 3, 4, 5, 6, 7) + 123us;
    EXPECT_EQ(zun_common::log::format_line(when, Level::warn, "libs/a.cpp", 12, "hello"),
              "[2026-03-04 05:06:07.000123 +00:00] WARN [libs/a.cpp:12] hello");
    EXPECT_EQ(zun_common::log::format_line(when, Level::trace, nullptr, 0, "x"),
              "[2026-03-04 05:06:07.000123 +00:00] TRACE [<unnamed>:0] x");
    testkit::ScopedEnv east("TZ", "UTC-1");
    ::tzset();
    EXPECT_EQ(zun_common::log::format_line(when, Level::error, "f", 1, "m").substr(0, 36),
              "[2026-03-04 06:06:07.000123 +01:00] ");
    ::tzset();
}

TEST_F(RotatingFileTest, RotatesOnANewDay) {
    clock_.set_system_time(utc(2026, 1, 1, 23, 59, 0));
    auto file = open();
    file->write_line("first");
    clock_.set_system_time(utc(2026, 1, 2, 0, 0, 1));
    file->write_line("second");
    EXPECT_EQ(names(), (std::vector<std::string>{"service_r2026-01-01_23-59-00.log", "service_rCURRENT.log"}));
    EXPECT_EQ(read_file(home() / "logs/service_r2026-01-01_23-59-00.log"), "first\n");
    EXPECT_EQ(read_file(home() / "logs/service_rCURRENT.log"), "second\n");
}

TEST_F(RotatingFileTest, RotatesBeyondTheSizeLimit) {
    clock_.set_system_time(utc(2026, 1, 1, 10, 0, 0));
    auto file = open(10);
    file->write_line("0123456789");  // 11 bytes: beyond the limit only now
    clock_.set_system_time(utc(2026, 1, 1, 10, 0, 5));
    file->write_line("next");
    EXPECT_EQ(names(), (std::vector<std::string>{"service_r2026-01-01_10-00-00.log", "service_rCURRENT.log"}));
    EXPECT_EQ(read_file(home() / "logs/service_rCURRENT.log"), "next\n");
}

TEST_F(RotatingFileTest, KeepsOnlyTheNewestRotatedFiles) {
    std::filesystem::create_directories(home() / "logs");
    for (int day = 1; day <= 3; ++day) {
        std::ofstream(home() / "logs" / ("service_r2025-12-0" + std::to_string(day) + "_00-00-00.log")) << "old";
    }
    clock_.set_system_time(utc(2026, 1, 1, 10, 0, 0));
    auto file = open(1u << 20, 3);
    file->write_line("a");
    clock_.set_system_time(utc(2026, 1, 2, 10, 0, 0));
    file->write_line("b");
    EXPECT_EQ(names(), (std::vector<std::string>{"service_r2025-12-02_00-00-00.log", "service_r2025-12-03_00-00-00.log",
                                                 "service_r2026-01-01_10-00-00.log", "service_rCURRENT.log"}));
}

TEST_F(RotatingFileTest, FoldersAndFilesArePrivateWhateverTheUmask) {
    testkit::ScopedUmask open_to_all(0);
    clock_.set_system_time(utc(2026, 1, 1, 10, 0, 0));
    const auto folder = home() / "Logs/Kestrova/service";
    auto made = RotatingFile::open({.folder = folder, .base_name = "service", .max_size = 4, .clock = &clock_});
    ASSERT_TRUE(made.has_value()) << made.error();
    auto& file = **made;
    file.write_line("first");
    clock_.set_system_time(utc(2026, 1, 1, 10, 0, 5));
    file.write_line("second");  // the first file is rotated away
    for (const auto& made_folder : {home() / "Logs", home() / "Logs/Kestrova", folder}) {
        EXPECT_EQ(testkit::mode_of(made_folder), 0700) << made_folder;
    }
    EXPECT_EQ(testkit::mode_of(folder / "service_r2026-01-01_10-00-00.log"), 0600);
    EXPECT_EQ(testkit::mode_of(folder / "service_rCURRENT.log"), 0600);
}

TEST_F(RotatingFileTest, AFolderAndFileOfAnEarlierRunOpenToOthersBecomePrivate) {
    testkit::write_text(home() / "logs/service_rCURRENT.log", "earlier\n", std::filesystem::perms(0644));
    std::filesystem::permissions(home() / "logs", std::filesystem::perms(0755));
    auto file = open();
    file->write_line("now");
    EXPECT_EQ(testkit::mode_of(home() / "logs"), 0700);
    EXPECT_EQ(testkit::mode_of(home() / "logs/service_rCURRENT.log"), 0600);
    EXPECT_EQ(read_file(home() / "logs/service_rCURRENT.log"), "earlier\nnow\n");
}

}  // namespace
