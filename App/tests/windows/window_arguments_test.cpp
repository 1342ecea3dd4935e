/*
 * Checks the JSON handed to a new window against literal text, so key order, nulls and number
 * format all count. The argument builders return an ordered JSON value, and `dump()` gives the
 * text compared. The last test passes such values through `redactJsonForLog` and checks what
 * remains of their secrets.
 */
#include <gtest/gtest.h>

#include "common/log_redaction.h"

#include "utils/window_arguments.h"

namespace {

using app::SessionRequest;
using app::WindowType;

TEST(WindowArguments, SessionRequestsOfEveryKindAreByteExact) {
    // An unset password or forceRelay is written as null, while the other optional fields and an
    // empty login method leave their key out.
    SessionRequest rd{WindowType::RemoteDesktop, "123456789", "pw", false, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, ""};
    EXPECT_EQ(app::sessionWindowArguments(rd).dump(),
              R"({"type":1,"id":"123456789","password":"pw","forceRelay":false})");

    SessionRequest rdFull{WindowType::RemoteDesktop, "123", std::nullopt, true, "uuid-1", std::nullopt, true,
                          std::nullopt, "request-approval"};
    EXPECT_EQ(app::sessionWindowArguments(rdFull).dump(),
              R"({"type":1,"id":"123","password":null,"forceRelay":true,"switch_uuid":"uuid-1","isSharedPassword":true,"loginMethod":"request-approval"})");

    SessionRequest ft{WindowType::FileTransfer, "55", "p", false, std::nullopt, std::nullopt, false, "tok", ""};
    EXPECT_EQ(app::sessionWindowArguments(ft).dump(),
              R"({"type":2,"id":"55","password":"p","forceRelay":false,"isSharedPassword":false,"connToken":"tok"})");

    // A link without "--relay" leaves forceRelay null.
    SessionRequest vc{WindowType::ViewCamera, "77", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, ""};
    EXPECT_EQ(app::sessionWindowArguments(vc).dump(), R"({"type":3,"id":"77","password":null,"forceRelay":null})");

    // The sixth field becomes "isRDP"; its neighbours are unset and leave no key.
    SessionRequest pf{WindowType::PortForward, "88", "x", false, std::nullopt, true, std::nullopt, std::nullopt, ""};
    EXPECT_EQ(app::sessionWindowArguments(pf).dump(),
              R"({"type":4,"id":"88","password":"x","forceRelay":false,"isRDP":true})");
}

TEST(WindowArguments, TerminalMonitorAndTabMove) {
    // Unlike session requests, terminal arguments write unset isSharedPassword and connToken as
    // null. An empty login method is still left out.
    EXPECT_EQ(app::terminalWindowArguments("9", "pw", false, std::nullopt, std::nullopt, "").dump(),
              R"({"type":5,"id":"9","password":"pw","forceRelay":false,"isSharedPassword":null,"connToken":null})");
    EXPECT_EQ(app::terminalWindowArguments("9", std::nullopt, true, true, "t", "request-approval").dump(),
              R"({"type":5,"id":"9","password":null,"forceRelay":true,"isSharedPassword":true,"connToken":"t","loginMethod":"request-approval"})");

    // Display -1 expands to the full list: with 3 displays it gives [0,1,2], while index 1 gives
    // [1]. "display" keeps the -1.
    EXPECT_EQ(app::monitorWindowArguments(1, "9", 2, -1, app::monitorDisplays(-1, 3), std::nullopt).dump(),
              R"({"type":1,"id":"9","tab_window_id":2,"display":-1,"displays":[0,1,2]})");
    // Rect edges are doubles, so 1920 is printed as 1920.0. Without a rect, as above, the key is
    // absent.
    EXPECT_EQ(app::monitorWindowArguments(3, "9", 2, 1, app::monitorDisplays(1, 3), app::Rect{1920, 0, 3840, 1080}).dump(),
              R"({"type":3,"id":"9","tab_window_id":2,"display":1,"displays":[1],"screen_rect":{"l":1920.0,"t":0.0,"r":3840.0,"b":1080.0}})");

    EXPECT_EQ(app::tabMoveWindowArguments(1, "9", 4, "5b1c").dump(),
              R"({"type":1,"id":"9","tab_window_id":4,"session_id":"5b1c"})");
}

TEST(WindowArguments, SecretsAreLeftOutOfLogCopies) {
    auto args = app::sessionWindowArguments(
        SessionRequest{WindowType::RemoteDesktop, "1", "secret", false, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, ""});
    EXPECT_EQ(app::common::redactJsonForLog(args).dump().find("secret"), std::string::npos);
    // Building a JSON value from `args.dump()` gives a string that contains JSON, not an object.
    // Redaction must look inside that string and still return a string.
    auto asText = app::common::redactJsonForLog(nlohmann::ordered_json(args.dump()));
    ASSERT_TRUE(asText.is_string());
    EXPECT_EQ(asText.get<std::string>().find("secret"), std::string::npos);
    // Text that is not JSON comes back unchanged.
    EXPECT_EQ(app::common::redactJsonForLog(nlohmann::ordered_json("plain text")), nlohmann::ordered_json("plain text"));
    auto token = app::sessionWindowArguments(SessionRequest{WindowType::FileTransfer, "1", std::nullopt, false,
                                                            std::nullopt, std::nullopt, std::nullopt, "tok-secret", ""});
    // The token's value is masked but its key stays, and a null password stays null rather than
    // being masked.
    EXPECT_EQ(app::common::redactJsonForLog(token).dump(), R"({"type":2,"id":"1","password":null,"forceRelay":false,"connToken":"***"})");
}

}  // namespace
