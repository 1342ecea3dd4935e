/*
 * Tests the trusted devices dialog and the chooser for how long trust lasts. The fixture fills the
 * fake core with three devices and opens the dialog with a fixed clock; the tests click boxes and
 * buttons, then compare the visible rows with the calls the core received. The fake keeps its
 * device text on renew, remove and clear, so a row disappears either by the dialog's own doing or
 * because the test replaced the text before a new read.
 */
#include "common/widgets/trusted_devices_dialog.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "desktop/pages/desktop_setting_page.h"
#include "fake_security_core.h"

namespace app {
namespace {

// The dialog's "now" in milliseconds, passed in as a function so that the days left do not depend
// on the day of the run.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kHour = 3'600'000;

// Builds one device record as JSON. The ID is also part of the name, so a long one widens two
// columns, and an `expires` of 0 stands for trust that never ends.
std::string device(int rid, int time, std::int64_t expires, const std::string& id) {
    return R"({"record_id":[)" + std::to_string(rid) + R"(],"time":)" + std::to_string(time) + R"(,"expires_at":)" +
           std::to_string(expires) + R"(,"id":")" + id + R"(","name":"user-)" + id + R"(","platform":"Linux"})";
}

struct Trusted : ::testing::Test {
    testing::SecurityEngine d;
    OverlayDialogManager m{d.context()};

    void SetUp() override {
        // Times 1, 3 and 2 make the order newest first b, c, a. Trust in a never ends, b has 36
        // hours left and c ran out one millisecond ago.
        d.security->devices = R"({"devices":[)" + device(1, 1, 0, "a") + "," + device(2, 3, kNow + 36 * kHour, "b") + "," +
                              device(3, 2, kNow - 1, "c") + "]}";
    }
    void open() {
        ui_engine::spawn(dialog::manageTrustedDeviceDialog(m, [] { return kNow; }));
        d.run();
        // Demands exactly one dialog, so an earlier one has to be dismissed first. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_EQ(m.tags().size(), 1u);
    }
    // With a confirmation open, the last tag is the confirmation and the first is still the device
    // list, hence the two lookups.
    QWidget* top() { return m.tags().empty() ? nullptr : m.dialogOf(m.tags().back()); }
    QWidget* manage() { return m.tags().empty() ? nullptr : m.dialogOf(m.tags().front()); }
    QCheckBox* box(const std::string& id) { return manage()->findChild<QCheckBox*>(QString::fromStdString("deviceBox:" + id)); }
    QCheckBox* all() { return manage()->findChild<QCheckBox*>("selectAllBox"); }
    QPushButton* button(QWidget* in, const char* key) {
        return in->findChild<QPushButton*>(QString("dialogButton:") + key);
    }
    void click(QAbstractButton* b) {
        b->click();
        d.run();
    }
    // Each row is read through its label for the days left, which is enough to tell order and
    // number of rows.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (auto* l : manage()->findChildren<QLabel*>("daysRemaining")) out.push_back(l->text().toStdString());
        return out;
    }
    // Expects the confirmation on top of the list and presses its OK.
    void confirm() {
        ASSERT_EQ(m.tags().size(), 2u);
        click(button(top(), "OK"));
    }
};

TEST_F(Trusted, NewestFirstWithDaysLeftAndRenewOnlyForExpiringTrust) {
    open();
    // Part days are rounded up, so 36 hours show as 2. Trust that has run out shows 0, and an
    // expiry of 0 shows as forever.
    EXPECT_EQ(rows(), (std::vector<std::string>{"2", "0", "<Forever>"}));  // b, c, a
    EXPECT_NE(manage()->findChild<QToolButton*>("renewTrust:b"), nullptr);
    EXPECT_NE(manage()->findChild<QToolButton*>("renewTrust:c"), nullptr);
    // Trust without an end has nothing to renew.
    EXPECT_EQ(manage()->findChild<QToolButton*>("renewTrust:a"), nullptr);
    EXPECT_FALSE(button(manage(), "Delete")->isEnabled());
}

TEST_F(Trusted, AWideTableShrinksToFitTheDialogAndANarrowOneKeepsItsSize) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        // The wide case puts 30 letters into the ID and again into the name, too much for the
        // dialog's width at the normal font size.
        const std::string id = wide ? std::string(30, 'x') : "a";
        d.security->devices = R"({"devices":[)" + device(1, 1, 0, id) + "]}";
        open();
        auto* fit = manage()->findChild<QWidget*>("scaleDownToFit");
        auto* table = manage()->findChild<QWidget*>("trustedDevicesTable");
        ASSERT_NE(fit, nullptr);
        ASSERT_NE(table, nullptr);
        manage()->adjustSize();
        d.run();
        EXPECT_LE(fit->width(), 500) << "the dialog's content width";
        EXPECT_LE(table->width(), fit->width());
        // The size hint is the room the columns ask for; one pixel is allowed for rounding.
        EXPECT_LE(table->sizeHint().width(), fit->width() + 1) << "every column shows; text at "
                                                               << QFontInfo(table->findChild<QLabel*>("daysRemaining")->font()).pixelSize()
                                                               << " px of " << QFontInfo(manage()->font()).pixelSize();
        // The table shrinks by a smaller font, so the font size tells whether it was scaled.
        if (wide) {
            EXPECT_LT(QFontInfo(table->font()).pixelSize(), QFontInfo(manage()->font()).pixelSize());
        } else {
            EXPECT_EQ(QFontInfo(table->font()).pixelSize(), QFontInfo(manage()->font()).pixelSize());
        }
        // open() accepts only one dialog, so this one has to go before the next round.
        m.dismissAll();
        d.run();
    }
}

