#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace testkit {

// A fresh directory under the system temporary folder, removed with everything in it.
class TempDir {
public:
    explicit TempDir(std::string_view tag = "kestrova-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The whole content of a file, "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// Writes `text` as the whole of `path`, its folders made, with `mode`.
void write_text(const std::filesystem::path& path, const std::string& text,
                std::filesystem::perms mode = std::filesystem::perms(0644));

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Sets the process's file-creation mask for one scope (0 lets every mode
// bit through, as a careless parent process would).
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// The permission bits of a file or folder (without following a link); -1 when it is missing.
inline int mode_of(const std::filesystem::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Test fixture that gives each test its own HOME and its own root prefix, so
// nothing a test does reaches the user's files or the real system paths.
class SandboxTest : public ::testing::Test {
protected:
    SandboxTest();

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& root() const { return root_; }

private:
    TempDir dir_;
    std::filesystem::path home_;
    std::filesystem::path root_;
    ScopedEnv home_env_;
    ScopedEnv root_env_;
};

}  // namespace testkit
