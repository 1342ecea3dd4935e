#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app::common {

// The display form of a peer ID: digits in groups of three counted from the
// right, separated by blanks, a trailing relay marker ("\r" or "/r") kept.
// Text that is not a number comes back exactly as given.
std::string formatID(std::string_view id);

// The ID with every white-space character removed, as it is used for a connection.
std::string trimID(std::string_view id);

// The controller of an ID field: it shows the formatted ID and hands out the
// ID without white space.
class IDTextEditingController {
public:
    IDTextEditingController() = default;
    explicit IDTextEditingController(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    void setText(std::string text) {
        text_ = std::move(text);
        if (onChanged) onChanged();
    }

    std::string id() const { return trimID(text_); }
    void setId(std::string_view id) { setText(formatID(id)); }

    // The field that shows this controller follows it (a connection started
    // elsewhere writes its ID here).
    std::function<void()> onChanged;

private:
    std::string text_;
};

}  // namespace app::common
