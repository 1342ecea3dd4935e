#include <gtest/gtest.h>

#include "desktop/pages/connection_tab_page.h"
#include "models/session_state.h"

namespace app {
namespace {

using connection_tab::TabMenuEntry;

TEST(ConnectionTab, LongFingerprintsBreakAfterTheThirtyNinthCharacter) {
    const std::string groups = "1a2b 3c4d 5e6f 7a8b 9c0d 1e2f 3a4b 5c6d 7e8f 9a0b";  // blank at the 40th
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {std::string(40, 'x'), std::string(40, 'x')},
        {groups, groups.substr(0, 39) + "\n" + groups.substr(40)},
        // Any other character at the 40th place is kept.
        {std::string(39, 'x') + "Y" + "zz", std::string(39, 'x') + "Y\nzz"},
        {std::string(41, 'x'), std::string(40, 'x') + "\nx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(connection_tab::fingerprintLines(c.in), c.out);
    }
}

TEST(ConnectionTab, TooltipNamesTheConnectionAndTheFingerprint) {
    ConnectionType type;
    EXPECT_FALSE(connection_tab::tooltip(type, "ab", nullptr));
    type.setSecure(true);
    type.setDirect(false);
    EXPECT_FALSE(connection_tab::tooltip(type, "ab", nullptr)) << "stream type still unknown";
    type.setStreamType("Relay");
    auto tr = [](const std::string& k) { return "<" + k + ">"; };
    EXPECT_EQ(connection_tab::tooltip(type, "", tr), "<Relayed and encrypted connection> (TCP)\n<Fingerprint>:\nN/A");
    EXPECT_EQ(connection_tab::securityIconName(type), "secure_relay");
    type.setSecure(false);
    type.setDirect(true);
    type.setStreamType("");
    EXPECT_EQ(connection_tab::tooltip(type, "ab cd", nullptr), "Direct and unencrypted connection\nFingerprint:\nab cd");
    EXPECT_EQ(connection_tab::securityIconName(type), "insecure");
}

TEST(ConnectionTab, MenuEntriesFollowPermissionPlatformAndViewOnly) {
    using E = TabMenuEntry;
    const std::vector<E> tail = {E::divider, E::copyFingerprint, E::close};
    auto with = [&tail](std::vector<E> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char* name;
        connection_tab::TabMenuFacts facts;
        std::vector<E> entries;
    };
    using F = connection_tab::TabMenuFacts;
    const std::vector<Case> cases = {
        {"windows peer, one tab", F{false, 1, {}, "Windows", false, false},
         with({E::toggleToolbar, E::restart, E::insertLock})},
        {"windows peer with SAS", F{false, 1, {}, "Windows", false, true},
         with({E::toggleToolbar, E::restart, E::insertLock, E::insertCtrlAltDel})},
        {"linux peer, two tabs", F{false, 2, {}, "Linux", false, false},
         with({E::toggleToolbar, E::moveToNewWindow, E::restart, E::insertLock, E::insertCtrlAltDel})},
        {"restart refused", F{false, 1, {{"restart", false}}, "Mac OS", false, false},
         with({E::toggleToolbar, E::insertLock})},
        {"keyboard refused", F{false, 1, {{"keyboard", false}, {"restart", true}}, "Linux", false, false},
         with({E::toggleToolbar, E::restart})},
        {"view only", F{false, 1, {}, "Linux", true, true}, with({E::toggleToolbar, E::restart})},
        {"android peer", F{false, 1, {}, "Android", false, false}, with({E::toggleToolbar, E::insertLock})},
        {"camera, two tabs", F{true, 2, {}, "Linux", false, true}, with({E::toggleToolbar, E::moveToNewWindow})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connection_tab::tabMenuEntries(c.facts), c.entries);
    }
    EXPECT_EQ(connection_tab::moveTabArgument(3, "123", "sid", false), "3,123,sid,RemoteDesktop");
    EXPECT_EQ(connection_tab::moveTabArgument(3, "123", "sid", true), "3,123,sid,ViewCamera");
}

}  // namespace
}  // namespace app
