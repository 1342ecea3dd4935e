// Where the save dialog starts: the user's pictures folder, or the home
// folder when there is none — not the directory the program was started in.

#include <filesystem>

#include <QStandardPaths>
#include <gtest/gtest.h>

#include "testkit/sandbox.h"
#include "ui_engine/save_file_dialog.h"

namespace {

namespace fs = std::filesystem;

TEST(SaveFileDialog, StartsInThePicturesFolderOrTheHome) {
    testkit::TempDir dir;
    const fs::path home = dir.path() / "ann";
    fs::create_directories(home);
    testkit::ScopedEnv homeEnv("HOME", home.string());
    testkit::ScopedEnv config("XDG_CONFIG_HOME", (home / ".config").string());
    testkit::ScopedEnv pictures("XDG_PICTURES_DIR", std::nullopt);
    const fs::path picturesDir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
    ASSERT_FALSE(fs::exists(picturesDir)) << picturesDir;
    EXPECT_EQ(fs::path(ui_engine::saveDirectory()), home) << "no pictures folder: the home";
    fs::create_directories(picturesDir);
    EXPECT_EQ(fs::path(ui_engine::saveDirectory()), picturesDir);
}

}  // namespace
