#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "models/file_model_path_util.h"
#include "utils/android_documents.h"
#include "utils/download_paths.h"

namespace app {
namespace {

using Parts = std::vector<std::string>;

struct JoinCase {
    const char* path;
    const char* name;
    bool win;
    const char* expected;
};

TEST(PathUtil, JoinTable) {
    const JoinCase cases[] = {
        {"/home/peer", "a.txt", false, "/home/peer/a.txt"},
        {"/", "etc", false, "/etc"},
        {"/home", "/abs", false, "/abs"},
        {"", "x", false, "x"},
        {"C:\\Users", "b", true, "C:\\Users\\b"},
        {"C:\\", "b", true, "C:\\b"},
        {"C:/Users/", "b", true, "C:/Users/b"},
        {"C:\\Users", "D:\\x", true, "D:\\x"},
        {"C:\\Users", "\\x", true, "C:\\x"},
        {"\\\\srv\\share", "f", true, "\\\\srv\\share\\f"},
        {"/home", "a\\b", false, "/home/a\\b"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathUtil::join(c.path, c.name, c.win), c.expected) << c.path << " + " << c.name;
}

TEST(PathUtil, SplitAndDirnameTable) {
    EXPECT_EQ(PathUtil::split("/a//b/", false), (Parts{"/", "a", "b"}));
    EXPECT_EQ(PathUtil::split("a/b", false), (Parts{"a", "b"}));
    EXPECT_EQ(PathUtil::split("C:\\a/b", true), (Parts{"C:\\", "a", "b"}));
    EXPECT_EQ(PathUtil::split("\\\\srv\\share\\x", true), (Parts{"\\\\srv\\share", "x"}));
    EXPECT_EQ(PathUtil::split("a\\b", false), (Parts{"a\\b"}));

    struct Case {
        const char* path;
        bool win;
        const char* parent;
    };
    const Case cases[] = {
        {"/", false, "/"},           {"/a", false, "/"},         {"/a/b/", false, "/a"},
        {"a", false, "."},           {"C:\\", true, "C:\\"},     {"C:\\a", true, "C:\\"},
        {"C:\\a\\b", true, "C:\\a"}, {"\\\\srv\\share\\x", true, "\\\\srv\\share"},
        {"x", true, "."},
    };
    for (const auto& c : cases) EXPECT_EQ(PathUtil::dirname(c.path, c.win), c.parent) << c.path;
}

TEST(Names, ValidNameTablesOfBothStyles) {
    struct Case {
        const char* name;
        bool pathPosix, pathWin, downloadPosix, downloadWin;
    };
    const Case cases[] = {
        {"a.txt", true, true, true, true},
        {"a:b", true, false, true, false},
        {"dot.", true, true, true, false},
        {"blank ", true, true, true, false},
        {"", false, false, false, false},
        {"..", true, true, false, false},
        {".", true, true, false, false},
        {"a/b", false, false, false, false},
        {"a\\b", true, false, true, false},
        {"q?*", true, false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathUtil::validName(c.name, false), c.pathPosix) << c.name;
        EXPECT_EQ(PathUtil::validName(c.name, true), c.pathWin) << c.name;
        EXPECT_EQ(DownloadPaths::validName(c.name, false), c.downloadPosix) << c.name;
        EXPECT_EQ(DownloadPaths::validName(c.name, true), c.downloadWin) << c.name;
    }
    std::string nul("a\0b", 3);
    EXPECT_FALSE(PathUtil::validName(nul, false));
    EXPECT_FALSE(DownloadPaths::validName(nul, true));
}

TEST(PathUtil, OtherSidePathAcrossStyles) {
    EXPECT_EQ(PathUtil::getOtherSidePath("/src", "/src/a/b", false, "D:\\dst", true), "D:\\dst\\a\\b");
    EXPECT_EQ(PathUtil::getOtherSidePath("C:\\Src", "c:\\src\\x", true, "/home/me", false), "/home/me/x");
    EXPECT_EQ(PathUtil::getOtherSidePath("/src", "/src", false, "/t", false), "/t");
    EXPECT_TRUE(PathUtil::isWithin("/src", "/src/./a", false));
    EXPECT_FALSE(PathUtil::isWithin("/src", "/srcx", false));
    EXPECT_FALSE(PathUtil::isWithin("/src", "/src", false));
}

TEST(DownloadPaths, MapDirectoryTable) {
    struct Case {
        const char* root;
        const char* dir;
        bool srcWin;
        const char* target;
        bool tgtWin;
        const char* expected;  // nullptr: refused
    };
    const Case cases[] = {
        {"/src", "/src", false, "D:\\dst", true, "D:\\dst"},
        {"/src", "/src/a/b", false, "D:\\dst", true, "D:\\dst\\a\\b"},
        {"/src", "/other", false, "D:\\dst", true, nullptr},
        {"/src", "/src/../x", false, "D:\\dst", true, nullptr},
        {"/src", "/srcx/a", false, "/dst", false, nullptr},
        {"/src", "/src/a:b", false, "D:\\dst", true, nullptr},  // fine on the source, not on the target
        {"/src", "/src/a:b", false, "/dst", false, "/dst/a:b"},
        {"C:\\Src", "c:\\src\\Sub", true, "/dst", false, "/dst/Sub"},
        {"C:\\Src", "C:\\Src\\..\\Win", true, "/dst", false, nullptr},
    };
    for (const auto& c : cases) {
        auto got = DownloadPaths::mapDirectory(c.root, c.dir, c.target, c.tgtWin, c.srcWin);
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << c.dir << ": " << got.error();
            EXPECT_EQ(*got, c.expected);
        } else {
            ASSERT_FALSE(got.has_value()) << c.dir << " gave " << *got;
            EXPECT_EQ(got.error(), std::string("Invalid download directory: ") + c.dir);
        }
    }
    EXPECT_FALSE(DownloadPaths::mapDirectory("/src", std::string("/src/a\0b", 9), "/d", false, false).has_value());
}

TEST(DownloadPaths, EnsureNoLinksFindsAPlantedLink) {
    namespace fs = std::filesystem;
    fs::path root = fs::path(::testing::TempDir()) / ("no_links_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "real" / "deep");
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", root / "real" / "link");
    const std::string r = root.string();

    EXPECT_TRUE(DownloadPaths::ensureNoLinks(r, r + "/real/deep").has_value());
    EXPECT_TRUE(DownloadPaths::ensureNoLinks(r, r + "/real/not/yet").has_value());
    auto linked = DownloadPaths::ensureNoLinks(r, r + "/real/link/sub");
    ASSERT_FALSE(linked.has_value());
    EXPECT_EQ(linked.error(), "Download directory contains a link: " + r + "/real/link");
    auto same = DownloadPaths::ensureNoLinks(r, r);
    ASSERT_FALSE(same.has_value());
    EXPECT_EQ(same.error(), "Invalid download directory: " + r);
    EXPECT_FALSE(DownloadPaths::ensureNoLinks(r, r + "/../escape").has_value());
    fs::remove_all(root);
}

TEST(AndroidDocuments, PrefixAndTreeRoot) {
    EXPECT_TRUE(AndroidDocuments::isPath("/@kestrova/tree/a"));
    EXPECT_FALSE(AndroidDocuments::isPath("/@kestrovax/"));
    EXPECT_TRUE(AndroidDocuments::isRoot("/@kestrova/tree/primary/Docs"));
    EXPECT_FALSE(AndroidDocuments::isRoot("/@kestrova/tree/primary/Docs/x"));
    EXPECT_FALSE(AndroidDocuments::isRoot("/@kestrova/tree/primary"));
    EXPECT_FALSE(AndroidDocuments::isRoot("/@kestrova/tree//Docs"));
}

}  // namespace
}  // namespace app
