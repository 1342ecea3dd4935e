/*
 * Runs the file manager's widgets on a real file model whose core is a fake, and checks what a
 * user would see and cause. Tests put entries into a controller's directory or queue an answer in
 * the core, then act through keys, clicks and synthetic Qt events. Results are read from widgets
 * found by object name, from the controllers' state and from the core's recorded calls. Three
 * things move separately: the manual scheduler for the model's tasks, the window's engine for
 * dialogs, and Qt's own event queue. A test must run the one its step waits on before it checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QUrl>
#include <QHelpEvent>
#include <QListView>
#include <QToolTip>

#include "common/theme.h"
#include "common/theme_style.h"
#include "common/widgets/circular_progress.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/pages/file_manager_view.h"
#include "desktop/widgets/file_list.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/shared_controls.h"
#include "fake_file_core.h"
#include "fake_file_dialogs.h"
#include "fake_frame_core.h"
#include "models/file_model.h"
#include "models/session_services.h"
#include "testkit/sandbox.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::itemWith;

// The path is the name under "/d/". Type 4 is a file and 3 a drive, as in the listings below.
EntryPtr entry(const std::string& name, std::int64_t type = 4) {
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->path = "/d/" + name;
    e->entryType = type;
    return e;
}

// Both panes on one model whose core is a fake; the views as the page makes them.
struct FileViewsTest : ::testing::Test {
    // The program's one application, the one the engine fakes use too.
    FileViewsTest() { testing::qtApp(); }
    // The platform answers still on their way come before the fakes go.
    ~FileViewsTest() override { scheduler.advance(100ms); }
    // Declared first and so destroyed last: the core, the model and the sleeping platform answers
    // all depend on it.
    ui_engine::ManualScheduler scheduler;
    FakeFileCore core;
    JobID ids{core};
    LoggingSessionDialogs sessionDialogs{[](const std::string&) {}};
    std::vector<std::string> logs;
    // The lambdas capture the fixture and are read when called, so the fixture must outlive the
    // model's work.
    std::shared_ptr<FileModel> model = FileModel::create(FileModel::Deps{
        scheduler, core, ids, [] { return std::string("sid"); },
        FileSessionLink{[] { return std::optional<FileSessionLink::Peer>({"Linux", "1.3.3"}); },
                        [this] { return &sessionDialogs; }, {}},
        {}, [this](const std::string& l) { logs.push_back(l); }});
    // Read through a callback at each use, so a test can change the peer's version under a pane
    // that already exists.
    std::string peerVersion = "1.3.3";
    // The width that tests building their own FileListView hand to its columns. A change takes
    // effect at the next updateColumns().
    double windowWidth = 1000;
    // The window's engine, for the panes' pop-up menus.
    testing::TestEngine engine;
    // The panes' dialogs; none unless a test gives one.
    OverlayDialogManager* dialogManager = nullptr;
    // What the core says of a side's platform, 100 ms after it is asked.
    std::string platform = "Linux";
    // Counts the questions, not the answers: it rises when a pane asks, 100 ms before the reply.
    int platformAsks = 0;
    // Holds the platform by reference and copies it only after the sleep. The reply is therefore
    // the value at that later moment, and the string must still exist then, which the fixture's
    // destructor sees to.
    static QCoro::Task<std::string> answerPlatform(ui_engine::Scheduler& clock, const std::string& platform) {
        co_await ui_engine::sleep_for(clock, 100ms);
        co_return platform;
    }

    // Builds what one pane needs around its controller. The callbacks keep a plain pointer to the
    // model and a reference to the controller, so a pane must not outlive the fixture.
    FileManagerView::Deps deps(FileController& c) {
        FileModel* m = model.get();
        return {c, m->fileFetcher,
                [m, &c]() -> std::optional<DirectoryData> {
                    // Picks the opposite side by comparing addresses. For the local controller it
                    // gives the remote directory, the place a transfer would go to.
                    return (&c == &m->localController ? m->remoteController : m->localController).directoryData();
                },
                [this] { return dialogManager; },
                [this] {
                    ++platformAsks;
                    return answerPlatform(scheduler, platform);
                },
                scheduler, {}, [this] { return peerVersion; },
                [](const std::string& a, const std::string& b) -> std::int64_t { return a < b ? -1 : (a == b ? 0 : 1); },
                [] { return 500; }, [this](const std::string& l) { logs.push_back(l); }, engine.context.get()};
    }
    // Null when no menu is open, which is how the tests see that one has closed.
    PopupMenuRoute* openMenu() const { return PopupMenuNavigator::of(*engine.context).top(); }
    // Replaces a side's listing as if it had just been read. It goes through update(), so the
    // views are notified, and the core is not asked.
    void list(FileController& c, std::vector<EntryPtr> entries, std::string path = "/d") {
        c.directory.update([&](FileDirectory& d) {
            d.entries = std::move(entries);
            d.path = std::move(path);
        });
    }
    // Needs the whole line to match, not just its beginning.
    bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
};

// Keys act on the filtered rows in the order shown, and handleKey() tells whether the key was
// taken.
TEST_F(FileViewsTest, KeysMoveTheSelectionOverWhatIsShown) {
    FileManagerView pane(deps(model->localController));
    auto& c = model->localController;
    std::vector<EntryPtr> all{entry("apple"), entry("banana"), entry("cherry"), entry("grape"), entry("melon")};
    list(c, all);
    auto* view = pane.fileList();
    EXPECT_TRUE(view->handleKey(Qt::Key_Down, Qt::NoModifier));
    EXPECT_EQ(c.selectedItems.items.items(), std::vector<EntryPtr>{all[0]});
    // Under a filter Home and End reach the first and last shown entry.
    pane.onSearchText("e");
    ASSERT_EQ(view->shown().size(), 4u);  // banana has no "e"
    view->handleKey(Qt::Key_End, Qt::NoModifier);
    EXPECT_EQ(c.selectedItems.items.items(), std::vector<EntryPtr>{view->shown().back()});
    view->handleKey(Qt::Key_Home, Qt::NoModifier);
    EXPECT_EQ(c.selectedItems.items.items(), std::vector<EntryPtr>{view->shown().front()});
    // Home left one entry selected, the anchor. Shift+Down adds the next shown one, which makes
    // two.
    view->handleKey(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(c.selectedItems.items.size(), 2u);
    // Enter with two selected entries does nothing; Left is taken and changes nothing.
    const auto reads = core.remoteReads.size();
    EXPECT_TRUE(view->handleKey(Qt::Key_Return, Qt::NoModifier));
    EXPECT_TRUE(view->handleKey(Qt::Key_Left, Qt::NoModifier));
    EXPECT_EQ(core.remoteReads.size(), reads);
    EXPECT_EQ(c.selectedItems.items.size(), 2u);
    // A key that is not taken returns false, so the caller can pass it on.
    EXPECT_FALSE(view->handleKey(Qt::Key_Down, Qt::ControlModifier));
}

TEST_F(FileViewsTest, DrivesAreNeverSelectedAndOnlyDisableTheTools) {
    FileManagerView pane(deps(model->remoteController));
    auto& c = model->remoteController;
    list(c, {entry("C:", 3), entry("D:", 3)}, "/");
    // The move reaches the drive but the selection drops it, so nothing ends up selected and the
    // tools stay off.
    pane.fileList()->handleKey(Qt::Key_Down, Qt::NoModifier);
    EXPECT_TRUE(c.selectedItems.items.empty());
    EXPECT_FALSE(pane.deleteEnabled());
    EXPECT_FALSE(pane.transferSolid());
    pane.selectAll();
    // Select All makes the transfer button solid even though the side holds only drives, while the
    // button and Delete both stay disabled. Solid and enabled are separate states.
    EXPECT_TRUE(pane.transferSolid());
    EXPECT_FALSE(pane.transferEnabled());
    EXPECT_FALSE(pane.deleteEnabled());
    EXPECT_TRUE(pane.fileList()->contextMenuItems(c.directory.get().entries[0]).empty());
}

TEST_F(FileViewsTest, TypeToSearchFollowsTheBufferInVirtualTime) {
    FileManagerView pane(deps(model->localController));
    auto& c = model->localController;
    std::vector<EntryPtr> all{entry("Alpha"), entry("beta"), entry("apple"), entry("avocado")};
    list(c, all);
    auto* search = pane.fileList()->searchListener();
    // More than the 1500 ms after which typed text starts afresh, so the first letter begins a new
    // search.
    scheduler.advance(2000ms);
    search->onKeyText("a");
    EXPECT_EQ(c.selectedItems.items.items(), std::vector<EntryPtr>{all[0]});
    // The same letter again steps to the next match, past beta to apple.
    search->onKeyText("a");
    EXPECT_EQ(c.selectedItems.items.items(), std::vector<EntryPtr>{all[2]});
    // Typed in time, so the buffer is "av", which only avocado matches.
    search->onKeyText("v");
    EXPECT_EQ(c.selectedItems.items.items(), std::vector<EntryPtr>{all[3]});
    // One millisecond past the limit clears the buffer. Otherwise the text would be "avb" and
    // match nothing.
    scheduler.advance(1501ms);
    search->onKeyText("b");
    EXPECT_EQ(c.selectedItems.items.items(), std::vector<EntryPtr>{all[1]});
    EXPECT_TRUE(logged("focused on beta"));
}

TEST_F(FileViewsTest, ColumnsRescaleAndHeaderTapsToggleTheOrder) {
    // Declared before the view that is given it, so it is destroyed after the view.
    ui_engine::Observable<std::string> searchText;
    FileListView view({model->localController, searchText, scheduler, {}, {}, {}, [] { return 500; }, {},
                       [this] { return windowWidth; }});
    EXPECT_DOUBLE_EQ(view.columns().name, 115);
    windowWidth = 1500;
    // The view has no notice of the new width by itself here, so it is told to measure again:
    // 11.5% of 1500 is 172.5.
    view.updateColumns();
    EXPECT_DOUBLE_EQ(view.columns().name, 172.5);
    const double minimum = view.columns().minimum;
    // The distance is 172.5 - 57.5 = 115, which would put Modified exactly at the minimum. That is
    // refused, and Name does not grow either.
    view.dragDivider(0, view.columns().modified - minimum);  // would leave Modified at the minimum
    EXPECT_DOUBLE_EQ(view.columns().name, 172.5);
    // The second divider stands to the right of Modified, so dragging it by 20 widens that column
    // from 172.5 to 192.5.
    view.dragDivider(1, 20);
    EXPECT_DOUBLE_EQ(view.columns().modified, 192.5);
    auto& c = model->localController;
    // A first tap on a column sorts upwards, a second turns the order round, and moving to another
    // column starts upwards again.
    view.tapHeader(SortBy::size);
    EXPECT_EQ(c.sortBy.get(), SortBy::size);
    EXPECT_TRUE(c.sortAscending);
    view.tapHeader(SortBy::size);
    EXPECT_FALSE(c.sortAscending);
    view.tapHeader(SortBy::name);
    EXPECT_TRUE(c.sortAscending);
}

// A header cell narrower than its label cuts the label with an ellipsis, 4
// from the cell's left; the sort arrow stays whole beside it.
TEST_F(FileViewsTest, AHeaderLabelTooLongForItsColumnIsCutWithAnEllipsis) {
    ui_engine::Observable<std::string> searchText;
    windowWidth = 400;  // columns of 46
    FileListView view({model->localController, searchText, scheduler,
                       [](const std::string& key) { return key == "Modified" ? std::string("Last modified on") : key; },
                       {}, {}, [] { return 500; }, {}, [this] { return windowWidth; }});
    view.resize(400, 300);
    view.show();
    // Sorting upwards by Modified first makes the tap that follows a second one, which turns the
    // order to descending.
    model->localController.changeSortStyle(SortBy::modified, true);
    view.tapHeader(SortBy::modified);  // descending: the Modified cell shows its arrow
    // Without this the replaced header cells would still be children of the view, and findChild()
    // could return an old one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the cells it replaced
    QApplication::processEvents();
    auto* cell = view.findChild<QWidget*>("fileHeader_Modified");
    ASSERT_NE(cell, nullptr);
    QLabel* text = nullptr;
    QLabel* arrow = nullptr;
    // Sorts the cell's labels into the arrow, known by its U+25BC triangle, and the text, which is
    // whatever is left.
    for (auto* label : cell->findChildren<QLabel*>()) (label->text().contains(QChar(0x25BC)) ? arrow : text) = label;
    if (auto* self = qobject_cast<QLabel*>(cell)) text = self;  // a cell that is one label
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().endsWith(QChar(0x2026))) << text->text().toStdString();
    // Measures the shortened text with the label's own font. An ellipsis alone would not prove
    // that the text fits.
    EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->contentsRect().width()) << "the label is clipped";
    EXPECT_EQ(text->mapTo(cell, text->contentsRect().topLeft()).x(), 4);
    ASSERT_NE(arrow, nullptr) << "the arrow is its own mark";
    // QRect::right() is the last column inside the rectangle, one less than left plus width.
    EXPECT_LE(arrow->geometry().right(), cell->width()) << "the arrow is cut";
    // Runs only when the environment variable names a directory. It saves the header in both
    // themes for a person to look at and checks nothing itself.
    if (auto dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
            MyTheme::apply(&view, mode);
            // The new theme has to reach the widgets before they are grabbed.
            QApplication::processEvents();
            view.grab(QRect(0, 0, 400, 40)).save(dir + "/file-list-header-" + themeModeName(mode) + ".png");
        }
    }
}

TEST_F(FileViewsTest, LocationStatusesAndRenameByPeerVersion) {
    FileManagerView pane(deps(model->remoteController));
    list(model->remoteController, {entry("f")}, "/home/u/docs");
    // The root and one crumb for each of home, u and docs.
    EXPECT_EQ(pane.crumbs().size(), 4u);
    pane.tapLocationArea();
    EXPECT_EQ(pane.locationStatus(), LocationStatus::pathLocation);
    // Losing the focus ends path editing but not a search, as the second call below shows.
    pane.onLocationFocusLost();
    EXPECT_EQ(pane.locationStatus(), LocationStatus::bread);
    pane.pressSearchButton();
    pane.onSearchText("x");
    pane.onLocationFocusLost();  // the search field stays until cleared
    EXPECT_EQ(pane.locationStatus(), LocationStatus::fileSearchBar);
    pane.tapLocationArea();  // back to the crumbs, the filter kept
    EXPECT_EQ(pane.locationStatus(), LocationStatus::bread);
    EXPECT_EQ(pane.searchText(), "x");
    // The kept filter "x" still hides the single entry, "f", although the search field is gone.
    EXPECT_TRUE(pane.fileList()->shown().empty());
    // The first press brings the search field back with its text, and the second clears the filter
    // and returns to the crumbs.
    pane.pressSearchButton();
    pane.pressSearchButton();  // Clear
    EXPECT_EQ(pane.searchText(), "");
    EXPECT_EQ(pane.locationStatus(), LocationStatus::bread);

    // The field's focus, gained and lost, is logged each time.
    pane.show();
    // Qt gives the keyboard focus only within a shown and active window.
    pane.activateWindow();
    // Drops the lines of the steps above, so the count of 2 is one gain and one loss of focus.
    logs.clear();
    pane.tapLocationArea();  // the field takes the focus after this turn
    QCoreApplication::processEvents();
    // Taking the focus away from the field stands in for a click elsewhere in the pane.
    pane.setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "focus changed on local"), 2) << ::testing::PrintToString(logs);
    EXPECT_EQ(pane.locationStatus(), LocationStatus::bread);

    const EntryPtr f = model->remoteController.directory.get().entries[0];
    EXPECT_EQ(pane.fileList()->contextMenuItems(f), std::vector<std::string>{"Rename"});
    // The menu's items are worked out at each call, so the older version removes "Rename" without
    // a new listing.
    peerVersion = "1.2.9";
    EXPECT_TRUE(pane.fileList()->contextMenuItems(f).empty());
}

// The badge asks the core for its side's platform whenever the tool bar is
// built again (every listing) and spins while it knows none.
TEST_F(FileViewsTest, TheBadgeAsksTheCoreAndSpinsUntilItKnows) {
    auto& c = model->remoteController;
    // Set before the pane exists, because building the pane already asks for the platform.
    platform = "";
    FileManagerView pane(deps(c));
    auto* badge = pane.findChild<QLabel*>("platformBadge");
    ASSERT_TRUE(badge);
    auto spinning = [&] {
        auto* spinner = badge->findChild<CircularProgress*>("platformSpinner");
        // The pane is never shown, so isVisible() would be false whatever the badge does.
        // isVisibleTo() tells whether the spinner would show if the pane did.
        return spinner && spinner->isVisibleTo(&pane);
    };
    EXPECT_TRUE(spinning()) << "nothing known yet";
    struct Step {
        std::string answer;  // what the core says this time
        std::string shown;   // what the badge shows once it has said it
    };
    // Goes from unknown to known and back again, since an empty answer after "Mac OS" must bring
    // the spinner back and not keep the old picture.
    for (const Step& step : {Step{"", ""}, Step{"Mac OS", "Mac OS"}, Step{"", ""}, Step{"Windows", "Windows"}}) {
        SCOPED_TRACE(step.answer);
        platform = step.answer;
        const int asked = platformAsks;
        list(c, {entry("f")});
        // Exactly one question for each listing.
        EXPECT_EQ(platformAsks, asked + 1);
        // The fake answers 100 ms after being asked, so the badge must not be checked earlier.
        scheduler.advance(100ms);
        EXPECT_EQ(pane.shownPlatform(), step.shown);
        EXPECT_EQ(spinning(), step.shown.empty());
        // The badge holds a picture exactly when it is not spinning, and never a text.
        EXPECT_EQ(badge->pixmap().isNull(), step.shown.empty());
        EXPECT_TRUE(badge->text().isEmpty());
    }
}

// "More", the drive menu and a row's "Rename" are the pop-up menus of the
// window: entries 20 high with 12 before their text, dividers 3 high, the
// blue highlight; a choice closes the menu and acts.
TEST_F(FileViewsTest, MoreDriveAndRenameMenusAreTheWindowsPopUpMenus) {
    auto& c = model->localController;
    QWidget window;
    window.resize(900, 600);
    // The window is the parent and deletes the pane, so there is no delete here.
    FileManagerView* pane = new FileManagerView(deps(c), &window);
    pane->setGeometry(0, 0, 450, 600);
    window.show();
    std::vector<EntryPtr> all{entry("a"), entry("b")};
    list(c, all);
    QApplication::processEvents();
    const QColor blue(0x00, 0x71, 0xFF);
    // Compares the heights of the menu's entries from top to bottom, then the hover colour of its
    // enabled buttons. Buttons whose parent is a PopupMenuItem are passed over. A failed ASSERT_NE
    // leaves the lambda only, not the test.
    auto shape = [&](PopupMenuRoute* menu, std::vector<int> heights) {
        ASSERT_NE(menu, nullptr);
        std::vector<int> got;
        for (const auto& size : menu->itemSizes()) got.push_back(static_cast<int>(size.height()));
        EXPECT_EQ(got, heights);
        for (auto* b : menu->findChildren<FlatTextButton*>())
            if (b->enabledButton() && !qobject_cast<PopupMenuItem*>(b->parentWidget())) {
                EXPECT_EQ(b->hoverColor(), blue);
            }
    };

    pane->showMoreMenu(window.mapToGlobal(QPoint(300, 200)));
    PopupMenuRoute* more = openMenu();
    shape(more, {20, 20, 20});
    EXPECT_EQ(more->objectName(), "moreMenu");
    auto* hidden = more->findChild<QCheckBox*>("menuSwitchBox");
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->isChecked());
    auto* selectAll = itemWith(more, "Select All");
    ASSERT_NE(selectAll, nullptr);
    // The second label in the menu is taken as the text of "Select All". mapTo() needs that entry
    // to be its ancestor and gives the distance from the entry's left edge.
    auto* label = more->findChildren<QLabel*>().at(1);
    EXPECT_EQ(label->mapTo(selectAll, QPoint(0, 0)).x(), 12) << label->text().toStdString();
    // The menu is gone as soon as click() returns, with no turn of the scheduler. After this the
    // old pointers into it must not be used, so the lines below ask openMenu() again.
    selectAll->click();
    EXPECT_EQ(openMenu(), nullptr);
    EXPECT_EQ(c.selectedItems.items.items(), all);
    pane->showMoreMenu(window.mapToGlobal(QPoint(300, 200)));
    itemWith(openMenu(), "Show Hidden Files")->click();
    // The option is written by a task, so the scheduler has to run before it is read.
    scheduler.run_ready();
    EXPECT_EQ(openMenu(), nullptr);
    EXPECT_TRUE(c.options.get().showHidden);
    pane->showMoreMenu(window.mapToGlobal(QPoint(300, 200)));
    EXPECT_TRUE(openMenu()->findChild<QCheckBox*>("menuSwitchBox")->isChecked()) << "read when the menu opens";
    // Closes the menu without a choice, so the next part starts with none open.
    PopupMenuNavigator::of(*engine.context).pop();

    // A Windows side: the root row (the computer and "This PC"), then its drives.
    c.options.update([](DirectoryOptions& o) { o.isWindows = true; });
    // The reply waiting for the next listing of this side: a root that holds two drives.
    core.localAnswers = {std::string(R"({"id":0,"path":"/","entries":[{"entry_type":3,"modified_time":0,"name":"C:","size":0},)"
                                     R"({"entry_type":3,"modified_time":0,"name":"D:","size":0}]})")};
    pane->showDriveMenu();
    // The drives come from a listing, so the menu is looked for only after the scheduler has
    // delivered it.
    scheduler.run_ready();
    PopupMenuRoute* drives = openMenu();
    // The root row, a divider, C: and D:, and a closing divider.
    shape(drives, {20, 3, 20, 20, 3});
    auto* area = pane->findChild<QWidget*>("locationArea");
    EXPECT_EQ(drives->width(), area->width());
    EXPECT_EQ(drives->pos(), area->mapToGlobal(QPoint(0, area->height() + 1))) << "1 below the row";
    auto* thisPc = drives->findChild<QWidget*>("thisPcRow");
    ASSERT_NE(thisPc, nullptr);
    EXPECT_FALSE(thisPc->findChild<QLabel*>("rowPicture")->pixmap().isNull()) << "the computer";
    // Queued before the click, which reads the drive. The doubled backslash is JSON's escape for
    // one.
    core.localAnswers = {std::string(R"({"id":0,"path":"C:\\","entries":[]})")};
    itemWith(drives, "C:")->click();
    scheduler.run_ready();
    EXPECT_EQ(openMenu(), nullptr);
    EXPECT_EQ(c.directory.get().path, "C:\\");

    // A row's menu: "Rename"; the row is marked while it is open.
    c.options.update([](DirectoryOptions& o) { o.isWindows = false; });
    list(c, all);
    pane->fileList()->showContextMenu(all[1], window.mapToGlobal(QPoint(100, 300)));
    PopupMenuRoute* row = openMenu();
    shape(row, {20});
    // The marked row is remembered only while its menu is open; after pop() it is null again.
    EXPECT_EQ(pane->fileList()->contextEntry(), all[1]);
    PopupMenuNavigator::of(*engine.context).pop();
    EXPECT_EQ(pane->fileList()->contextEntry(), nullptr);
}

TEST_F(FileViewsTest, JobCardsFollowTheTableAndDeleteAtOnce) {
    // Made while the table is empty, so the empty card is seen first and must hide when a job
    // arrives.
    FileJobList jobs(model->jobController, {});
    EXPECT_TRUE(jobs.cards().empty());
    EXPECT_FALSE(jobs.emptyCard()->isHidden());
    Entry e;
    e.name = "a";
    e.path = "/d/a";
    const auto id = model->jobController.addTransferJob(e, false);
    // The card is there without a turn of the scheduler: the list follows the table directly.
    ASSERT_EQ(jobs.cards().size(), 1u);
    EXPECT_TRUE(jobs.emptyCard()->isHidden());
    auto* resume = jobs.cards()[0]->findChild<QWidget*>("jobResume");
    ASSERT_TRUE(resume);
    EXPECT_TRUE(resume->isHidden());
    // Resume shows only for a paused job, and the same button is shown again, not a new one.
    model->jobController.updateJobStatus(id, std::nullopt, JobState::paused);
    EXPECT_FALSE(resume->isHidden());
    // A progress report repaints that card only once something shown changed.
    const int before = jobs.repaintsRequested();
    model->jobController.jobTable.refresh();
    EXPECT_EQ(jobs.repaintsRequested(), before);
    auto* del = static_cast<MenuButton*>(jobs.cards()[0]->findChild<QWidget*>("jobDelete"));
    ASSERT_TRUE(del);
    // The button acts on the release, so no press is sent first.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(del, &release);
    // The row goes at once, while the cancel call to the core follows when the scheduler runs.
    EXPECT_TRUE(model->jobController.jobTable.empty());
    scheduler.run_ready();
    EXPECT_NE(std::find(core.calls.begin(), core.calls.end(), "cancel " + std::to_string(id)), core.calls.end());
}

// Each cell of a row, and each text line of a job card, shows its own text
// as its tip, half a second after the pointer rests there.
TEST_F(FileViewsTest, CellsAndJobLinesShowTheirOwnTips) {
    FileManagerView pane(deps(model->localController));
    pane.resize(700, 400);
    pane.show();
    auto e = entry("notes.txt", 4);
    e->size = 2048;
    e->modifiedTime = 1700000000;
    list(model->localController, {e});
    QApplication::processEvents();
    auto* rows = pane.fileList()->findChild<QListView*>("fileListRows");
    ASSERT_TRUE(rows);
    QWidget* viewport = rows->viewport();
    // The wait is read as a property of the widget. The tips themselves are asked for directly
    // below, so the test does not have to wait.
    EXPECT_EQ(toolTipDelayFor(viewport), 500ms);
    const auto& cols = pane.fileList()->columns();
    // The middle of the first row, with rows 30 high.
    const int y = 15;
    // Hides the tip shown before, sends the event Qt would send after the pointer has rested, and
    // returns the visible text, or an empty string for none.
    auto tipAt = [&](int x) {
        QToolTip::showText(QPoint(), QString());  // hidden at once
        QHelpEvent help(QEvent::ToolTip, QPoint(x, y), viewport->mapToGlobal(QPoint(x, y)));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ(tipAt(30), "notes.txt");
    // Ten past the left edge of the second column. The third starts after the widths of the first
    // two.
    EXPECT_EQ(tipAt(static_cast<int>(cols.name) + 10), file_list::modifiedText(*e));
    EXPECT_EQ(tipAt(static_cast<int>(cols.name + cols.modified) + 10), file_list::sizeText(*e));

    FileJobList jobs(model->jobController, {});
    jobs.resize(400, 300);
    jobs.show();
    Entry source;
    source.name = "a";
    source.path = "/d/a";
    model->jobController.addTransferJob(source, false);
    ASSERT_EQ(jobs.cards().size(), 1u);
    QWidget* card = jobs.cards()[0];
    QApplication::processEvents();
    // Paints right away instead of at the next turn of the event loop.
    card->repaint();
    ASSERT_TRUE(card->isVisible()) << card->width();
    EXPECT_EQ(toolTipDelayFor(card), 500ms);
    auto cardTip = [&](QPoint at) {
        QToolTip::showText(QPoint(), QString());
        // If the old tip is still up, "-" takes its place, so an earlier text cannot be mistaken
        // for the answer to this event.
        if (QToolTip::isVisible()) QToolTip::showText(card->mapToGlobal(QPoint(1, 1)), "-", card);
        QHelpEvent help(QEvent::ToolTip, at, card->mapToGlobal(at));
        QApplication::sendEvent(card, &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    // The expected texts come from the same function the card is built on, so the test does not
    // repeat their wording.
    const file_list::JobCard shown = file_list::jobCard(*model->jobController.jobTable.items()[0], {});
    EXPECT_EQ(cardTip(QPoint(50, 14)), shown.name);
    const std::string status = shown.status;
    ASSERT_FALSE(status.empty());
    // Skips the first line and the gap, then goes 4 into the second line. With a font 16 high this
    // is y = 36.
    EXPECT_EQ(cardTip(QPoint(50, 10 + card->fontMetrics().height() + 6 + 4)), status);
    const std::string besides = cardTip(QPoint(20, 60));  // beside the lines: no tip of theirs
    EXPECT_NE(besides, shown.name);
    EXPECT_NE(besides, status);
    // A tip is a window of its own and shared by the application, so it is hidden before the next
    // test.
    QToolTip::hideText();
}

TEST_F(FileViewsTest, DropsUploadToTheRemotePaneOnly) {
    testkit::TempDir dir;
    // The stream is a temporary and closes here, so the three bytes are on disk when the drop
    // reads the size.
    std::ofstream(dir.path() / "x.bin") << "123";
    std::filesystem::create_directory(dir.path() / "folder");
    // Ids for the fake core to hand out to new jobs.
    core.jobIds = {"41", "42", "43"};
    QWidget localPane, remotePane;
    std::vector<std::string> failures;
    // Both panes get the same handler and differ only in isLocal, which decides whether a drop is
    // an upload.
    for (auto [pane, isLocal] : {std::pair{&localPane, true}, std::pair{&remotePane, false}}) {
        installFileDropTarget(pane, [this, isLocal, &failures](std::vector<std::string> paths) {
            handleFileDrop(*model, paths, isLocal, [&failures](const std::string& e) { failures.push_back(e); });
        });
    }
    // Plays a drag by hand: the enter event, on which a target accepts the data, and then the
    // drop. sendEvent() returns once the event is handled, so the mime data on the stack lives
    // long enough.
    auto drop = [](QWidget& pane, std::vector<std::filesystem::path> paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p.string())));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pane, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pane, &event);
    };
    drop(localPane, {dir.path() / "x.bin"});
    EXPECT_TRUE(model->jobController.jobTable.empty());
    // The missing path fails the whole drop, so x.bin is not sent either.
    drop(remotePane, {dir.path() / "x.bin", dir.path() / "missing"});
    EXPECT_TRUE(model->jobController.jobTable.empty());
    // One report in total, which also shows that the drop on the local pane before it was ignored
    // without a message.
    ASSERT_EQ(failures.size(), 1u);
    // The jobs keep the order of the dropped paths, so the folder is row 0.
    drop(remotePane, {dir.path() / "folder", dir.path() / "x.bin"});
    scheduler.run_ready();
    ASSERT_EQ(model->jobController.jobTable.size(), 2u);
    EXPECT_EQ(model->jobController.jobTable[0]->jobName, (dir.path() / "folder").string());
    // A folder's size is not known from the drop and stands at 0, while the file has its three
    // bytes.
    EXPECT_EQ(model->jobController.jobTable[0]->totalSize, 0);
    EXPECT_EQ(model->jobController.jobTable[1]->totalSize, 3);
    // False because the files come from this computer and go to the peer.
    EXPECT_FALSE(model->jobController.jobTable[1]->isRemote);
}

// The drive menu: the root alone on a POSIX side; on a Windows side the
// root, then each drive of the root listing opened with its backslash; a
// failed listing is logged and leaves the root.
TEST_F(FileViewsTest, TheDriveMenuListsTheDrivesOfAWindowsSide) {
    auto& c = model->localController;
    FileManagerView pane(deps(c));
    // Runs the menu's task to its end and writes each entry as label=path, with " pc" for the
    // computer. value() needs a finished task, so run_ready() must come first.
    auto labels = [&] {
        auto got = ui_engine::spawn(pane.driveMenuEntries());
        scheduler.run_ready();
        std::vector<std::string> out;
        for (const auto& e : got->value()) out.push_back(e.label + "=" + e.path + (e.thisPc ? " pc" : ""));
        return out;
    };
    EXPECT_EQ(labels(), (std::vector<std::string>{"/=/"}));
    // From here the entries depend on a listing of the root, so each further call needs an answer
    // queued in the core.
    c.options.update([](DirectoryOptions& o) { o.isWindows = true; });
    core.localAnswers = {std::string(
        R"({"id":0,"path":"/","entries":[{"entry_type":3,"modified_time":0,"name":"C:","size":0},)"
        R"({"entry_type":3,"modified_time":0,"name":"D:","size":0}]})")};
    // The listing names the drive "C:", and the entry's path adds the backslash that makes it the
    // drive's root.
    EXPECT_EQ(labels(), (std::vector<std::string>{"This PC=/ pc", "C:=C:\\", "D:=D:\\"}));
    // The listing fails this time. The menu must still offer the root, and the drives of the
    // earlier answer must not stay.
    core.localAnswers = {std::unexpected(std::string("denied"))};
    EXPECT_EQ(labels(), (std::vector<std::string>{"This PC=/ pc"}));
    EXPECT_TRUE(logged("buildBread fetchDirectory err=denied"));
}

// A crumb opens its folder; the row it belongs to is replaced after its click,
// not inside it (this computer's folders can be read before the click returns).
TEST_F(FileViewsTest, ACrumbOutlivesTheClickThatReplacesItsRow) {
    auto& c = model->localController;
    FileManagerView pane(deps(c));
    list(c, {}, "/d/sub");
    pane.resize(600, 500);
    pane.show();
    QApplication::processEvents();
    // Looks the bar's content up again at each call, because a new listing replaces the whole row.
    auto crumbs = [&] {
        std::vector<std::string> out;
        for (auto* b : pane.findChild<QScrollArea*>("crumbBar")->widget()->findChildren<QPushButton*>("crumb"))
            out.push_back(b->text().toStdString());
        return out;
    };
    ASSERT_EQ(crumbs(), (std::vector<std::string>{"/", "d", "sub"}));
    // A QPointer turns null when its widget is deleted, so it can tell without touching freed
    // memory whether the crumb is still there.
    QPointer<QPushButton> d;
    for (auto* b : pane.findChild<QScrollArea*>("crumbBar")->widget()->findChildren<QPushButton*>("crumb"))
        if (b->text() == "d") d = b;
    ASSERT_TRUE(d);
    // The answer is ready before the click, so the folder may be read, and the row replaced,
    // before click() returns.
    core.localAnswers = {std::string(R"({"id":0,"path":"/d","entries":[]})")};
    d->click();
    EXPECT_TRUE(d) << "the crumb was deleted inside its own click";
    scheduler.run_ready();
    // The old row is deleted by deferred events, which need sending by hand here as no event loop
    // runs.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c.directory.get().path, "/d");
    EXPECT_EQ(crumbs(), (std::vector<std::string>{"/", "d"}));
    EXPECT_FALSE(d) << "the old row goes once the click is over";
}

// A vertical wheel over the crumbs moves them sideways by a quarter step.
TEST_F(FileViewsTest, TheWheelScrollsTheCrumbsSideways) {
    auto& c = model->localController;
    FileManagerView pane(deps(c));
    list(c, {}, "/home/someone/with/a/rather/deep/folder/that/does/not/fit/in/a/narrow/pane");
    pane.resize(360, 500);
    pane.show();
    QApplication::processEvents();
    auto* bar = pane.findChild<QScrollArea*>("crumbBar");
    ASSERT_TRUE(bar);
    auto* h = bar->horizontalScrollBar();
    // Two steps of 30 need this much room. With less the bar would stop early and the values below
    // would mean nothing.
    ASSERT_GT(h->maximum(), 60);
    h->setValue(0);
    auto wheel = [&](int dy) {
        // Only the angle is given, with no pixel distance, as a plain mouse wheel reports it. One
        // notch is 120, and a negative value turns towards the user.
        QWheelEvent e(QPointF(10, 10), bar->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar->viewport(), &e);
    };
    wheel(-120);
    // A quarter of 120, so one notch down moves the crumbs 30 to the right. Two notches up take
    // back the 60.
    EXPECT_EQ(h->value(), 30);
    wheel(-120);
    EXPECT_EQ(h->value(), 60);
    wheel(240);
    EXPECT_EQ(h->value(), 0);
}

// Row 3 of both panes: the group reads Home, Create Folder, Delete, More left
// to right; it stands at the start of the local pane and at the end of the
// remote one, whose Receive button stands at its left end.
TEST_F(FileViewsTest, TheButtonGroupReadsTheSameInBothPanes) {
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "remote");
        FileManagerView pane(deps(local ? model->localController : model->remoteController));
        pane.resize(600, 500);
        pane.show();
        // Lets the layout place the buttons, since the positions are read next.
        QCoreApplication::processEvents();
        auto* row = pane.findChild<QWidget*>("paneActions");
        ASSERT_TRUE(row);
        std::vector<int> lefts;
        for (const char* name : {"paneButton_Home", "paneButton_Create Folder", "deleteButton", "moreButton"}) {
            auto* b = pane.findChild<QWidget*>(name);
            ASSERT_TRUE(b) << name;
            // Measured from the row's left edge, so buttons nested in different parents can be
            // compared.
            lefts.push_back(b->mapTo(row, QPoint(0, 0)).x());
        }
        // Sorted and with no equal neighbours, so each button stands strictly to the right of the
        // one before.
        EXPECT_TRUE(std::is_sorted(lefts.begin(), lefts.end()) && std::adjacent_find(lefts.begin(), lefts.end()) == lefts.end())
            << ::testing::PrintToString(lefts);
        auto* transfer = pane.findChild<QWidget*>("transferButton");
        ASSERT_TRUE(transfer);
        const int transferLeft = transfer->mapTo(row, QPoint(0, 0)).x();
        auto* more = pane.findChild<QWidget*>("moreButton");
        // The right edge of the last button, which is where the group ends.
        const int moreRight = more->mapTo(row, QPoint(more->width(), 0)).x();
        if (local) {
            EXPECT_LT(lefts.front(), 10);
            EXPECT_GT(transferLeft, moreRight);
        } else {
            EXPECT_GT(moreRight, row->width() - 10);
            EXPECT_LT(transferLeft, lefts.front());
            EXPECT_LT(transferLeft, 10);
        }
    }
}

// The new-folder dialog has the same buttons as the file questions: Cancel
// with the close icon, "Ok" with the done icon.
TEST_F(FileViewsTest, TheNewFolderDialogHasIconedButtons) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    // The dialog is looked for below this window, so it has to be the root before a dialog is
    // opened.
    engine.context->rootWidget = &window;
    OverlayDialogManager manager(*engine.context);
    // The pane gets its manager through a callback that reads this field. It is null in the other
    // tests.
    dialogManager = &manager;
    list(model->localController, {entry("a")});
    FileManagerView pane(deps(model->localController));
    pane.showNewFolderDialog();
    QCoreApplication::processEvents();
    auto* d = window.findChild<QWidget*>("newFolderDialog");
    ASSERT_TRUE(d);
    // Object names are case-sensitive: this dialog's button is "Ok", while the file questions have
    // "OK".
    for (const char* label : {"Cancel", "Ok"}) {
        auto* b = d->findChild<QPushButton*>(QString("dialogButton:") + label);
        ASSERT_TRUE(b) << label;
        EXPECT_FALSE(b->icon().isNull()) << label;
    }
    d->findChild<QPushButton*>("dialogButton:Cancel")->click();
    // The dialog's answer resumes its opener on the engine's scheduler.
    engine.run();
    QCoreApplication::processEvents();
    // The closed dialog waits for deferred deletion and would otherwise still be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    engine.run();
    EXPECT_FALSE(window.findChild<QWidget*>("newFolderDialog"));
    // The manager and window are local and go before the fixture's engine does. Both pointers to
    // them are cleared here so that nothing is left pointing at them.
    manager.dismissAll();
    dialogManager = nullptr;
    engine.context->rootWidget = nullptr;
}

// A file-transfer tab is keyed and labelled by the peer ID (the strip shows
// the alias), with the file_copy icons.
TEST_F(FileViewsTest, AFileTransferTabIsLabelledByThePeerId) {
    // Key and label both come from "id", so no alias is needed to make the tab.
    TabInfo tab = makeFileTransferTab(*engine.context, nlohmann::ordered_json::parse(R"({"type":2,"id":"123456789"})"), nullptr);
    EXPECT_EQ(tab.key, "123456789");
    EXPECT_EQ(tab.label, "123456789");
    EXPECT_EQ(tab.selectedIcon, "file_copy_sharp");
    EXPECT_EQ(tab.unselectedIcon, "file_copy_outlined");
}

// Closing the window: one tab asks for its note and a cancel keeps it; more
// tabs ask "Disconnect all devices?" unless the option is "N".
TEST(FileWindowClose, OneTabAsksForItsNoteSeveralAskUnlessSwitchedOff) {
    // One way of closing: how many tabs are open, what the user would answer, and what must
    // follow. The last two counts show that a question was asked, or that it was not.
    struct Case {
        const char* what;
        int tabs;
        bool auditCancels;
        std::string option;
        bool confirmAnswer;
        bool answer;
        int tabsLeft;
        int audits, confirms;
    };
    const std::vector<Case> cases = {
        {"one tab, note cancelled", 1, true, "", true, false, 1, 1, 0},
        {"one tab, note done", 1, false, "", true, true, 0, 1, 0},
        {"no tab", 0, false, "", true, true, 0, 0, 0},
        {"three tabs, option N", 3, false, "N", false, true, 0, 0, 0},
        {"three tabs, unset, Cancel", 3, false, "", false, false, 3, 0, 1},
        {"three tabs, Y, OK", 3, false, "Y", true, true, 0, 0, 1},
    };
    for (const auto& c : cases) {
        // Each case has its own scheduler and tabs, so nothing carries over from the one before.
        ui_engine::ManualScheduler scheduler;
        DesktopTabController tabs(DesktopTabType::fileTransfer, scheduler);
        int removedCallbacks = 0;
        // Counts the notices that a tab was removed, which must stay at 0 even when the tabs are
        // cleared.
        tabs.onTabRemoved = [&](int, const std::string&) { ++removedCallbacks; };
        for (int i = 0; i < c.tabs; ++i) {
            TabInfo tab;
            // The keys run 100, 101, 102, so a lone tab is always "100".
            tab.key = std::to_string(100 + i);
            tabs.add(std::move(tab));
        }
        int audits = 0, confirms = 0;
        std::string auditKey;
        FileWindowCloseSteps steps;
        // The lambda captures nothing and takes its value as a parameter, so the coroutine does
        // not depend on the lambda object.
        auto answered = [](bool answer) -> QCoro::Task<bool> { co_return answer; };
        // True means that the note was cancelled. With one tab that makes the close answer false
        // and keeps the tab.
        steps.auditCancelled = [&](std::string key) {
            ++audits;
            auditKey = key;
            return answered(c.auditCancels);
        };
        steps.confirmOption = [&] { return c.option; };
        // Reached for several tabs when the option is not "N". In the unset case Cancel answers
        // false, so the three tabs stay.
        steps.confirmCloseTabs = [&]() {
            ++confirms;
            return answered(c.confirmAnswer);
        };
        // The answer tells whether the window may close. With no tabs it is true and neither
        // question is asked.
        auto answer = ui_engine::spawn(handleFileWindowClose(tabs, steps));
        scheduler.run_ready();
        ASSERT_TRUE(answer->has_value()) << c.what;
        EXPECT_EQ(**answer, c.answer) << c.what;
        EXPECT_EQ(tabs.length(), c.tabsLeft) << c.what;
        EXPECT_EQ(audits, c.audits) << c.what;
        EXPECT_EQ(confirms, c.confirms) << c.what;
        // The key is known only if the note was asked for; in the other cases it is still empty.
        if (c.audits) {
            EXPECT_EQ(auditKey, "100") << c.what;
        }
        EXPECT_EQ(removedCallbacks, 0) << c.what;  // removing all tabs does not close the window here
    }
}

}  // namespace
}  // namespace app