TEST_F(Trusted, HeaderBoxFollowsTheSelection) {
    open();
    click(all());
    for (auto id : {"a", "b", "c"}) EXPECT_TRUE(box(id)->isChecked()) << id;
    EXPECT_TRUE(button(manage(), "Delete")->isEnabled());
    // Unticking one device unticks the header box, and ticking it again restores the header, since
    // every device is then selected.
    click(box("b"));
    EXPECT_FALSE(all()->isChecked());
    click(box("b"));
    EXPECT_TRUE(all()->isChecked());
    click(all());
    for (auto id : {"a", "b", "c"}) EXPECT_FALSE(box(id)->isChecked()) << id;
    EXPECT_FALSE(button(manage(), "Delete")->isEnabled());

    // With no devices "all are selected" would hold trivially; the header must still stay off.
    dialog::TrustedDevicesState empty;
    empty.setAllSelected(true);
    empty.setSelectAll();
    EXPECT_FALSE(empty.selectAll.get());
}

TEST_F(Trusted, RenewSendsTheOneRecordAndRereadsTheList) {
    open();
    // Selects a device first, so that the emptied selection can be seen in the disabled Delete
    // button afterwards.
    click(box("a"));
    // Set before the click because the dialog reads the list again after renewing. Exactly 90 days
    // are left, so nothing is rounded.
    d.security->devices = R"({"devices":[)" + device(2, 3, kNow + 90 * 24 * kHour, "b") + "]}";
    click(manage()->findChild<QToolButton*>("renewTrust:b"));
    EXPECT_TRUE(d.security->called("main_renew_trusted_devices [[2]]"));
    EXPECT_EQ(rows(), std::vector<std::string>{"90"});
    EXPECT_FALSE(button(manage(), "Delete")->isEnabled());  // selection emptied

    // A failed renewal ends in a toast, and the row stays as it was.
    d.security->errors["main_renew_trusted_devices"] = "renew failed";
    click(manage()->findChild<QToolButton*>("renewTrust:b"));
    EXPECT_EQ(d.toasts(), std::vector<std::string>{"renew failed"});
    EXPECT_EQ(rows(), std::vector<std::string>{"90"});
}

