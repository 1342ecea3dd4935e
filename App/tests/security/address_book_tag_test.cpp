/*
 * Checks the address book's tag chips and the colours of two toasts. A chip's checked state
 * mirrors a shared list of selected tags, and a tap runs a callback without changing that state
 * itself. The tests set the list, click or hold a chip, advance the engine's time around the
 * long-press limit, and count taps and opened menus.
 */
#include "common/widgets/address_book_tag.h"

#include <QTest>
#include <gtest/gtest.h>

#include "common/colored_toast.h"
#include "fake_dialog_core.h"

namespace app {
namespace {

using common::AddressBookTag;
using namespace std::chrono_literals;

// Chips get a pointer to selected, and their callbacks write to this fixture, so they must not
// outlive it. The tests keep them in local variables, which are destroyed first.
struct Chip : ::testing::Test {
    testing::DialogEngine d;
    ui_engine::Observable<std::vector<std::string>> selected;
    std::vector<std::string> menus;
    int taps = 0;

    std::unique_ptr<AddressBookTag> make(const std::string& name, bool menu) {
        AddressBookTag::Options o;
        o.name = name;
        o.selectedTags = &selected;
        o.onTap = [this] { ++taps; };
        o.showActionMenu = menu;
        o.colorOf = [](const std::string&) { return 0xFF4CAF50u; };
        o.onActionMenu = [this](const std::string& n, QPoint) { menus.push_back(n); };
        auto chip = std::make_unique<AddressBookTag>(d.context(), std::move(o), d.window.get());
        chip->show();
        return chip;
    }
};

TEST_F(Chip, ShowsTheListItIsGivenAndTapsRunTheActionOnly) {
    auto work = make("work", false);
    EXPECT_FALSE(work->isChecked());
    selected.set({"home", "work"});  // changed elsewhere: the chip follows
    EXPECT_TRUE(work->isChecked());
    // An ordinary checkable button would flip on this click. Here onTap just counts, so the list
    // stays as it is and so does the chip.
    QTest::mouseClick(work.get(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(work->isChecked()) << "a tap that changes nothing leaves the chip as the list says";
    selected.set({});
    EXPECT_FALSE(work->isChecked());
    // Untagged is shown translated, which the brackets reveal, while a tag such as work is shown
    // as it is.
    auto untagged = make("Untagged", true);
    EXPECT_EQ(untagged->text().toStdString(), "<Untagged>");
    EXPECT_EQ(work->text().toStdString(), "work");
    auto wide = make(std::string(80, 'w'), false);
    EXPECT_LE(wide->sizeHint().width(), AddressBookTag::kMaxTextWidth + 60) << "a long name is cut";
}

TEST_F(Chip, TheActionMenuOpensOnASecondaryClickOrALongPressOnly) {
    struct Case {
        std::string name;
        bool menu;
        std::size_t menus;
    };
    // The 2 stands for one menu from the right click and one from the long press. Untagged gets
    // none although its menu option is on.
    for (const Case& c : {Case{"lab", true, 2}, Case{"lab", false, 0}, Case{"Untagged", true, 0}}) {
        SCOPED_TRACE(c.name + (c.menu ? " with menu" : " without"));
        menus.clear();
        taps = 0;
        auto chip = make(c.name, c.menu);
        QTest::mouseClick(chip.get(), Qt::RightButton);
        EXPECT_EQ(taps, 0);
        QTest::mousePress(chip.get(), Qt::LeftButton);
        d.advance(AddressBookTag::kLongPress);
        d.run();
        QTest::mouseRelease(chip.get(), Qt::LeftButton);
        EXPECT_EQ(menus.size(), c.menus);
        // Without a menu the hold opens nothing and its release is a tap, so the short press below
        // brings the count to 2.
        EXPECT_EQ(taps, c.menus ? 0 : 1) << "a long press that opened the menu is no tap";
        QTest::mousePress(chip.get(), Qt::LeftButton);
        d.advance(AddressBookTag::kLongPress / 2);
        QTest::mouseRelease(chip.get(), Qt::LeftButton);
        // Half the limit before the release and a full one after it make 1.5: a timer that
        // survived the release would open a menu here.
        d.advance(AddressBookTag::kLongPress);
        d.run();
        EXPECT_EQ(menus.size(), c.menus) << "a short press is a tap";
        EXPECT_EQ(taps, c.menus ? 1 : 2);
    }
}

TEST_F(Chip, FailureAndNoticeToastsHaveTheirColours) {
    common::showRedToast(d.context(), "push failed");
    common::showLightBlueToast(d.context(), "synced back");
    std::map<std::string, QString> colour;
    // Keyed by text, so the order of the labels doesn't matter. A missing toast reads as an empty
    // string and fails the comparison.
    for (auto* t : d.window->findChildren<QLabel*>("toast")) colour[t->text().toStdString()] = t->property("toastColor").toString();
    EXPECT_EQ(colour["push failed"], common::kToastRed.name(QColor::HexArgb));
    EXPECT_EQ(colour["synced back"], common::kToastLightBlue.name(QColor::HexArgb));
    EXPECT_EQ(d.toasts().size(), 2u);
}

}  // namespace
}  // namespace app
