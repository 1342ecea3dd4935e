/*
 * Tests port forwarding from the text rules of its fields up to the page that uses them. The first
 * tests call the parsing functions directly. The page tests type into a real PortForwardPage,
 * spawn its actions and call settle() before they look at the fake core's calls, the toasts and
 * the fields.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "desktop/pages/port_forward_page.h"
#include "terminal_fakes.h"

namespace app::testing {
namespace {

TEST(PortFieldTest, OnlyWholePortNumbersStay) {
    struct Case {
        const char* text;
        bool kept;
    };
    // A leading zero is refused, but 0 itself stays. 59999 and 65529 are in range although some of
    // their digits are larger than those of 65535 in the same place, so a digit-by-digit
    // comparison would get them wrong.
    for (const Case& c : std::vector<Case>{{"0", true}, {"8", true}, {"80", true}, {"65535", true}, {"65536", false},
                                           {"655350", false}, {"00", false}, {"08", false}, {"-1", false}, {"8a", false},
                                           {" 80", false}, {"", false}, {"59999", true}, {"65529", true}}) {
        EXPECT_EQ(isPortText(c.text), c.kept) << c.text;
        EXPECT_EQ(filterPortText(c.text), c.kept ? QString(c.text) : QString()) << c.text;
    }
}

// Only a truly empty host becomes localhost. A host of blanks gives no request, and blanks around
// a name are trimmed.
TEST(PortFieldTest, AddTakesLocalhostForAnEmptyHostAndNothingForBlanks) {
    EXPECT_EQ(portForwardAddRequest("8080", "", "80"), (PortForwardEntry{8080, "localhost", 80}));
    EXPECT_EQ(portForwardAddRequest("8080", "  db.local ", "5432"), (PortForwardEntry{8080, "db.local", 5432}));
    EXPECT_EQ(portForwardAddRequest("8080", "  ", "80"), std::nullopt);
    EXPECT_EQ(portForwardAddRequest("", "", "80"), std::nullopt);
    EXPECT_EQ(portForwardAddRequest("8080", "", ""), std::nullopt);
}

TEST(PortFieldTest, TheStoredListIsReadOrRefused) {
    // An entry of the wrong shape is skipped and its neighbours are kept in order. A wrong outer
    // shape or broken JSON, as below, refuses the whole list.
    auto list = parsePortForwards(R"({"port_forwards":[[8080,"localhost",80],["bad"],[22,"h",2222]]})");
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<PortForwardEntry>{{8080, "localhost", 80}, {22, "h", 2222}}));
    EXPECT_FALSE(parsePortForwards("[]"));
    EXPECT_FALSE(parsePortForwards(R"({"port_forwards":{}})"));
    EXPECT_FALSE(parsePortForwards("{oops"));
}

struct PortForwardPageTest : ::testing::Test, TerminalHarness {
    // The page's callback returns this at the time of the call, so a test can change what the page
    // reads next.
    std::string config = R"({"port_forwards":[]})";
    std::vector<std::string> toasts;
    int endHoldsTaken = 0, endHolds = 0;  // holds of the engine's end: taken, not yet released
    std::unique_ptr<PortForwardPage> page(bool rdp) {
        PortForwardPageDeps deps{services, terminalCore, [this](const std::string&) { return config; },
                                 [this](const std::string& t) { toasts.push_back(t); }, {}, {}, {},
                                 [this] {
                                     ++endHoldsTaken;
                                     ++endHolds;
                                     // A shared_ptr made from nullptr with a deleter still runs
                                     // that deleter when its last copy goes, so endHolds counts
                                     // the holds still alive.
                                     return std::shared_ptr<void>(nullptr, [this](void*) { --endHolds; });
                                 }};
        auto p = std::make_unique<PortForwardPage>(std::move(deps), nlohmann::ordered_json{{"id", "123456789"}}, rdp);
        settle();
        return p;
    }
    // Keys arrive one at a time, so the field's filter sees each partial text. The text is added
    // to what the field already holds.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
};

TEST_F(PortForwardPageTest, AddingClearsTheFieldsAndShowsTheListeningPrompt) {
    auto p = page(false);
    EXPECT_TRUE(registry.find<FFI>("pf_123456789"));
    EXPECT_FALSE(p->promptShown());
    // 65535 is still a port after five digits; the sixth makes 655351, which is out of range.
    type(p->localPortField(), "655351");  // the sixth digit empties the field
    EXPECT_EQ(p->localPortField()->text(), "");
    type(p->localPortField(), "8080");
    type(p->remotePortField(), "80");
    // Set before add() runs, so that a read of the list after the call finds the new entry.
    config = R"({"port_forwards":[[8080,"localhost",80]]})";
    ui_engine::spawn(p->add());
    settle();
    // The host field was left empty, which is why the call names localhost.
    EXPECT_EQ(terminalCore.calls.back(), "add_pf 8080 localhost:80");
    EXPECT_EQ(p->localPortField()->text(), "");
    EXPECT_EQ(p->forwards().size(), 1u);
    EXPECT_TRUE(p->promptShown());
    ui_engine::spawn(p->remove(8080));
    settle();
    EXPECT_EQ(terminalCore.calls.back(), "remove_pf 8080");
    // The registry entry must be gone as soon as the page is destroyed, before settle() lets the
    // close finish.
    p.reset();
    EXPECT_FALSE(registry.find<FFI>("pf_123456789"));
    // The session's close holds the engine's end until it is done.
    settle();
    EXPECT_EQ(endHoldsTaken, 1);
    EXPECT_EQ(endHolds, 0);
}

TEST_F(PortForwardPageTest, AFailedOrSilentCallKeepsTheFieldsAndSaysSo) {
    auto p = page(false);
    terminalCore.errors["add_pf"] = "The local port 8080 cannot be used: Address already in use";
    type(p->localPortField(), "8080");
    type(p->remotePortField(), "80");
    ui_engine::spawn(p->add());
    settle();
    EXPECT_EQ(toasts, (std::vector<std::string>{"The local port 8080 cannot be used: Address already in use"}));
    EXPECT_EQ(p->localPortField()->text(), "8080");
    // With the error gone, the second add meets only the hang. The fake scheduler's ten seconds
    // then bring the timeout without a real wait.
    terminalCore.errors.clear();
    terminalCore.hang.insert("add_pf");
    ui_engine::spawn(p->add());
    scheduler.advance(std::chrono::seconds(10));
    settle();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_NE(toasts[1].find("timed out after 10 seconds"), std::string::npos);
    EXPECT_EQ(p->localPortField()->text(), "8080");
    scheduler.advance(std::chrono::minutes(1));
}

TEST_F(PortForwardPageTest, AnRdpPageAsksForNewConnectionsAndAlwaysShowsThePrompt) {
    auto p = page(true);
    EXPECT_TRUE(p->promptShown());
    // An RDP page has no local port field, so type() must not be used with it. Its prompt shows
    // even though the configured list is empty.
    EXPECT_EQ(p->localPortField(), nullptr);
    ui_engine::spawn(p->newRdp());
    settle();
    EXPECT_EQ(terminalCore.calls.back(), "new_rdp");
}

}  // namespace
}  // namespace app::testing
