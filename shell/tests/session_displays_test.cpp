// The peer information the stand-in core tells the UI about a session's displays.

#include <gtest/gtest.h>

#include "native_core/session_handlers.h"

namespace native_core {
namespace {

// The session shows one display (its index is the current display) or
// several at once (-1, the UI's "all displays"), as a window that takes the
// session over and asks for its initial events again must learn.
TEST(PeerInformation, NamesTheShownDisplayOrAllOfThem) {
    struct Case {
        std::vector<int32_t> shown;
        const char* current;
    };
    for (const Case& c : {Case{{0}, "0"}, Case{{1}, "1"}, Case{{0, 1}, "-1"}, Case{{}, "0"}}) {
        SessionState s;
        s.peer = "123456789";
        s.displays.resize(2);
        s.shown = c.shown;
        const json info = json::parse(peer_info_json(s, NativeCore::Store::PeerFacts{}, nullptr));
        EXPECT_EQ(info["current_display"], c.current) << c.shown.size();
        EXPECT_EQ(json::parse(info["displays"].get<std::string>()).size(), 2u);
    }
}

}  // namespace
}  // namespace native_core
