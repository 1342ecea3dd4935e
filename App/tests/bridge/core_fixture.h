#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "generated_bridge/kestrova_impl.h"
#include "native_core/native_core.h"
#include "test_support.h"
#include "testkit/sandbox.h"

namespace bridge_test {

// The stand-in core, fresh for each test, reached through the real bridge as
// App reaches it. Each test has its own HOME: the option stores write
// configuration files there.
class CoreThroughBridge : public testkit::SandboxTest {
protected:
    void SetUp() override {
        qt_app();
        core().reset();
        host_ = std::make_unique<app::bridge::BridgeHost>();
        auto made = app::bridge::KestrovaImpl::create(*host_);
        ASSERT_TRUE(made) << made.error();
        impl_ = std::move(*made);
    }
    void TearDown() override {
        impl_.reset();
        host_.reset();
        core().reset();
    }
    static native_core::NativeCore& core() { return native_core::NativeCore::instance(); }

    std::unique_ptr<app::bridge::BridgeHost> host_;
    std::unique_ptr<app::bridge::KestrovaImpl> impl_;
};

}  // namespace bridge_test