TEST_F(Trusted, DeletingSomeListsTheirIdsInSelectionOrder) {
    open();
    // c is clicked before b, the reverse of the order on screen, so the IDs [3] and [2] show that
    // the order of selection counts.
    click(box("c"));
    click(box("b"));
    click(button(manage(), "Delete"));
    confirm();
    EXPECT_TRUE(d.security->called("main_remove_trusted_devices [[3],[2]]"));
    // The fake still holds all three devices, so the dialog itself took out the two rows.
    EXPECT_EQ(rows(), std::vector<std::string>{"<Forever>"});
    EXPECT_FALSE(d.security->called("main_clear_trusted_devices"));
}

TEST_F(Trusted, DeletingAllClearsUnlessADeviceWasTrustedMeanwhile) {
    open();
    click(all());
    click(button(manage(), "Delete"));
    // Puts a fourth device in front of the closing "]}" while the confirmation is open, as if it
    // had been trusted in the meantime.
    d.security->devices.insert(d.security->devices.size() - 2, "," + device(9, 9, 0, "new"));
    confirm();
    EXPECT_FALSE(d.security->called("main_clear_trusted_devices"));
    // Clearing would also drop the device the user never saw, so the three selected ones are
    // removed by ID, in the order shown: b, c, a.
    EXPECT_TRUE(d.security->called("main_remove_trusted_devices [[2],[3],[1]]"));
    EXPECT_TRUE(rows().empty());

    m.dismissAll();
    d.run();
    // The second round starts with all four devices listed and nothing changes before the
    // confirmation, so one clear call replaces the list of IDs.
    open();
    click(all());
    click(button(manage(), "Delete"));
    confirm();
    EXPECT_TRUE(d.security->called("main_clear_trusted_devices"));
    EXPECT_TRUE(rows().empty());
}

TEST_F(Trusted, AnUnreadableListIsAToastAndNoDialog) {
    // Valid JSON, but "devices" is an object where a list is needed.
    d.security->devices = R"({"devices":{}})";
    ui_engine::spawn(dialog::manageTrustedDeviceDialog(m, [] { return kNow; }));
    d.run();
    EXPECT_TRUE(m.tags().empty());
    EXPECT_EQ(d.toasts().size(), 1u);
}

TEST_F(Trusted, DurationChooserShowsOddValuesAsNinetyWithoutWriting) {
    int changed = 0;
    // 14 is not among the choices, so the chooser falls back to 90; showing that must not
    // overwrite the stored value.
    d.security->options["trusted-device-expiration-days"] = "14";
    std::unique_ptr<QWidget> row(dialog::trustedDeviceExpiration(d.context(), true, [&] { ++changed; }));
    auto* chooser = row->findChild<ComboBox*>("trustDurationChooser");
    EXPECT_EQ(chooser->currentKey(), "90");
    EXPECT_TRUE(chooser->isEnabled());
    EXPECT_NE(row->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(d.security->options["trusted-device-expiration-days"], "14");
    EXPECT_EQ(chooser->itemText(4).toStdString(), "<Forever>");
    chooser->setCurrentIndex(4);
    // setCurrentIndex does not emit activated, which Qt sends only for a choice by the user, so
    // the test sends it itself.
    emit chooser->activated(4);
    d.run();
    // Forever is stored as "0", just as a device record with expiry 0 never runs out.
    EXPECT_EQ(d.security->options["trusted-device-expiration-days"], "0");
    EXPECT_EQ(changed, 1);

    // The second argument disables the chooser and the last one leaves out the label.
    std::unique_ptr<QWidget> off(dialog::trustedDeviceExpiration(d.context(), false, {}, false));
    EXPECT_FALSE(off->findChild<ComboBox*>()->isEnabled());
    EXPECT_EQ(off->findChild<QLabel*>(), nullptr);
    // A fixed option disables the chooser even though the caller passes true.
    d.frameAnswer("main_is_option_fixed trusted-device-expiration-days", "true");
    std::unique_ptr<QWidget> fixed(dialog::trustedDeviceExpiration(d.context(), true, {}));
    EXPECT_FALSE(fixed->findChild<ComboBox*>()->isEnabled());
}

}  // namespace
}  // namespace app
