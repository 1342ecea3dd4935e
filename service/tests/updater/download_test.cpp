#include "updater/download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "common/update_url.h"
#include "log/log.h"
#include "system_tools/tool_runner.h"
#include "update_sandbox.h"
#include "updater/build_settings.h"
#include "updater/sessions.h"

namespace {

namespace fs = std::filesystem;
namespace updater = kestrova::updater;
namespace download = kestrova::updater::download;
using kestrova::common::VerifiedArtifact;
using kestrova::testkit::HttpFixture;
using kestrova::testkit::UpdateFeed;

TEST(DownloadAllowlist, OnlyFilesOfAReleaseOfTheRepository) {
    const std::string base = kestrova::common::release_download_base();
    const std::string host(updater::build::release_host());
    const std::string repo = std::string(updater::build::release_owner()) + "/" +
                             std::string(updater::build::release_project());
    struct Case {
        std::string url;
        bool ok;
    };
    for (const auto& c : std::vector<Case>{
             {base + "v1.5.2/Kestrova.dmg", true},
             {base + "v1.5.2/a name.dmg", true},
             {base + "v1.5.2/Kestrova.dmg/more", false},
             {base + "v1.5.2/Kestrova.dmg/", false},
             {base + "/Kestrova.dmg", false},
             {base + "v1.5.2/Kestrova.dmg?x=1", false},
             {base + "v1.5.2/Kestrova.dmg#top", false},
             {"https://" + host + ":443/" + repo + "/releases/download/v1.5.2/K.dmg", false},
             {"https://me@" + host + "/" + repo + "/releases/download/v1.5.2/K.dmg", false},
             {"HTTPS://" + host + "/" + repo + "/releases/download/v1.5.2/K.dmg", false},
             {"http://" + host + "/" + repo + "/releases/download/v1.5.2/K.dmg", false},
             {base + "v1.5.2/..", false},
             // Segments are counted after dot segments are resolved.
             {base + "../Kestrova.dmg", false},
             {base + "%2e%2e/Kestrova.dmg", false},
             {base + ".%2E/Kestrova.dmg", false},
             {base + "v1.5.2/x/../Kestrova.dmg", true},
             {base + "v1.5.2/x/%2E%2e/Kestrova.dmg", true},
             {base + "v1.5.2/./Kestrova.dmg", true},
             {base + "v1.5.2/a:b.dmg", false},
             {"https://" + host + "/" + repo + "/releases/tag/v1.5.2/K.dmg", false},
             {"https://" + host + ".evil.example/" + repo + "/releases/download/v1.5.2/K.dmg", false},
         }) {
        EXPECT_EQ(updater::check_download_url(c.url), c.ok) << c.url;
    }
}

class VerifiedDownload : public updater_test::UpdateSandbox {
protected:
    void SetUp() override {
        UpdateSandbox::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(root() / "tmp");
        fs::create_directories(root() / "usr/bin");
        fs::create_symlink("/usr/bin/mktemp", root() / "usr/bin/mktemp");
        updater::testing::set_no_active_sessions([this] { return sessions_idle_; });
    }
    void TearDown() override {
        updater::testing::set_no_active_sessions({});
        download::testing::set_random_source({});
        download::testing::set_write_failure(std::nullopt);
        download::testing::set_sync_failure(std::nullopt);
        download::testing::set_stream_digest_failure(false);
        macos_standin::system_tools::testing::reset_tool_paths();
        UpdateSandbox::TearDown();
    }
    VerifiedArtifact artifact(const std::string& body, std::string file = "Kestrova.dmg") {
        feed().server().script(UpdateFeed::download_path("v1.5.2", file), {{200, body, "application/octet-stream"}});
        return {"1.5.2", UpdateFeed::release_prefix("v1.5.2") + file, file, UpdateFeed::sha256_hex(body), body.size()};
    }
    // Whatever the download left in the sandbox's /tmp.
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(root() / "tmp")) names.push_back(e.path().string());
        return names;
    }
    int artifact_requests() {
        int n = 0;
        for (const auto& r : feed().server().requests()) n += r.method == "GET" && r.target.ends_with(".dmg");
        return n;
    }
    bool sessions_idle_ = true;
};

