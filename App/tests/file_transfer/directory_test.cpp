#include <gtest/gtest.h>

#include "models/file_model_directory.h"

namespace app {
namespace {

using nlohmann::json;

EntryPtr entry(std::string name, std::int64_t type, std::int64_t size = 0, std::int64_t modified = 0) {
    auto e = std::make_shared<Entry>();
    e->name = std::move(name);
    e->entryType = type;
    e->size = size;
    e->modifiedTime = modified;
    e->path = "/d/" + e->name;
    return e;
}

std::vector<std::string> names(const std::vector<EntryPtr>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e->name);
    return out;
}

struct SortCase {
    SortBy by;
    bool ascending;
    std::vector<std::string> expected;
};

class SortTable : public ::testing::TestWithParam<SortCase> {};

// Folders A, c and the drive D: above the files in every order but modified;
// the ascending size order puts the largest file first. Ties (b.txt and
// a.TXT share "txt") keep their listing order: the sort is stable.
TEST_P(SortTable, OrdersGroupsAndDirections) {
    std::vector<EntryPtr> list = {
        entry("b.txt", 4, 10, 300), entry("c", 0, 0, 100), entry("z.tar.gz", 4, 30, 500),
        entry("a.TXT", 4, 20, 200), entry("Makefile", 5, 5, 400),       entry("A", 1, 0, 600),
        entry("D:", 3, 0, 50),
    };
    const auto& c = GetParam();
    EXPECT_EQ(names(sortList(list, c.by, c.ascending)), c.expected) << toString(c.by);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SortTable,
    ::testing::Values(
        SortCase{SortBy::name, true, {"A", "c", "D:", "a.TXT", "b.txt", "Makefile", "z.tar.gz"}},
        SortCase{SortBy::name, false, {"D:", "c", "A", "z.tar.gz", "Makefile", "b.txt", "a.TXT"}},
        SortCase{SortBy::type, true, {"A", "c", "D:", "z.tar.gz", "Makefile", "b.txt", "a.TXT"}},
        SortCase{SortBy::size, true, {"A", "c", "D:", "z.tar.gz", "a.TXT", "b.txt", "Makefile"}},
        SortCase{SortBy::size, false, {"D:", "c", "A", "Makefile", "b.txt", "a.TXT", "z.tar.gz"}},
        SortCase{SortBy::modified, true, {"A", "z.tar.gz", "Makefile", "b.txt", "a.TXT", "c", "D:"}},
        SortCase{SortBy::modified, false, {"D:", "c", "a.TXT", "b.txt", "Makefile", "z.tar.gz", "A"}}));

TEST(SortList, DrivesOnlyRootKeepsEveryDrive) {
    std::vector<EntryPtr> drives = {entry("D:", 3), entry("C:", 3), entry("E:", 3)};
    for (SortBy by : {SortBy::name, SortBy::type, SortBy::modified, SortBy::size})
        for (bool asc : {true, false}) EXPECT_EQ(sortList(drives, by, asc).size(), 3u);
    EXPECT_EQ(names(sortList(drives, SortBy::name, true)), (std::vector<std::string>{"C:", "D:", "E:"}));
    EXPECT_EQ(toString(SortBy::modified), "Modified");
}

TEST(FileDirectory, ReadsStrictIntegersAndFormatsPaths) {
    auto text = R"({"id": 7, "path": "C:\\Users", "entries": [
        {"entry_type": 4, "modified_time": 1700000000, "name": "b.txt", "size": 3},
        {"entry_type": 0, "modified_time": 0, "name": "Docs", "size": 0}]})";
    auto dir = FileDirectory::fromJson(json::parse(text));
    ASSERT_TRUE(dir.has_value()) << dir.error();
    EXPECT_EQ(dir->id, 7);
    dir->format(true, SortBy::name);
    EXPECT_EQ(names(dir->entries), (std::vector<std::string>{"Docs", "b.txt"}));
    EXPECT_EQ(dir->entries[0]->path, "C:\\Users\\Docs");
    EXPECT_EQ(dir->entries[1]->lastModified().toSecsSinceEpoch(), 1700000000);

    const char* bad[] = {
        R"({"path": "/", "entries": []})",
        R"({"id": "7", "path": "/", "entries": []})",
        R"({"id": 1.5, "path": "/", "entries": []})",
        R"({"id": 0, "path": "/", "entries": {}})",
        R"({"id": 0, "path": "/"})",
        R"({"id": 0, "path": "/", "entries": [{"entry_type": "4", "modified_time": 0, "size": 0, "name": "x"}]})",
        R"({"id": 0, "path": "/", "entries": [{"entry_type": 4, "size": 0, "name": "x"}]})",
        R"({"id": 0, "path": "/", "entries": [{"entry_type": 4, "modified_time": 0, "size": 18446744073709551615, "name": "x"}]})",
        R"({"id": 0, "path": "/", "entries": [{"entry_type": 4, "modified_time": 0, "size": 0, "name": 5}]})",
    };
    for (const char* b : bad) EXPECT_FALSE(FileDirectory::fromJson(json::parse(b)).has_value()) << b;
}

TEST(SelectedItems, DrivesNeverSelectedAndIdentityCounts) {
    SelectedItems sel(true);
    auto drive = entry("C:", 3);
    auto a = entry("a", 4);
    auto twin = entry("a", 4);
    sel.add(drive);
    EXPECT_FALSE(sel.valid());
    EXPECT_TRUE(sel.items.empty());
    sel.add(a);
    sel.add(a);
    sel.add(twin);  // equal fields, another entry
    EXPECT_EQ(sel.items.size(), 2u);
    sel.selectAll({drive});
    EXPECT_EQ(sel.items.size(), 1u);
    EXPECT_FALSE(sel.valid());
}

TEST(SelectedItems, ReconcileKeepsSelectionOrderAndKind) {
    SelectedItems sel(false);
    auto x = entry("x", 4), dir = entry("d", 0), gone = entry("g", 4);
    sel.add(x);
    sel.add(dir);
    sel.add(gone);
    int notified = 0;
    sel.items.listen([&] { ++notified; });
    auto newD = entry("d", 4);  // the folder is now a file
    auto newX = entry("x", 4);
    auto other = entry("o", 4);
    sel.reconcile({other, newD, newX});
    ASSERT_EQ(sel.items.size(), 1u);
    EXPECT_EQ(sel.items[0], newX);
    EXPECT_EQ(notified, 1);

    SelectedItems empty(true);
    int quiet = 0;
    empty.items.listen([&] { ++quiet; });
    empty.reconcile({other});
    EXPECT_EQ(quiet, 0);
}

TEST(SelectedItems, ReconcileOrderIsSelectionOrder) {
    SelectedItems sel(true);
    auto b = entry("b", 4), a = entry("a", 4);
    sel.add(b);
    sel.add(a);
    auto a2 = entry("a", 4), b2 = entry("b", 4);
    sel.reconcile({a2, b2});
    EXPECT_EQ(sel.items.items(), (std::vector<EntryPtr>{b2, a2}));
}

}  // namespace
}  // namespace app
