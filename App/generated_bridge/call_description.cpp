#include "generated_bridge/call_description.h"

#include <cctype>
#include <string>

namespace app::bridge {

std::string method_name_for(std::string_view snake) {
    std::string out;
    out.reserve(snake.size());
    bool upper_next = false;
    char previous = 0;
    for (char c : snake) {
        if (c == '_') {
            upper_next = !out.empty();
            previous = c;
            continue;
        }
        bool after_digit = std::isdigit(static_cast<unsigned char>(previous)) != 0;
        if ((upper_next || after_digit) && std::isalpha(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
        upper_next = false;
        previous = c;
    }
    return out;
}

}  // namespace app::bridge
