#pragma once

// A sandbox whose system store trusts the update feed's CA and whose
// connections to the build's release hosts reach the feed.

#include <memory>
#include <optional>

#include "fixtures/update_feed.h"
#include "testkit/sandbox.h"

namespace updater_test {

class UpdateSandbox : public testkit::SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    kestrova::testkit::UpdateFeed& feed() { return *feed_; }
    const kestrova::testkit::UpdateSigner& signer() { return *signer_; }

private:
    std::unique_ptr<kestrova::testkit::UpdateFeed> feed_;
    std::optional<kestrova::testkit::UpdateSigner> signer_;
};

}  // namespace updater_test