TEST_F(VerifiedDownload, TheImageLandsInAPrivateDirectory) {
    const std::string body(200000, 'i');
    auto a = artifact(body);
    a.sha256 = UpdateFeed::sha256_hex(body);
    for (char& c : a.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    a.sha256 += "\n";
    auto done = updater::download_verified_update(a);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(fs::path(done->directory).filename().string().starts_with(".kestrovadownload-"));
    EXPECT_EQ(fs::path(done->directory).parent_path(), root() / "tmp");
    EXPECT_EQ(done->path, done->directory + "/Kestrova.dmg");
    EXPECT_EQ(testkit::read_text(done->path), body);
    struct stat st {};
    ASSERT_EQ(::stat(done->directory.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(done->directory), fs::directory_iterator{}), 1);
}

TEST_F(VerifiedDownload, EveryFailureLeavesNothingBehind) {
    const std::string body = "the image";
    HttpFixture::Response close_at_once;
    close_at_once.close = true;
    struct Case {
        const char* name;
        std::function<VerifiedArtifact()> prepare;
        std::string message;  // the error begins with it
    };
    const std::vector<Case> cases{
        {"not on the allowlist",
         [&] {
             auto a = artifact(body);
             a.url += "?x";
             return a;
         },
         "[root-update] URL failed allowlist check: "},
        {"not found",
         [&] {
             auto a = artifact(body);
             feed().server().script(UpdateFeed::download_path("v1.5.2", "Kestrova.dmg"), {{404, "gone"}});
             return a;
         },
         "Failed to download the new version file: 404 Not Found"},
        {"one byte longer",
         [&] {
             auto a = artifact(body + "x");
             a.size = body.size();
             return a;
         },
         "Update artifact size mismatch for "},
        {"shorter", [&] {
             auto a = artifact(body);
             a.size = body.size() + 5;
             return a;
         },
         "Update artifact size mismatch for "},
        {"another digest",
         [&] {
             auto a = artifact(body);
             a.sha256 = std::string(64, '0');
             return a;
         },
         "SHA256 mismatch for "},
        {"a digest of 63 digits",
         [&] {
             auto a = artifact(body);
             a.sha256.pop_back();
             return a;
         },
         "Expected update file SHA256 is malformed for "},
        {"the connection drops",
         [&] {
             auto a = artifact(body);
             feed().server().script(UpdateFeed::download_path("v1.5.2", "Kestrova.dmg"), {close_at_once});
             return a;
         },
         "error sending request"},
        {"the disk is full",
         [&] {
             download::testing::set_write_failure(ENOSPC);
             return artifact(body);
         },
         "No space left on device"},
        {"the image does not reach the disk",
         [&] {
             download::testing::set_sync_failure(EIO);
             return artifact(body);
         },
         "Input/output error"},
        {"a session started meanwhile",
         [&] {
             sessions_idle_ = false;
             return artifact(body);
         },
         "[root-update] Active session started during download, deferring update."},
        {"mktemp fails",
         [&] {
             macos_standin::system_tools::testing::set_tool_path("mktemp", "/bin/false");
             return artifact(body);
         },
         "[root-update] Failed to create private download directory: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sessions_idle_ = true;
        download::testing::set_write_failure(std::nullopt);
        download::testing::set_sync_failure(std::nullopt);
        macos_standin::system_tools::testing::reset_tool_paths();
        const auto a = c.prepare();
        auto done = updater::download_verified_update(a);
        ASSERT_FALSE(done);
        EXPECT_TRUE(done.error().message.starts_with(c.message)) << done.error().message;
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    EXPECT_EQ(artifact_requests(), 9);
}

TEST_F(VerifiedDownload, TheMktempOutputIsTrimmedAndChecked) {
    struct Case {
        const char* output;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{{"'   '", "[root-update] mktemp returned an empty download directory"},
                                           {"'\\377'", "[root-update] mktemp output error: "}}) {
        const fs::path tool = root() / "fake-mktemp";
        std::ofstream(tool) << "#!/bin/sh\nprintf " << c.output << "\n";
        fs::permissions(tool, fs::perms::owner_all);
        macos_standin::system_tools::testing::set_tool_path("mktemp", tool);
        auto dir = updater::create_private_download_dir();
        ASSERT_FALSE(dir);
        EXPECT_TRUE(dir.error().message.starts_with(c.message)) << dir.error().message;
    }
}

TEST_F(VerifiedDownload, TheCacheIsUsedOnlyWhenItIsTheSignedFile) {
    const fs::path dir = root() / "tmp/cache";
    fs::create_directories(dir);
    const std::string target = (dir / "Kestrova.dmg").string();
    const std::string body = "the signed image";
    const auto a = artifact(body);
    zun_common::log::Capture capture;

    // The right file already there: no request at all.
    std::ofstream(target) << body;
    ASSERT_TRUE(download::download_update_file(a.url, target, a.size, a.sha256));
    EXPECT_EQ(artifact_requests(), 0);

    struct Case {
        const char* name;
        std::function<void()> place;
        std::string warning;
    };
    const fs::path elsewhere = root() / "precious";
    const std::vector<Case> cases{
        {"a file of another size", [&] { std::ofstream(target) << "short"; },
         "Removing cached update file with size mismatch for " + target + ": expected 16, got 5"},
        {"the right size but not the digest", [&] { std::ofstream(target) << std::string(body.size(), 'x'); },
         "Removing cached update file with invalid SHA256: SHA256 mismatch for " + target},
        {"a link", [&] {
             std::ofstream(elsewhere) << body;
             fs::create_symlink(elsewhere, target);
         },
         "Removing cached update symlink: " + target},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(target);
        c.place();
        capture.clear();
        ASSERT_TRUE(download::download_update_file(a.url, target, a.size, a.sha256));
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(testkit::read_text(target), body);
        EXPECT_TRUE(capture.contains(c.warning)) << c.warning;
    }
    EXPECT_EQ(testkit::read_text(elsewhere), body);
    EXPECT_EQ(artifact_requests(), 3);

    fs::remove(target);
    fs::create_directory(target);
    auto refused = download::download_update_file(a.url, target, a.size, a.sha256);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Refusing to use update cache path that is not a regular file: " + target);
}

// The download checks the digest it made while writing; the cached file is
// checked by reading it. Both give the same verdict for the same bytes.
TEST_F(VerifiedDownload, TheDigestMadeWhileWritingChecksAsTheFileCheckDoes) {
    const std::string body(20000, 'k');
    const fs::path path = root() / "image.dmg";
    std::ofstream(path, std::ios::binary) << body;
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(body.data()), body.size());
    const std::string right = UpdateFeed::sha256_hex(body);
    std::string upper = right;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const std::string& expected : {right, upper + "\n", std::string(64, '0'), right.substr(1)}) {
        SCOPED_TRACE(expected);
        const auto from_file = updater::verify_file_sha256(fd, path.string(), expected);
        const auto from_digest = updater::verify_sha256_digest(digest, path.string(), expected);
        ASSERT_EQ(from_digest.has_value(), from_file.has_value());
        if (!from_file) {
            EXPECT_EQ(from_digest.error().message, from_file.error().message);
        }
    }
    ::close(fd);
}

// The digest made while writing, and the file read back when that digest
// could not be made: the same verdict for the same bytes either way.
TEST_F(VerifiedDownload, WithoutTheDigestMadeWhileWritingTheFileIsReadBack) {
    const std::string body(300000, 'r');
    for (bool digest_fails : {false, true}) {
        for (bool right : {true, false}) {
            SCOPED_TRACE(std::string(digest_fails ? "read back" : "while writing") + (right ? ", right" : ", wrong"));
            download::testing::set_stream_digest_failure(digest_fails);
            auto a = artifact(body);
            if (!right) a.sha256 = UpdateFeed::sha256_hex(body + "x");
            auto done = updater::download_verified_update(a);
            if (right) {
                ASSERT_TRUE(done) << done.error().message;
                EXPECT_EQ(testkit::read_text(done->path), body);
                fs::remove_all(done->directory);
            } else {
                ASSERT_FALSE(done);
                EXPECT_TRUE(done.error().message.starts_with("SHA256 mismatch for ")) << done.error().message;
            }
            EXPECT_EQ(leftovers(), std::vector<std::string>{});
        }
    }
}

// An image of several stretches handed to the disk while it arrives, the
// last one short, lands whole; and a wrong digest still fails it.
TEST_F(VerifiedDownload, AnImageWrittenOutWhileItArrivesLandsWhole) {
    std::string body(2 * download::kWriteOutStretch + 12345, '\0');
    randombytes_buf(body.data(), body.size());
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "right digest" : "wrong digest");
        auto a = artifact(body);
        if (!right) a.sha256 = UpdateFeed::sha256_hex(body.substr(1));
        auto done = updater::download_verified_update(a);
        if (right) {
            ASSERT_TRUE(done) << done.error().message;
            EXPECT_EQ(testkit::read_text(done->path), body);
            fs::remove_all(done->directory);
        } else {
            ASSERT_FALSE(done);
            EXPECT_TRUE(done.error().message.starts_with("SHA256 mismatch for ")) << done.error().message;
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(VerifiedDownload, SixteenTakenNamesEndTheDownload) {
    const fs::path dir = root() / "tmp/names";
    fs::create_directories(dir);
    const auto a = artifact("image");
    const std::string taken = "." + a.file_name + "." + std::to_string(::getpid()) + ".42.download";
    std::ofstream(dir / taken) << "someone else's";
    int draws = 0;
    download::testing::set_random_source([&] {
        ++draws;
        return 42;
    });
    auto result = download::download_update_file(a.url, (dir / a.file_name).string(), a.size, a.sha256);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Failed to create temporary update file");
    EXPECT_EQ(draws, 16);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

}  // namespace
