#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "desktop/pages/desktop_setting_page.h"
#include "fake_settings_core.h"
#include "models/model.h"
#include "models/server_model.h"

namespace app {
namespace {

std::vector<settings::OptionCheckBox*> permissionRows(QWidget& page) {
    std::vector<settings::OptionCheckBox*> out;
    for (auto* box : testing::childrenOf<settings::OptionCheckBox>(page.findChild<QWidget*>("card:Permissions")))
        if (!box->isHidden()) out.push_back(box);
    return out;
}

TEST(SafetyPage, InstalledStartsLockedAndUnlocksThroughTheAdministrator) {
    testing::SettingsEngine d;
    d.core->flags["main_is_installed"] = true;
    SafetySettingsPage page(d.context());
    EXPECT_TRUE(page.locked());
    EXPECT_TRUE(page.cards()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(page.accessMode()->isEnabled());
    for (auto* box : permissionRows(page)) EXPECT_FALSE(box->box()->isEnabled()) << box->key();
    auto* unlock = page.findChild<QPushButton*>("unlockButton");
    ASSERT_TRUE(unlock);
    EXPECT_EQ(unlock->text(), "<Unlock Security Settings>");
    unlock->click();
    d.run();
    EXPECT_FALSE(page.locked());
    EXPECT_TRUE(testing::childOf<settings::Lock>(&page)->isHidden());
    EXPECT_FALSE(page.cards()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(page.accessMode()->isEnabled());
    for (auto* box : permissionRows(page)) EXPECT_TRUE(box->box()->isEnabled()) << box->key();

    testing::SettingsEngine notInstalled;
    SafetySettingsPage open(notInstalled.context());
    EXPECT_FALSE(open.locked());
}

TEST(SafetyPage, AccessModeForcesThePermissionBoxes) {
    struct Case {
        std::string stored;
        bool custom;
        std::string shown;
        std::optional<bool> forced;
    };
    const std::vector<Case> cases{
        {"full", false, "<Full Access>", true},
        {"view", false, "<Screen Share>", false},
        {"", false, "<Custom>", std::nullopt},
        {"custom", false, "<Custom>", std::nullopt},
        {"bogus", true, "<Custom>", std::nullopt},
    };
    for (const auto& c : cases) {
        testing::SettingsEngine d;
        d.core->flags["is_custom_client"] = c.custom;
        d.core->options["access-mode"] = c.stored;
        d.core->options["enable-audio"] = "N";
        SafetySettingsPage page(d.context());
        EXPECT_EQ(page.accessMode()->currentText().toStdString(), c.shown) << c.stored;
        auto rows = permissionRows(page);
        ASSERT_EQ(rows.size(), 11u);
        EXPECT_EQ(rows.back()->key(), "allow-remote-config-modification");
        for (auto* box : rows) {
            const bool own = box->key() != "enable-audio" && box->key() != "allow-remote-config-modification";
            EXPECT_EQ(box->box()->isChecked(), c.forced.value_or(own)) << c.stored << " " << box->key();
            EXPECT_EQ(box->box()->isEnabled(), !c.forced) << c.stored << " " << box->key();
        }
        EXPECT_TRUE(d.core->writes().empty());  // a mode never rewrites the permissions
    }
}

TEST(SafetyPage, ChoosingAModeWritesItAndRebuildsInPlace) {
    testing::SettingsEngine d;
    SafetySettingsPage page(d.context());
    auto* audio = testing::childOf<settings::OptionCheckBox>(&page, "option:enable-audio");
    page.accessMode()->activated(2);  // "Screen Share"
    d.run();
    EXPECT_EQ(d.core->writes(), std::vector<std::string>{"main_set_option access-mode=view"});
    EXPECT_EQ(testing::childOf<settings::OptionCheckBox>(&page, "option:enable-audio"), audio);  // the same control
    EXPECT_FALSE(audio->box()->isChecked());
    EXPECT_FALSE(audio->box()->isEnabled());
    page.accessMode()->activated(0);  // "Custom": the default text of an ordinary client
    d.run();
    EXPECT_EQ(d.core->writes().back(), "main_set_option access-mode=");
    EXPECT_TRUE(audio->box()->isChecked());

    // A fixed mode cannot be changed on an unlocked page either.
    testing::SettingsEngine f;
    f.core->fixed.insert("access-mode");
    SafetySettingsPage fixedPage(f.context());
    EXPECT_FALSE(fixedPage.locked());
    EXPECT_FALSE(fixedPage.accessMode()->isEnabled());
}

TEST(SafetyPage, PrivacyRowAndIdCardFollowTheCore) {
    testing::SettingsEngine d;
    d.core->privacyImpls = "[]";
    d.core->buildin["disable-change-id"] = "Y";
    SafetySettingsPage page(d.context());
    EXPECT_EQ(permissionRows(page).size(), 10u);
    EXPECT_FALSE(testing::childOf<settings::OptionCheckBox>(&page, "option:enable-privacy-mode")->isVisibleTo(&page));
    EXPECT_FALSE(page.idCard()->isVisibleTo(&page));
}

TEST(SafetyPage, ChangeIdIsEnabledOnlyWhileTheServerIsReady) {
    testing::SettingsEngine d;
    auto& model = *d.context().registry().find<FFI>()->serverModel;
    model.connectStatus = 0;
    SafetySettingsPage page(d.context());
    EXPECT_TRUE(page.idCard()->isVisibleTo(&page));
    EXPECT_FALSE(page.changeIdButton()->isEnabled());
    model.connectStatus = 1;
    model.notify();
    EXPECT_TRUE(page.changeIdButton()->isEnabled());
    model.connectStatus = -1;
    model.notify();
    EXPECT_FALSE(page.changeIdButton()->isEnabled());
}

}  // namespace
}  // namespace app
