/*
 * Checks the rules behind the file panes as plain functions and small values, with no widget made.
 * Key presses become actions, actions become steps, and steps applied to the shown entries give a
 * new selection; the tests follow that path and the scrolling that goes with it. Column widths,
 * row texts, type-to-search, breadcrumbs, folder names and job cards are checked by their results.
 * Search timing runs on a hand-driven clock, and dropped paths are read from a temporary
 * directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/widgets/file_list_logic.h"
#include "desktop/pages/file_manager_page.h"
#include "testkit/sandbox.h"

namespace app::testing {
namespace {

using namespace app::file_list;

// In these tests type 1 is a folder, 3 a drive and 4, the default, a file. The path is the name
// under "/d/", so entry("C:", 3) has the path "/d/C:".
EntryPtr entry(const std::string& name, std::int64_t type = 4, std::int64_t size = 0) {
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->path = "/d/" + name;
    e->entryType = type;
    e->size = size;
    return e;
}

std::vector<EntryPtr> entries(int n) {
    std::vector<EntryPtr> out;
    for (int i = 0; i < n; ++i) out.push_back(entry("e" + std::to_string(i)));
    return out;
}

// Turns picked entries into their indexes in the full list and keeps the picked order, so a test
// can see which entry is the anchor. Entries are matched by pointer, not by name, and one that is
// missing gives the list's size.
std::vector<int> positions(const std::vector<EntryPtr>& all, const std::vector<EntryPtr>& picked) {
    std::vector<int> out;
    for (const auto& p : picked) out.push_back(static_cast<int>(std::find(all.begin(), all.end(), p) - all.begin()));
    return out;
}

TEST(FileListKeys, ArrowsShiftRangesAndEnds) {
    const auto all = entries(8);
    // With nothing selected a step down counts from before the first row and lands on 0, while a
    // step up lands on the last row, 7.
    EXPECT_EQ(positions(all, navigateSelection(all, {}, 1, false)), std::vector<int>{0});
    EXPECT_EQ(positions(all, navigateSelection(all, {}, -1, false)), std::vector<int>{7});
    EXPECT_TRUE(navigateSelection({}, {}, 1, false).empty());
    // Shift+Down three times from entry 2, then Shift+Up.
    std::vector<EntryPtr> sel{all[2]};
    // The first selected entry is the anchor and the last one moves: 2 grows to 2, 3, 4, 5, and
    // one step back drops 5.
    for (int i = 0; i < 3; ++i) sel = navigateSelection(all, sel, 1, true);
    EXPECT_EQ(positions(all, sel), (std::vector<int>{2, 3, 4, 5}));
    sel = navigateSelection(all, sel, -1, true);
    EXPECT_EQ(positions(all, sel), (std::vector<int>{2, 3, 4}));
    // Upwards past the anchor the range turns round it.
    sel = navigateSelection(all, {all[2]}, -2, true);
    // The anchor stays first in an upward range, so the order is 2, 1, 0 and not sorted by row.
    EXPECT_EQ(positions(all, sel), (std::vector<int>{2, 1, 0}));

    // Home and End under a filter reach the first and last shown entry.
    auto shown = filteredEntries(all, "e");
    auto filtered = filteredEntries(all, "3");
    ASSERT_EQ(filtered.size(), 1u);
    const auto end = *keyAction(Qt::Key_End, Qt::NoModifier);
    const auto home = *keyAction(Qt::Key_Home, Qt::NoModifier);
    shown = {all[1], all[4], all[6]};
    // The full list has 8 entries but 3 are shown. End from all[4] must land on all[6], the last
    // one shown, and not on all[7].
    EXPECT_EQ(navigateSelection(shown, {all[4]}, stepOf(end, shown, {all[4]}, all.size(), 0, 300), false).front(), all[6]);
    EXPECT_EQ(navigateSelection(shown, {all[4]}, stepOf(home, shown, {all[4]}, all.size(), 0, 300), false).front(), all[1]);
}

TEST(FileListKeys, TableTakesExactModifiers) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        // Empty means that the key is not taken at all, which differs from consume, where it is
        // taken without moving or opening anything.
        std::optional<KeyAction::Kind> kind;
        bool extend = false;
    } cases[] = {
        {Qt::Key_Down, Qt::NoModifier, KeyAction::Kind::move},
        {Qt::Key_Up, Qt::ShiftModifier, KeyAction::Kind::move, true},
        {Qt::Key_Down, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Left, Qt::NoModifier, KeyAction::Kind::consume},
        {Qt::Key_PageDown, Qt::ShiftModifier, KeyAction::Kind::move, true},
        {Qt::Key_Return, Qt::NoModifier, KeyAction::Kind::open},
        {Qt::Key_Enter, Qt::KeypadModifier, KeyAction::Kind::open},
        {Qt::Key_Return, Qt::AltModifier, std::nullopt},
        {Qt::Key_A, Qt::NoModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        auto a = keyAction(c.key, c.mods);
        // Fatal on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(a.has_value(), c.kind.has_value()) << c.key;
        if (!a) continue;
        EXPECT_EQ(a->kind, *c.kind) << c.key;
        EXPECT_EQ(a->extend, c.extend) << c.key;
    }
}

TEST(FileListKeys, EnterOpensOneFolderOrDriveOnly) {
    auto dir = entry("d", 1), file = entry("f"), drive = entry("C:", 3);
    EXPECT_EQ(directoryToOpen({dir}), "/d/d");
    EXPECT_EQ(directoryToOpen({drive}), "/d/C:");
    EXPECT_FALSE(directoryToOpen({file}));
    EXPECT_FALSE(directoryToOpen({dir, entry("e", 1)}));
    EXPECT_FALSE(directoryToOpen({}));
    // Drives only: the move finds a drive, which the selection then drops.
    SelectedItems sel(true);
    for (const auto& e : navigateSelection({drive}, {}, 1, false)) sel.add(e);
    EXPECT_TRUE(sel.items.empty());
}

// The numbers rest on rows 30 high. A viewport of 300 holds ten of them, and a partly visible row
// does not count.
TEST(FileListKeys, PageStepsGoToTheLastVisibleRowThenByPages) {
    const auto all = entries(100);
    // Rows 0..9 fully visible in a 300 high viewport at offset 0.
    EXPECT_EQ(pageDelta(all, {}, 0, 300, true), 10);  // from -1 to row 9
    // Row 9 is already the last visible one, so the step is a page: the distance between the first
    // and last visible rows, 9 - 0.
    EXPECT_EQ(pageDelta(all, {all[9]}, 0, 300, true), 9);
    // An offset of 45 cuts row 1 in half, so row 2 is the first fully visible one. From row 50 the
    // step goes there, 2 - 50 = -48.
    EXPECT_EQ(pageDelta(all, {all[50]}, 45, 300, false), 2 - 50);
    EXPECT_EQ(pageDelta(all, {all[2]}, 45, 300, false), -8);  // rows 2..10 visible: a page of 8
    // Row 20 ends at 21 * 30 = 630, and 630 - 300 = 330 brings its lower edge to the bottom of the
    // viewport.
    EXPECT_EQ(offsetShowing(20, 0, 300), 330);
    // Row 3 starts at 90, above the offset of 200, so the list scrolls up just to its top.
    EXPECT_EQ(offsetShowing(3, 200, 300), 90);
    // Row 8 spans 240 to 270 and is fully visible, so the offset stays as it is.
    EXPECT_EQ(offsetShowing(8, 0, 300), 0);
}

TEST(FileListColumns, RescaleWithTheWindowAndDragAboveTheMinimum) {
    ColumnWidths w;
    w.update(1000);
    // A column starts at 11.5% of the window width, and the minimum is a third of that starting
    // width.
    EXPECT_DOUBLE_EQ(w.name, 115);
    EXPECT_DOUBLE_EQ(w.minimum, 115.0 / 3);
    w.name = 200;
    w.update(1500);
    // A width set by hand keeps its share of the window: 200 of 1000 becomes 300 of 1500. The
    // untouched column goes from 115 to 172.5.
    EXPECT_DOUBLE_EQ(w.name, 300);
    EXPECT_DOUBLE_EQ(w.modified, 172.5);
    EXPECT_DOUBLE_EQ(w.minimum, 57.5);
    double left = 100, right = 100;
    // 100 - 42.5 = 57.5 equals the minimum and is refused, and a refused drag leaves both widths
    // alone. A drag of 40 leaves 60 and passes.
    EXPECT_FALSE(w.drag(left, right, 42.5));  // right would be exactly the minimum
    EXPECT_EQ(left, 100);
    EXPECT_TRUE(w.drag(left, right, 40));
    EXPECT_EQ(left, 140);
    EXPECT_EQ(right, 60);
}

TEST(FileListRows, SizeAndDateTexts) {
    // 1536 / 1024 = 1.5. The same size on a folder gives an empty text.
    EXPECT_EQ(sizeText(*entry("f", 4, 1536)), "1.50 KB");
    EXPECT_EQ(sizeText(*entry("d", 1, 1536)), "");
    EXPECT_EQ(modifiedText(*entry("C:", 3)), " ");
    auto f = entry("f");
    // A whole number of days after the epoch, so the seconds are 00 in any time zone whose offset
    // is in whole minutes.
    f->modifiedTime = 86400 * 365;
    const std::string t = modifiedText(*f);
    // 19 characters, the length of "1971-01-01 00:00:00", and three trailing spaces.
    EXPECT_EQ(t.size(), 22u);
    EXPECT_TRUE(t.ends_with(":00   ")) << t;
}

TEST(FileListSearch, FirstNextAndWrap) {
    std::vector<EntryPtr> all{entry("Alpha"), entry("beta"), entry("apple"), entry("avocado")};
    std::vector<std::string> log;
    auto say = [&](const std::string& l) { log.push_back(l); };
    EXPECT_EQ(searchFirst(all, "a", say), all[0]);
    // Matching is by prefix and ignores case: "a" finds Alpha, while "ap" passes it and finds
    // apple.
    EXPECT_EQ(searchFirst(all, "ap", say), all[2]);
    EXPECT_EQ(searchFirst(all, "z", say), nullptr);
    EXPECT_EQ(searchNext(all, {all[0]}, "a", say).entry, all[2]);
    // Nothing after avocado starts with "a", so the search begins again at the top. The next line
    // reads the last log entry and must directly follow this call.
    EXPECT_EQ(searchNext(all, {all[3]}, "a", say).entry, all[0]);
    EXPECT_EQ(log.back(), "restart search from head");
    // A selected entry that is no longer in the list gives no place to go on from, so the
    // selection is to be left unchanged.
    EXPECT_TRUE(searchNext(all, {entry("gone")}, "a", say).unchanged);
    EXPECT_EQ(searchNext(all, {}, "q", say).entry, nullptr);
}

// A pause of 1500 ms still continues the typed text, and 1501 ms starts a new one. Input is stored
// in lower case.
TEST(FileListSearch, BufferTimingDrivesTheCallbacks) {
    ui_engine::ManualScheduler clock;
    TimeoutStringBuffer buffer(clock);
    clock.advance(std::chrono::milliseconds(1501));
    EXPECT_EQ(buffer.input("A"), ListSearchAction::search);
    EXPECT_EQ(buffer.buffer(), "a");
    clock.advance(std::chrono::milliseconds(1500));
    // Repeating the single letter in the buffer asks for the next match and does not make it "aa",
    // as the later "ab" shows.
    EXPECT_EQ(buffer.input("a"), ListSearchAction::next);
    EXPECT_EQ(buffer.input("b"), ListSearchAction::search);
    EXPECT_EQ(buffer.buffer(), "ab");
    clock.advance(std::chrono::milliseconds(1501));
    EXPECT_EQ(buffer.input("b"), ListSearchAction::search);
    EXPECT_EQ(buffer.buffer(), "b");
}

TEST(FilePaneLocation, BreadcrumbsFolderNamesAndRename) {
    // On a Windows side the root "/" is the computer itself, one crumb marked thisPc.
    auto pc = breadcrumbs("/", true);
    ASSERT_EQ(pc.size(), 1u);
    EXPECT_TRUE(pc[0].thisPc);
    EXPECT_EQ(pc[0].path, "/");
    auto posix = breadcrumbs("/home/u/docs", false);
    ASSERT_EQ(posix.size(), 4u);
    EXPECT_EQ(posix[0].label, "/");
    EXPECT_EQ(posix[2].path, "/home/u");
    EXPECT_TRUE(breadcrumbs("", false).empty());
    auto win = breadcrumbs("C:\\Users\\u", true);
    ASSERT_FALSE(win.empty());
    EXPECT_EQ(win.back().path, "C:\\Users\\u");

    struct Case {
        std::string name;
        bool windows;
        FolderSubmit::Result result;
        // For an invalid name this field carries the message to show in place of a path.
        std::string path;
    } cases[] = {
        {"", false, FolderSubmit::Result::stay, ""},
        {"a/b", false, FolderSubmit::Result::invalid, "Invalid folder name"},
        {"a:b", true, FolderSubmit::Result::invalid, "Invalid folder name"},
        {"new", false, FolderSubmit::Result::create, "/home/new"},
        {"new", true, FolderSubmit::Result::create, "C:\\new"},
    };
    for (const auto& c : cases) {
        // "C:\" already ends in a separator, so joining must give "C:\new" with a single
        // backslash, while "/home" needs a slash added.
        auto r = submitFolderName(c.windows ? "C:\\" : "/home", c.name, c.windows);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(r.path, c.path) << c.name;
    }

    // Compares as text, which orders versions correctly as long as each part has one digit, as
    // here.
    auto cmp = [](const std::string& a, const std::string& b) -> std::int64_t { return a < b ? -1 : (a == b ? 0 : 1); };
    EXPECT_TRUE(renameOffered(*entry("f"), "1.3.0", cmp));
    EXPECT_FALSE(renameOffered(*entry("f"), "1.2.9", cmp));
    // A drive is refused even with a version that would allow renaming.
    EXPECT_FALSE(renameOffered(*entry("C:", 3), "1.4.0", cmp));
}

TEST(FileJobCards, IconsBarsButtonsAndSpeed) {
    struct Case {
        JobType type;
        JobState state;
        bool remote, reported;
        // A total of 0 must give "0%" without a division, and 512 of 1024 gives "50%".
        std::int64_t finished, total;
        JobCard::Icon icon;
        bool bar, resume;
        std::string label;
    } cases[] = {
        {JobType::transfer, JobState::inProgress, false, false, 0, 0, JobCard::Icon::upload, true, false, "0%"},
        {JobType::transfer, JobState::inProgress, true, true, 512, 1024, JobCard::Icon::download, true, false,
         "50% 2.00 KB/s"},
        {JobType::transfer, JobState::paused, false, true, 1, 4, JobCard::Icon::upload, false, true, "25% 2.00 KB/s"},
        {JobType::deleteDir, JobState::inProgress, false, false, 0, 0, JobCard::Icon::remove, false, false, "0%"},
    };
    for (const auto& c : cases) {
        JobProgress job;
        job.type = c.type;
        job.state = c.state;
        job.isRemote = c.remote;
        job.reported = c.reported;
        job.finishedSize = c.finished;
        job.totalSize = c.total;
        // The same speed is set in each case, yet the label shows it only for the jobs marked as
        // reported.
        job.speed = 2048;
        job.jobName = "/x";
        const JobCard card = jobCard(job, {});
        EXPECT_EQ(card.icon, c.icon) << c.label;
        EXPECT_EQ(card.progressBar, c.bar) << c.label;
        EXPECT_EQ(card.resume, c.resume) << c.label;
        EXPECT_EQ(card.label, c.label);
        EXPECT_FALSE(card.status.empty());
    }
    auto fits = [](const std::string& s) { return s.size() <= 10; };
    // Ten characters fit: three dots and the last seven of the path. "/short" has six and stays
    // whole.
    EXPECT_EQ(elideStart("/a/very/long/path/file.txt", fits), "...ile.txt");
    EXPECT_EQ(elideStart("/short", fits), "/short");
}

TEST(FileDrops, FilesFoldersAndUnreadableLengths) {
    testkit::TempDir dir;
    const auto file = dir.path() / "a.bin";
    // The temporary stream closes at the end of the statement, so the five bytes are on disk
    // before the size is read.
    std::ofstream(file) << "12345";
    std::filesystem::create_directory(dir.path() / "sub");
    auto got = dropEntries({file.string(), (dir.path() / "sub").string()});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0]->name, "a.bin");
    EXPECT_EQ((*got)[0]->size, 5);
    // A dropped folder comes out with type 4 and size 0, not with the type 1 that listed folders
    // have in the tests above.
    EXPECT_EQ((*got)[1]->entryType, 4);
    EXPECT_EQ((*got)[1]->size, 0);
    // One path that cannot be read rejects the whole drop, the good file included.
    EXPECT_FALSE(dropEntries({file.string(), (dir.path() / "missing").string()}));
}

}  // namespace
}  // namespace app::testing
