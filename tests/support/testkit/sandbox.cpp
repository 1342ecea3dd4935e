#include "testkit/sandbox.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "paths/paths.h"

namespace testkit {
namespace {

// A folder no one else has, made by mkdtemp under the system temporary
// folder. It is opened to reading as before: tests run jobs as other users
// from inside it.
std::filesystem::path make_unique_dir(std::string_view tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("could not create a temporary directory");
    std::filesystem::permissions(pattern, std::filesystem::perms(0755));
    return pattern;
}

}  // namespace

TempDir::TempDir(std::string_view tag) : path_(make_unique_dir(tag)) {}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const std::filesystem::path& path, const std::string& text, std::filesystem::perms mode) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::permissions(path, mode);
}

TempDir::~TempDir() {
    // Only the folder made above: an empty path would not be one.
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
        previous_ = old;
    }
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

SandboxTest::SandboxTest()
    : dir_("kestrova-sandbox"),
      home_(dir_.path() / "home"),
      root_(dir_.path() / "root"),
      home_env_("HOME", (std::filesystem::create_directories(home_), home_.string())),
      root_env_(std::string(zun_common::paths::kRootPrefixVariable),
                (std::filesystem::create_directories(root_), root_.string())) {}

}  // namespace testkit
