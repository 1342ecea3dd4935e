#include "service_main.h"

#include <gtest/gtest.h>

namespace kestrova::service {
namespace {

TEST(ChooseMode, OnlyTheExactFirstArgumentWritesPlists) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
    } cases[] = {
        {{"service"}, Mode::Daemon},
        {{"service", "--write-plists"}, Mode::WritePlists},
        {{"service", "--write-plists", "extra"}, Mode::WritePlists},
        {{"service", "--WRITE-PLISTS"}, Mode::Daemon},
        {{"service", "--write-plists=1"}, Mode::Daemon},
        {{"service", "--write-plist"}, Mode::Daemon},
        {{"service", "x", "--write-plists"}, Mode::Daemon},
        {{}, Mode::Daemon},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_mode(c.args), c.mode) << (c.args.size() > 1 ? c.args[1] : "<none>");
    }
}

}  // namespace
}  // namespace kestrova::service
