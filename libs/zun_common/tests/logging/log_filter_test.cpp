#include <gtest/gtest.h>

#include "log/log_filter.h"

namespace {

using zun_common::log::Filter;
using zun_common::log::Level;

TEST(LogFilterTest, DefaultQuietensLibrariesOnly) {
    auto filter = Filter::default_filter();
    EXPECT_EQ(filter.directives().size(), 9u);
    EXPECT_TRUE(filter.allows_level(Level::warn, "openssl"));
    EXPECT_FALSE(filter.allows_level(Level::debug, "openssl"));
    EXPECT_TRUE(filter.allows_level(Level::debug, "libkestrova::ipc"));
    EXPECT_FALSE(filter.allows_level(Level::trace, "libkestrova::ipc"));
    EXPECT_FALSE(filter.allows_level(Level::warn, "gst_webrtc::nice_agent"));
    EXPECT_TRUE(filter.allows_level(Level::error, "gst_webrtc::nice_agent::inner"));
    EXPECT_FALSE(filter.allows_level(Level::info, "gst_webrtc_data"));  // a prefix, not a path component
}

TEST(LogFilterTest, ValidTexts) {
    struct Case {
        const char* text;
        Level level;
        const char* target;
        bool allowed;
    };
    for (const auto& c : std::vector<Case>{{"info", Level::info, "openssl", true},
                                           {"info", Level::debug, "anything", false},
                                           {"info,libkestrova", Level::trace, "libkestrova::ipc", true},
                                           {"info,libkestrova", Level::debug, "zun_common", false},
                                           {"libkestrova=", Level::trace, "libkestrova", true},
                                           {"libkestrova", Level::error, "zun_common", false},  // no bare level
                                           {" WARN , a=Error ,, a::b=trace", Level::warn, "a", false},
                                           {" WARN , a=Error ,, a::b=trace", Level::trace, "a::bc", true},
                                           {"off", Level::error, "x", false},
                                           {"debug,x=off", Level::error, "x::y", false}}) {
        auto filter = Filter::parse(c.text);
        ASSERT_TRUE(filter.has_value()) << c.text;
        EXPECT_EQ(filter->allows_level(c.level, c.target), c.allowed) << c.text << " / " << c.target;
    }
}

TEST(LogFilterTest, AnyBadPartRejectsTheWholeText) {
    for (const char* text : {"info,x=loud", "a/b/c", "my target=info", "a=b=c", "info/([unclosed"}) {
        EXPECT_FALSE(Filter::parse(text).has_value()) << text;
    }
}

TEST(LogFilterTest, MessagePattern) {
    auto filter = Filter::parse("debug/conn(ect|ection)");
    ASSERT_TRUE(filter.has_value());
    EXPECT_TRUE(filter->allows_message("new connection from peer"));
    EXPECT_FALSE(filter->allows_message("listening"));
    EXPECT_TRUE(Filter::default_filter().allows_message("anything"));
}

}  // namespace
