/*
 * Checks that describe_launch_args_for_log writes an argument list as a JSON array of strings in
 * which password and token values become *** while their names stay readable.
 */
#include "main/launch_args.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(LaunchArgsLog, LeavesOutPasswords) {
    // A flag with no value, or an empty one, has nothing to hide and stays as it is. JSON that
    // doesn't parse can't be masked field by field, so its size stands for it:
    // {"password":"s3cret" is 20 bytes.
    struct Case {
        std::vector<std::string> args;
        std::string logged;
    } cases[] = {
        {{}, "[]"},
        {{"--connect", "123", "--password", "s3cret"}, R"(["--connect","123","--password","***"])"},
        {{"--password"}, R"(["--password"])"},
        {{"--password", ""}, R"(["--password",""])"},
        {{"--password=s3cret"}, R"(["--password=***"])"},
        {{"kestrova://connection/new/123456789?password=s3cret&relay"},
         R"(["kestrova://connection/new/123456789?password=***&relay"])"},
        {{"kestrova://connect/1?Os-Password=s3cret&access_token=s3cret&key=k"},
         R"(["kestrova://connect/1?Os-Password=***&access_token=***&key=k"])"},
        {{"multi_window", "2", R"({"type":1,"id":"123","password":"s3cret","forceRelay":false})"},
         R"(["multi_window","2","{\"type\":1,\"id\":\"123\",\"password\":\"***\",\"forceRelay\":false}"])"},
        {{"multi_window", "2", R"({"type":4,"connToken":"s3cret","nested":{"password":"s3cret"}})"},
         R"(["multi_window","2","{\"type\":4,\"connToken\":\"***\",\"nested\":{\"password\":\"***\"}}"])"},
        {{"multi_window", "2", R"({"password":"s3cret")"}, R"(["multi_window","2","<not a JSON object, 20 bytes>"])"},
    };
    for (const auto& c : cases) {
        auto logged = describe_launch_args_for_log(c.args);
        EXPECT_EQ(logged, c.logged);
        // The exact match fixes the format; this search also fails a row whose expected text
        // itself holds the secret.
        EXPECT_EQ(logged.find("s3cret"), std::string::npos);
    }
}

}  // namespace
}  // namespace app
