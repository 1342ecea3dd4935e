#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "objc_runtime/objc_runtime.h"
#include "platform/macos/macos.h"

namespace kestrova::platform::macos {
namespace {

namespace objc = macos_standin::objc_runtime;

TEST(UserName, IsTheLoginNameOfTheEffectiveUser) {
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(user_name(), entry->pw_name);
}

TEST(BundleIdentifier, ComesFromTheObjectRunTime) {
    objc::testing::set_main_bundle_identifier("com.example.desk");
    EXPECT_EQ(main_bundle_identifier(), "com.example.desk");
    objc::testing::set_main_bundle_identifier(std::nullopt);
    EXPECT_EQ(main_bundle_identifier(), std::nullopt);
    objc::testing::reset();
    // A test binary sits in no application bundle: no Info.plist, no identifier.
    EXPECT_EQ(main_bundle_identifier(), std::nullopt);
}

TEST(TerminateApp, SendsTerminateToTheSharedApplication) {
    objc::testing::reset();
    terminate_app();
    EXPECT_EQ(objc::testing::terminate_count(), 1);
}

}  // namespace
}  // namespace kestrova::platform::macos
