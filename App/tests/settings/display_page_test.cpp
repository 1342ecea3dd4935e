#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_setting_page_general.h"
#include "fake_settings_core.h"

namespace app {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> radioValues(DisplaySettingsPage& page, const std::string& title) {
    std::vector<std::string> out;
    for (auto* r : page.radios(title)) out.push_back(r->objectName().toStdString().substr(6));
    return out;
}

TEST(DisplayPage, CodecAndPrivacyListsFromTheCoresAnswers) {
    struct Codec {
        const char* answer;
        std::vector<std::string> extra;
        bool logged;
    };
    const std::vector<Codec> codecs{
        {R"({"h264":true})", {"h264"}, false},
        {R"({"h264":true,"h265":true})", {"h264", "h265"}, false},
        {R"({"h264":false,"h265":true})", {"h265"}, false},
        {"not json", {}, true},
        {R"({"h264":true,"h265":"yes"})", {"h264"}, true},  // radios before the failure stay
    };
    for (const auto& c : codecs) {
        testing::SettingsEngine d;
        d.core->hwdecodings = c.answer;
        DisplaySettingsPage page(d.context());
        std::vector<std::string> expected{"auto", "vp8", "vp9", "av1"};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(radioValues(page, "Default Codec"), expected) << c.answer;
        const auto& log = d.e.process->log;
        const bool logged = std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.starts_with("failed to parse supported hwdecodings, err=");
        });
        EXPECT_EQ(logged, c.logged) << c.answer;
    }
    struct Privacy {
        const char* answer;
        std::size_t radios;
    };
    for (const Privacy& c : std::vector<Privacy>{{R"([["a","A"]])", 0},
                                                 {R"([["a","A"],["b","B"]])", 2},
                                                 {R"([["a","A"],["b"]])", 0},
                                                 {"{}", 0}}) {
        testing::SettingsEngine d;
        d.core->privacyImpls = c.answer;
        d.core->defaultPrivacyImpl = "b";
        DisplaySettingsPage page(d.context());
        EXPECT_EQ(page.card("Privacy mode")->isVisibleTo(&page), c.radios >= 2) << c.answer;
        EXPECT_EQ(page.radios("Privacy mode").size(), c.radios) << c.answer;
        if (c.radios == 2) {
            // Empty main option: the core's default is selected; a choice is a main option.
            EXPECT_TRUE(page.radios("Privacy mode")[1]->button()->isChecked());
            page.radios("Privacy mode")[0]->button()->click();
            d.run();
            EXPECT_EQ(d.core->options["privacy-mode-impl-key"], "a");
            EXPECT_TRUE(page.radios("Privacy mode")[0]->button()->isChecked());
        }
    }
}

TEST(DisplayPage, RadiosWriteTheUserDefaultAndShowTheirFollowUps) {
    testing::SettingsEngine d;
    d.core->userDefaults["scroll_style"] = "scrollbar";
    d.core->userDefaults["image_quality"] = "custom";
    d.core->userDefaults["custom_image_quality"] = "1500";
    DisplaySettingsPage page(d.context());
    EXPECT_EQ(page.edgeThickness(), nullptr);
    ASSERT_NE(page.customQuality(), nullptr);
    auto quality = [&] { return page.customQuality()->findChild<QLabel*>("qualityValue")->text().toStdString(); };
    EXPECT_NE(quality().find("1500"), std::string::npos) << quality();

    page.radios("Default Scroll Style")[2]->button()->click();  // ScrollEdge
    d.run();
    EXPECT_EQ(d.core->userDefaults["scroll_style"], "scrolledge");
    ASSERT_NE(page.edgeThickness(), nullptr);
    EXPECT_EQ(static_cast<QSlider*>(page.edgeThickness())->value(), 100);
    EXPECT_TRUE(page.radios("Default Scroll Style")[2]->button()->isChecked());
    EXPECT_FALSE(page.radios("Default Scroll Style")[1]->button()->isChecked());

    page.radios("Default View Style")[1]->button()->click();
    d.run();
    EXPECT_EQ(d.core->userDefaults["view_style"], "adaptive");

    d.core->userDefaults["custom_image_quality"] = "lots";
    page.rebuild();
    d.run();
    EXPECT_EQ(quality().rfind("50", 0), 0u) << quality();

    d.core->fixed.insert("view_style");
    page.rebuild();
    EXPECT_FALSE(page.radios("Default View Style")[0]->button()->isEnabled());
}

TEST(DisplayPage, OtherDefaultsEncodingsAndReadOnlyRows) {
    struct Case {
        const char* key;
        bool on, custom;
        const char* stored;
    };
    for (const Case& c : std::vector<Case>{{"enable-file-copy-paste", false, false, "N"},
                                           {"disable_audio", false, false, ""},
                                           {"disable_audio", false, true, "N"},
                                           {"view_only", true, false, "Y"},
                                           {"allow-terminal-clipboard-write", false, false, ""}})
        EXPECT_EQ(otherDefaultValue(c.key, c.on, c.custom), c.stored) << c.key;

    testing::SettingsEngine d;
    d.core->userDefaults["disable_audio"] = "Y";
    d.core->flags["is_disable_settings"] = true;
    d.core->fixed.insert("i444");
    DisplaySettingsPage page(d.context());
    auto box = [&](const char* key) { return page.otherRow(key)->findChild<QCheckBox*>(); };
    EXPECT_TRUE(box("disable_audio")->isChecked());
    QTest::mouseClick(page.otherRow("disable_audio"), Qt::LeftButton, {}, QPoint(200, 5));
    d.run();
    EXPECT_EQ(d.core->userDefaults["disable_audio"], "");
    EXPECT_FALSE(box("disable_audio")->isChecked());
    box("enable-file-copy-paste")->click();
    d.run();
    EXPECT_EQ(d.core->userDefaults["enable-file-copy-paste"], "Y");
    // The terminal clipboard lives in the local store and is read-only while settings are disabled.
    EXPECT_FALSE(box("allow-terminal-clipboard-write")->isEnabled());
    QTest::mouseClick(page.otherRow("allow-terminal-clipboard-write"), Qt::LeftButton, {}, QPoint(200, 5));
    QTest::mouseClick(page.otherRow("i444"), Qt::LeftButton, {}, QPoint(200, 5));
    d.run();
    EXPECT_FALSE(d.core->local.contains("allow-terminal-clipboard-write"));
    EXPECT_FALSE(d.core->userDefaults.contains("i444"));
    EXPECT_EQ(d.core->writes().size(), 2u);
}

TEST(DisplayPage, TrackpadSpeedIsStoredASecondAfterTheLastMoveAndNeverOnARebuild) {
    testing::SettingsEngine d;
    d.core->userDefaults["trackpad-speed"] = "5000";  // outside the range: shown clamped, not written
    DisplaySettingsPage page(d.context());
    EXPECT_EQ(page.trackpad()->slider()->value(), 100);
    page.rebuild();
    d.e.process->scheduler.advance(2s);
    d.run();
    EXPECT_TRUE(d.core->writes().empty());
    page.trackpad()->slider()->setValue(30);
    d.e.process->scheduler.advance(999ms);
    d.run();
    EXPECT_TRUE(d.core->writes().empty());
    d.e.process->scheduler.advance(1ms);
    d.run();
    EXPECT_EQ(d.core->userDefaults["trackpad-speed"], "300");
}

}  // namespace
}  // namespace app
