#pragma once

// Pure readers of the text that the console and session tools print. Every
// reader takes the raw bytes the tool wrote: they are decoded as UTF-8 with
// each invalid sequence replaced by U+FFFD, split into lines at "\n" (one
// "\r" before it dropped, a last line without an end counted) and into
// fields at runs of Unicode white space.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform::macos::tool_output {

// The lines of `text` (already valid UTF-8).
std::vector<std::string_view> lines(std::string_view text);
// The fields of one line: the runs between Unicode white space.
std::vector<std::string_view> fields(std::string_view line);
// `text` without Unicode white space at either end.
std::string_view trim(std::string_view text);
// The raw bytes a tool wrote, decoded and trimmed: the text of an error message.
std::string trimmed_lossy(std::string_view bytes);

// A uid: an optional "+", then decimal digits only, within 32 bits.
std::optional<std::uint32_t> parse_uid(std::string_view text);

// The user names of a `who` listing: the first field of each line that has
// one, in order, repeats kept.
std::vector<std::string> who_user_names(std::string_view output);
// The uid that `id -u` printed, white space around it allowed.
std::optional<std::uint32_t> id_uid(std::string_view output);
// The third field of the first line of an `ls` listing that has one; empty
// when no line does.
std::string console_owner_field(std::string_view output);

}  // namespace kestrova::platform::macos::tool_output
