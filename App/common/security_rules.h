#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// The checks of the security dialogs, without any widget: what may stand in
// the IP and ID whitelists, the unlock PIN's comparison and its back-off,
// the record-id list text of the trusted devices and the table's selection.
// These decide who may connect, so they are kept small and exact.
namespace app::security {

// Entries longer than this are refused before any parsing: the longest valid
// one ("ffff:...:ffff/128") has 43 characters.
inline constexpr std::size_t kMaxIpEntryLength = 64;

// "a.b.c.d" with an optional "/1".."/32", exactly as the whitelist has
// always read it (no leading zeros, each part 0..255).
bool isValidIpv4Entry(std::string_view entry);
// An IPv6 address as the system's address parser reads it, without an
// embedded IPv4 part or a zone, with an optional "/1".."/128".
bool isValidIpv6Entry(std::string_view entry);
bool isValidIpWhitelistEntry(std::string_view entry);
// Any non-empty text without a control character (U+0000..U+001F,
// U+007F..U+009F); a text that is not UTF-8 is refused.
bool isValidIdWhitelistEntry(std::string_view entry);

enum class WhitelistKind { ip, id };

// The editor's text of a stored whitelist: empty for the default value,
// else the entries one per line.
std::string whitelistEditorText(const std::string& stored, const std::string& defaultValue);
// The value to store for an editor's text: the entries joined by ",", or the
// default value for an empty list; the error is the first invalid entry.
std::expected<std::string, std::string> whitelistValue(WhitelistKind kind, const std::string& editorText,
                                                       const std::string& defaultValue);

// Equal texts, compared in time that does not depend on where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

// Wrong unlock PINs in a row: from the third on, each next try waits 1 s,
// then 2, 4, ... up to 30 s. A right PIN starts over.
class PinBackoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeTries = 3;
    static constexpr std::chrono::seconds kFirstWait{1};
    static constexpr std::chrono::seconds kLongestWait{30};

    // Zero while a try is allowed, else how long until it is.
    Clock::duration waitLeft(Clock::time_point now) const;
    void failed(Clock::time_point now);
    void succeeded();
    int failures() const { return failures_; }

private:
    int failures_ = 0;
    Clock::time_point blocked_until_{};
};

// [[12,200,7],[1]]: each record id as the list of its bytes, no blanks.
std::string recordIdListText(const std::vector<std::vector<std::uint8_t>>& ids);

// The two-factor secret of a provisioning text: what follows "secret=" up to
// the next "&"; empty when there is none.
std::string secretOf(const std::string& provisioning);

}  // namespace app::security
