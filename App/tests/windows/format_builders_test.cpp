#include <gtest/gtest.h>

#include "common/builders.h"
#include "common/format_id.h"
#include "ui_engine/scheduler.h"

namespace {

using namespace app::common;

TEST(FormatId, GroupsDigitsFromTheRight) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"123456789", "123 456 789"},
        {"1234567890", "1 234 567 890"},
        {"12345", "12 345"},
        {"1234", "1 234"},
        {"123", "123"},
        {"", ""},
        {"123 456 789", "123 456 789"},
        {" 12 34\t56789 ", "123 456 789"},
        {"123456789\\r", "123 456 789\\r"},
        {"123456789/r", "123 456 789/r"},
        {"ab cd", "ab cd"},                  // not a number: unchanged, blanks and all
        {"12a456789", "12a456789"},
        {"my-host.local", "my-host.local"},
        {"99999999999999999999", "99999999999999999999"},  // beyond 64 bits
    };
    for (const auto& c : cases) EXPECT_EQ(formatID(c.in), c.out) << '"' << c.in << '"';
}

TEST(FormatId, TrimAndController) {
    EXPECT_EQ(trimID("1 234 567 890"), "1234567890");
    EXPECT_EQ(trimID(" a\tb\nc "), "abc");
    IDTextEditingController field;
    field.setId("123456789");
    EXPECT_EQ(field.text(), "123 456 789");
    EXPECT_EQ(field.id(), "123456789");
}

TEST(Builders, ColoursFromText) {
    EXPECT_EQ(str2color("abc"), 0xFF017862u);
    EXPECT_EQ(str2color("abc", 0x80) >> 24, 0x80u);
    // The green byte never has its top bit.
    for (const char* t : {"x", "peer", "zz-top", "\xe4\xb8\xad\xe6\x96\x87"}) EXPECT_EQ(str2color(t) & 0x8000u, 0u) << t;

    const auto& named = namedTagColours();
    ASSERT_EQ(named.size(), 12u);
    EXPECT_EQ(str2color2("Red"), named[0].value);
    EXPECT_EQ(str2color2("yellow"), namedTagColourYellow());
    EXPECT_EQ(str2color2("work"), named[7].value);  // 451 mod 12 = 7: lime
    EXPECT_STREQ(named[7].name, "lime");
    // "x" (120) lands on index 0, red; with red in use the first free colour is green.
    EXPECT_EQ(str2color2("x"), named[0].value);
    EXPECT_EQ(str2color2("x", {named[0].value}), named[1].value);
    std::vector<Argb> all;
    for (const auto& c : named) all.push_back(c.value);
    EXPECT_EQ(str2color2("x", all), named[0].value);  // all in use: keep the candidate
}

TEST(Builders, SizesAndDurations) {
    EXPECT_EQ(readableFileSize(1023), "1023.00 B");
    EXPECT_EQ(readableFileSize(1024), "1.00 KB");
    EXPECT_EQ(readableFileSize(1048576), "1.00 MB");
    EXPECT_EQ(readableFileSize(1073741824.0 * 3.5), "3.50 GB");
    EXPECT_EQ(formatDurationToTime(std::chrono::seconds(3661)), "01:01:01");
    EXPECT_EQ(formatDurationToTime(std::chrono::hours(100)), "100:00:00");
    EXPECT_EQ(formatDurationToTime(std::chrono::seconds(59)), "00:00:59");
}

TEST(Builders, ConnectionTextAndCapitals) {
    auto tr = [](const std::string& key) { return "<" + key + ">"; };
    EXPECT_EQ(getConnectionText(true, false, "Relay", tr), "<Relayed and encrypted connection> (TCP)");
    EXPECT_EQ(getConnectionText(true, true, "", tr), "<Direct and encrypted connection>");
    EXPECT_EQ(getConnectionText(false, true, "UDP", tr), "<Direct and unencrypted connection> (UDP)");
    EXPECT_EQ(getConnectionText(false, false, "", tr), "<Relayed and unencrypted connection>");
    EXPECT_EQ(toCapitalized(""), "");
    EXPECT_EQ(toCapitalized("dark mode"), "Dark mode");
    EXPECT_EQ(toCapitalized("\xc3\xa9t\xc3\xa9"), "\xc3\x89t\xc3\xa9");  // é → É
}

TEST(Builders, PeerSearch) {
    PeerSearchFields peer{"123456789", "Office-Mac", "anna", "Work", "quarterly report"};
    EXPECT_TRUE(matchPeer("", peer, PeerTabIndex::recent));
    EXPECT_TRUE(matchPeer("office", peer, PeerTabIndex::recent));
    EXPECT_TRUE(matchPeer("345", peer, PeerTabIndex::fav));
    EXPECT_FALSE(matchPeer("report", peer, PeerTabIndex::recent));
    EXPECT_TRUE(matchPeer("report", peer, PeerTabIndex::ab));
    EXPECT_TRUE(matchPeer("report", peer, PeerTabIndex::group));
    EXPECT_FALSE(matchPeer("Office", peer, PeerTabIndex::recent));  // callers lower-case the search
}

TEST(Builders, AvatarSources) {
    EXPECT_EQ(parseAvatarSource("  ").kind, AvatarSource::Kind::fallback);
    EXPECT_EQ(parseAvatarSource("data:image/png;base64,").kind, AvatarSource::Kind::fallback);
    EXPECT_EQ(parseAvatarSource("data:image/png;base64").kind, AvatarSource::Kind::fallback);
    EXPECT_EQ(parseAvatarSource("data:image/png;base64,***").kind, AvatarSource::Kind::fallback);
    auto inline_ = parseAvatarSource("data:image/png;base64,aGVsbG8=");
    EXPECT_EQ(inline_.kind, AvatarSource::Kind::bytes);
    EXPECT_EQ(inline_.bytes, "hello");
    auto net = parseAvatarSource(" https://example.invalid/a.png ");
    EXPECT_EQ(net.kind, AvatarSource::Kind::network);
    EXPECT_EQ(net.url, "https://example.invalid/a.png");
    EXPECT_EQ(parseAvatarSource("ftp://x").kind, AvatarSource::Kind::fallback);
}

TEST(Builders, Assets) {
    EXPECT_EQ(platformImageAsset(""), "");
    EXPECT_EQ(platformImageAsset("Mac OS"), "assets/mac.svg");
    EXPECT_EQ(platformImageAsset("Linux"), "assets/linux.svg");
    EXPECT_EQ(platformImageAsset("Android"), "assets/android.svg");
    EXPECT_EQ(platformImageAsset("Windows"), "assets/win.svg");
    auto only = [](std::string ok) { return [ok](const std::string& p) { return p == ok; }; };
    EXPECT_EQ(resolveLogoAsset(true, only("assets/logo.png")), "assets/logo.png");
    EXPECT_EQ(resolveLogoAsset(false, only("assets/logo_light.png")), "assets/logo_light.png");
    EXPECT_EQ(resolveLogoAsset(true, only("assets/logo_light.png")), std::nullopt);
}

TEST(Builders, PeriodicImmediateRunsAtOnceThenEveryPeriod) {
    ui_engine::ManualScheduler scheduler;
    int runs = 0;
    PeriodicImmediate timer(scheduler, std::chrono::milliseconds(500), [&]() {
        ++runs;
        return []() -> QCoro::Task<> { co_return; }();
    });
    EXPECT_EQ(runs, 0);
    scheduler.run_ready();
    EXPECT_EQ(runs, 1);
    scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(runs, 3);
    timer.cancel();
    scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(runs, 3);
}

}  // namespace
