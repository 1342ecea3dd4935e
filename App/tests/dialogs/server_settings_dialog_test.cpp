#include "common/widgets/server_settings_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "desktop/pages/desktop_setting_page.h"
#include "fake_dialog_core.h"

namespace app {
namespace {

using testing::DialogEngine;

struct Settings : ::testing::Test {
    DialogEngine d;
    OverlayDialogManager m{d.context()};
    int rebuilds = 0;

    void open() {
        ui_engine::spawn(dialog::showServerSettings(m, [this] { ++rebuilds; }));
        d.run();
        ASSERT_EQ(m.tags().size(), 1u);
    }
    QWidget* dialog() { return m.tags().empty() ? nullptr : m.dialogOf(m.tags()[0]); }
    QLineEdit* field(const char* name) { return dialog()->findChild<QLineEdit*>(name); }
    QPushButton* button(const char* key) {
        return dialog()->findChild<QPushButton*>(QString("dialogButton:") + key);
    }
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (auto* l : dialog()->findChildren<QLabel*>("serverSettingsError"))
            if (l->isVisibleTo(dialog())) out.push_back(l->text().toStdString());
        return out;
    }
};

TEST_F(Settings, OpensOnTheStoredValuesAndSavesTrimmedEditsWithItsToast) {
    d.dialogs->options = {{"custom-rendezvous-server", "old.example"}, {"key", "K1"}};
    open();
    EXPECT_EQ(field("idServerField")->text(), "old.example");
    EXPECT_EQ(field("keyField")->text(), "K1");
    QTest::keyClick(field("idServerField"), Qt::Key_Return);  // Enter does nothing at the frame
    EXPECT_EQ(m.tags().size(), 1u);
    field("idServerField")->setText("  new.example:21116 ");
    field("relayServerField")->clear();
    QTest::keyClicks(field("relayServerField"), " relay.example ");
    field("apiServerField")->setText(" https://api.example/ ");
    button("OK")->click();
    d.run();
    EXPECT_TRUE(m.tags().empty());
    EXPECT_EQ(d.dialogs->options["custom-rendezvous-server"], "new.example:21116");
    EXPECT_EQ(d.dialogs->options["relay-server"], "relay.example");
    EXPECT_EQ(d.dialogs->options["api-server"], "https://api.example");
    EXPECT_EQ(d.toasts(), std::vector<std::string>{"<Successful>"});
    EXPECT_EQ(rebuilds, 1);
}

TEST_F(Settings, AFailedSaveKeepsTheDialogWithTheReasonUnderItsField) {
    open();
    d.dialogs->answers["main_test_if_valid_server bad.example proxy"] = "Invalid server";
    field("idServerField")->setText("bad.example");
    button("OK")->click();
    d.run();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"<Invalid server>"});
    EXPECT_EQ(d.toasts(), std::vector<std::string>{"<Failed>"});
    EXPECT_FALSE(dialog()->findChild<QProgressBar*>("serverSettingsProgress")->isVisibleTo(dialog()));
    EXPECT_EQ(field("idServerField")->text(), "bad.example");
    EXPECT_EQ(rebuilds, 0);
    button("Cancel")->click();
    EXPECT_TRUE(m.tags().empty());
}

TEST_F(Settings, ProgressShowsDuringTheCheckAndTheDialogMayGoMeanwhile) {
    open();
    d.dialogs->delays["main_test_if_valid_server slow.example proxy"] = std::chrono::seconds(2);
    field("idServerField")->setText("slow.example");
    button("OK")->click();
    EXPECT_TRUE(dialog()->findChild<QProgressBar*>("serverSettingsProgress")->isVisibleTo(dialog()));
    EXPECT_FALSE(button("OK")->isEnabled());
    m.dismissAll();  // the window's dialogs go while the check runs
    d.advance(std::chrono::seconds(2));
    d.run();
    EXPECT_EQ(d.dialogs->options["custom-rendezvous-server"], "slow.example");
    EXPECT_EQ(d.toasts(), std::vector<std::string>{"<Successful>"});
}

TEST_F(Settings, ImportFillsAndStoresAtOnceAndExportCopiesTheShareText) {
    open();
    d.e.process->clipboard.value = R"({"host":"imported.example","relay":"r.example","api":"http://10.0.0.9","key":"PK"})";
    dialog()->findChild<QToolButton*>("importServerConfig")->click();
    d.run();
    EXPECT_EQ(field("idServerField")->text(), "imported.example");
    EXPECT_EQ(field("apiServerField")->text(), "http://10.0.0.9");
    EXPECT_EQ(d.dialogs->options["custom-rendezvous-server"], "imported.example");
    EXPECT_EQ(d.toasts().back(), "<Import server configuration successfully>");

    field("keyField")->setText(" PK2 ");
    dialog()->findChild<QToolButton*>("exportServerConfig")->click();
    std::string share = d.e.process->clipboard.value;
    auto back = ServerConfig::decode(share);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, ServerConfig("imported.example", "r.example", "http://10.0.0.9", "PK2"));
    EXPECT_TRUE(d.e.logHas("ServerConfig export: " + share));
    EXPECT_EQ(d.toasts().back(), "<Export server configuration successfully>");
    EXPECT_EQ(d.dialogs->options["key"], "PK");  // export stores nothing
}

TEST_F(Settings, UnreadableOptionsOpenTheEmptyConfiguration) {
    d.dialogs->errors["main_get_options"] = "core gone";
    open();
    EXPECT_EQ(field("idServerField")->text(), "");
    EXPECT_TRUE(d.e.logHas("Invalid server config: core gone"));
}

TEST(ComboBoxTest, StartsOnTheInitialKeyAndReportsTheKeyOfThePick) {
    testing::qtApp();
    std::vector<std::string> picked;
    ComboBox box({"1", "7", "0"}, {"1", "7", "Forever"}, "missing", [&](const std::string& k) { picked.push_back(k); });
    EXPECT_EQ(box.currentIndex(), 0);
    emit box.activated(0);  // the current entry again: nothing
    emit box.activated(2);
    EXPECT_EQ(picked, std::vector<std::string>{"0"});
    ComboBox dup({"a", "b", "c"}, {"x", "y", "x"}, "b", [&](const std::string& k) { picked.push_back(k); });
    EXPECT_EQ(dup.currentIndex(), 1);
    emit dup.activated(2);
    EXPECT_EQ(picked.back(), "a");  // the first equal value's key
    ComboBox off({"a"}, {"A"}, "a", {}, /*enabled=*/false);
    EXPECT_FALSE(off.isEnabled());
    EXPECT_EQ(off.height(), 42);
}

}  // namespace
}  // namespace app
