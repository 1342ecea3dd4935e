#pragma once

// The sandbox of both update roads: the daemon runs as root, and the
// releases the feed serves are signed with the build tree's own key.

#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>

#include "fixtures/update_feed.h"
#include "testkit/sandbox.h"

namespace e2e {

class UpdateSandbox : public testkit::SandboxTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the daemon runs as root";
        signer_ = kestrova::testkit::UpdateSigner::build_tree_key();
        if (!signer_) GTEST_SKIP() << "this build carries a release signer's key";
    }

    std::optional<kestrova::testkit::UpdateSigner> signer_;
};

}  // namespace e2e
