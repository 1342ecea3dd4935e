#include "testkit/sandbox.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

#include "paths/paths.h"

namespace testkit {
namespace {

std::filesystem::path make_unique_dir(std::string_view tag) {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / (std::string(tag) + "-" + std::to_string(rd()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            return candidate;
        }
    }
    throw std::runtime_error("could not create a temporary directory");
}

}  // namespace

TempDir::TempDir(std::string_view tag) : path_(make_unique_dir(tag)) {}

TempDir::~TempDir() {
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
