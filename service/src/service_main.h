#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::service {

enum class Mode {
    Daemon,       // no argument, or anything but the one recognised argument
    WritePlists,  // first argument exactly "--write-plists"
};

// Only element 1 is examined, compared whole and case-sensitively.
Mode choose_mode(std::span<const std::string> args);

// The process entry of `service`; returns the exit status.
int main(int argc, char** argv);

}  // namespace kestrova::service
