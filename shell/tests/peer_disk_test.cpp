// The simulated peer's disk: a sandbox folder shown as "/", real files, and
// no way out of it through "..", absolute names or planted links.

#include <fstream>

#include <gtest/gtest.h>

#include "native_core/peer_disk.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using native_core::PeerDisk;

// Member order matters here: the folder path is initialised before the disk that opens it, and
// both before SetUp fills the folder.
class PeerDiskTest : public testkit::SandboxTest {
protected:
    fs::path folder = root() / "peer-files";
    fs::path outside = root() / "outside";
    PeerDisk disk = *PeerDisk::open(folder);

    void SetUp() override {
        fs::create_directories(folder / "docs" / "deep");
        fs::create_directories(folder / "empty" / "inner");
        fs::create_directories(outside);
        std::ofstream(folder / "docs" / "a.txt") << "alpha";
        std::ofstream(folder / "docs" / "deep" / "b.txt") << "bb";
        std::ofstream(folder / ".hidden") << "h";
        std::ofstream(outside / "secret") << "s";
        // The planted link: it lies inside the disk's folder but leads to the folder beside it,
        // where "secret" waits.
        fs::create_directory_symlink(outside, folder / "link");
    }
    static std::vector<std::string> names(const nlohmann::json& listing) {
        std::vector<std::string> out;
        for (const auto& e : listing["entries"]) out.push_back(e["name"].get<std::string>());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(PeerDiskTest, ListsTheFolderAsTheWholeDisk) {
    // The second argument decides whether hidden entries appear: ".hidden" is absent with false
    // and present with true. An empty path lists the same top folder as "/".
    auto top = disk.list("/", false, 0);
    ASSERT_TRUE(top) << top.error();
    EXPECT_EQ((*top)["path"], "/");
    EXPECT_EQ(names(*top), (std::vector<std::string>{"docs", "empty"}));  // the link is not listed
    EXPECT_EQ(names(*disk.list("", true, 0)), (std::vector<std::string>{".hidden", "docs", "empty"}));

    auto tree = disk.listRecursive("/docs", false, 7);
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ((*tree)["id"], 7);
    // Names in a recursive listing are relative to the folder asked for, while emptyDirs below
    // gives paths from the disk's root.
    EXPECT_EQ(names(*tree), (std::vector<std::string>{"a.txt", "deep/b.txt"}));
    EXPECT_EQ(*disk.emptyDirs("/empty", false), (std::vector<std::string>{"/empty/inner"}));
}

TEST_F(PeerDiskTest, NoPathLeavesTheFolder) {
    // "/./docs" would stay inside the folder and is refused all the same: dot components are
    // rejected, not resolved.
    for (const std::string path : {"/../outside", "/docs/../../outside", "..", "/./docs", "/link", "/link/secret"}) {
        EXPECT_FALSE(disk.list(path, true, 0)) << path;
        EXPECT_FALSE(disk.removeFile(path + "/secret")) << path;
        EXPECT_FALSE(disk.createDir(path + "/new")) << path;
    }
    EXPECT_EQ(disk.list("/../x", true, 0).error(), "Invalid path: /../x");
    EXPECT_FALSE(disk.rename("/docs/a.txt", "../a.txt"));
    // An empty folder behind the link gives removeEmptyDirs something it could delete if it
    // followed the link.
    fs::create_directory(outside / "void");
    EXPECT_FALSE(disk.removeEmptyDirs("/link"));
    EXPECT_TRUE(fs::exists(outside / "void"));
    // Removing the link removes the link, never what it names.
    ASSERT_TRUE(disk.removeFile("/link"));
    EXPECT_TRUE(fs::exists(outside / "secret"));
    // symlink_status looks at the link itself; a plain exists would follow it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
}

TEST_F(PeerDiskTest, CreatesRenamesAndRemovesForReal) {
    ASSERT_TRUE(disk.createDir("/new/sub"));
    EXPECT_TRUE(fs::is_directory(folder / "new" / "sub"));
    ASSERT_TRUE(disk.rename("/docs/a.txt", "c.txt"));
    EXPECT_TRUE(fs::exists(folder / "docs" / "c.txt"));
    // The target name belongs to an existing folder, and rename refuses it instead of replacing or
    // moving into it.
    EXPECT_EQ(disk.rename("/docs/c.txt", "deep").error(), "Failed to rename: deep already exists");
    ASSERT_TRUE(disk.removeFile("/docs/c.txt"));
    EXPECT_FALSE(fs::exists(folder / "docs" / "c.txt"));

    // Folders that still hold files stay.
    ASSERT_TRUE(disk.removeEmptyDirs("/docs"));
    EXPECT_TRUE(fs::exists(folder / "docs" / "deep" / "b.txt"));
    // The inner folder goes first, which leaves "empty" itself empty, so it goes too.
    ASSERT_TRUE(disk.removeEmptyDirs("/empty"));
    EXPECT_FALSE(fs::exists(folder / "empty"));
}

}  // namespace
