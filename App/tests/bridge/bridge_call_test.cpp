// The one-line forwarding of the interface adapters (bridgeCall): no bridge
// object, a value, a call without a result and a core error, sync and async,
// through the real bridge to the stand-in core.

#include <gtest/gtest.h>

#include "common/bridge_frame_core.h"
#include "core_fixture.h"
#include "generated_bridge/kestrova_impl.h"
#include "test_support.h"

namespace {

using app::bridgeCall;
using app::kCoreNotBound;
using app::bridge::KestrovaImpl;
using bridge_test::await;

class BridgeCall : public bridge_test::CoreThroughBridge {};

TEST_F(BridgeCall, WithoutABridgeObjectEveryKindAnswersNotBound) {
    KestrovaImpl* none = nullptr;
    auto sync = bridgeCall<&KestrovaImpl::mainGetOptionSync>(none, "key");
    ASSERT_FALSE(sync);
    EXPECT_EQ(sync.error(), kCoreNotBound);

    auto value = await(bridgeCall<&KestrovaImpl::mainGetOption>(none, std::string("key")));
    ASSERT_TRUE(value);
    ASSERT_FALSE(*value);
    EXPECT_EQ(value->error(), kCoreNotBound);

    auto done = await(bridgeCall<&KestrovaImpl::mainSetOption>(none, std::string("key"), std::string("v")));
    ASSERT_TRUE(done);
    ASSERT_FALSE(*done);
    EXPECT_EQ(done->error(), kCoreNotBound);

    app::FrameCore* noCore = nullptr;
    auto viaFrame = bridgeCall<&KestrovaImpl::isCustomClient>(noCore);
    ASSERT_FALSE(viaFrame);
    EXPECT_EQ(viaFrame.error(), kCoreNotBound);
}

TEST_F(BridgeCall, AValueAndACallWithoutResultReachTheCore) {
    // Temporaries: the async call keeps its own copies until the core answers.
    auto set = await(bridgeCall<&KestrovaImpl::mainSetOption>(impl_.get(), std::string("whitelist"),
                                                               std::string("10.0.0.1")));
    ASSERT_TRUE(set);
    ASSERT_TRUE(*set) << set->error();
    EXPECT_TRUE(**set) << "a call without a result answers true";

    auto read = await(bridgeCall<&KestrovaImpl::mainGetOption>(impl_.get(), std::string("whitelist")));
    ASSERT_TRUE(read);
    ASSERT_TRUE(*read) << read->error();
    EXPECT_EQ(**read, "10.0.0.1");

    auto sync = bridgeCall<&KestrovaImpl::mainGetOptionSync>(impl_.get(), std::string("whitelist"));
    ASSERT_TRUE(sync) << sync.error();
    EXPECT_EQ(*sync, "10.0.0.1");
}

TEST_F(BridgeCall, ACoreErrorBecomesItsText) {
    auto sync = bridgeCall<&KestrovaImpl::sessionGetToggleOptionSync>(impl_.get(), QUuid::createUuid(), "view-only");
    ASSERT_FALSE(sync);
    EXPECT_NE(sync.error().find("no session"), std::string::npos) << sync.error();

    auto async = await(bridgeCall<&KestrovaImpl::sessionRefresh>(impl_.get(), QUuid::createUuid(), 0));
    ASSERT_TRUE(async);
    ASSERT_FALSE(*async);
    EXPECT_NE(async->error().find("UNKNOWN_SESSION"), std::string::npos) << async->error();
}

}  // namespace
