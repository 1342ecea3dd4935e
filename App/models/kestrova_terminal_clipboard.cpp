// Clipboard writes of the peer's programs (OSC 52): who may write, what a
// payload may hold, and the write itself.

#include "models/kestrova_terminal.h"

#include <regex>

#include <sodium.h>

#include "models/terminal_utf8.h"
#include "ui_engine/task_result.h"

namespace app {

TerminalClipboardWritePermission terminalClipboardWritePermission(const std::string& optionValue, bool canAskConsent,
                                                                  bool sessionGrantsClipboard) {
    // The session grant comes first, so not even "Y" gets past a session that withholds it.
    if (!sessionGrantsClipboard) return TerminalClipboardWritePermission::denied;
    if (optionValue == "Y") return TerminalClipboardWritePermission::allowed;
    // An empty option with nobody to ask falls through to denied, and so does a value such as "N"
    // even when the user could be asked.
    if (optionValue.empty() && canAskConsent) return TerminalClipboardWritePermission::unconfigured;
    return TerminalClipboardWritePermission::denied;
}

bool canHandleTerminalClipboardWriteRequest(bool userMayChangePermission, const std::string& optionValue) {
    return userMayChangePermission || optionValue == "Y";
}

namespace {

// Matches an empty selection as well as "c", "pc" or "0". The pattern is compiled once, on the
// first call.
const std::regex& osc52Selection() {
    static const std::regex pattern("^[cpqs0-7]*$");
    return pattern;
}

// 16 MiB is 16777216 bytes, which Base64 turns into 5592406 groups of four, 22369624 characters.
// That is the longest payload accepted, since the check refuses this value itself.
constexpr std::size_t kMaxClipboardPayload = 22369625;  // the Base64 form of 16 MiB is shorter
constexpr std::size_t kMaxClipboardBytes = 16u * 1024u * 1024u;

}  // namespace

void KestrovaTerminal::handlePrivateOsc(const std::string& code, const std::vector<std::string>& args) {
    if (code != "52") return;
    if (args.size() != 2 || !std::regex_match(args.front(), osc52Selection())) {
        log("[KestrovaTerminal] Rejected malformed OSC 52 command");
        return;
    }
    const std::string& selection = args.front();
    const std::string& payload = args.back();
    // Queries are refused before the permission is looked up, so a grant to write never lets a
    // program read the clipboard.
    if (payload == "?") {
        log("[KestrovaTerminal] Rejected OSC 52 clipboard query");
        return;
    }
    // Asked anew for each request, so a changed option counts from the next write on. Without a
    // callback the write is denied.
    const auto permission =
        clipboardWritePermission_ ? clipboardWritePermission_() : TerminalClipboardWritePermission::denied;
    if (permission == TerminalClipboardWritePermission::denied) {
        log("[KestrovaTerminal] Rejected unauthorized OSC 52 write");
        return;
    }
    // An empty selection counts as the clipboard. "p" alone ends here, while "pc" goes on to the
    // clipboard and only logs the part left out.
    if (!selection.empty() && selection.find('c') == std::string::npos) {
        log("[KestrovaTerminal] Ignored unsupported OSC 52 selection");
        return;
    }
    if (selection.find_first_not_of('c') != std::string::npos)
        log("[KestrovaTerminal] Ignored unsupported OSC 52 selections");
    // Decoding precedes the consent branch, so the blocked callback gets checked plain text, not
    // Base64.
    auto text = decodeClipboardPayload(payload);
    if (!text) return;
    if (permission == TerminalClipboardWritePermission::unconfigured) {
        log("[KestrovaTerminal] Blocked OSC 52 write pending consent");
        if (onClipboardWriteBlocked_) onClipboardWriteBlocked_(*text);
        return;
    }
    writeClipboard(std::move(*text));
}

std::optional<std::string> KestrovaTerminal::decodeClipboardPayload(const std::string& payload) const {
    if (payload.size() >= kMaxClipboardPayload) {
        log("[KestrovaTerminal] Rejected oversized OSC 52 payload");
        return std::nullopt;
    }
    // Three bytes per group of four characters, plus three to spare: "aGk=" gets room for 6 bytes
    // and fills 2.
    std::string bytes(payload.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, libsodium stops at a foreign character without failing.
    // Comparing `end` with the payload's end is what rejects trailing garbage.
    const bool decoded =
        sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), payload.data(), payload.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
        end == payload.data() + payload.size();
    // Still needed after the length check: 22369624 characters can hold 16777218 bytes, two over
    // the limit.
    if (decoded && length > kMaxClipboardBytes) {
        log("[KestrovaTerminal] Rejected oversized OSC 52 payload");
        return std::nullopt;
    }
    bytes.resize(decoded ? length : 0);
    if (!decoded || !isValidUtf8(bytes)) {
        log("[KestrovaTerminal] Rejected malformed OSC 52 payload");
        return std::nullopt;
    }
    return bytes;
}

namespace {
QCoro::Task<> runClipboardWrite(KestrovaTerminal::ClipboardWriter writer, std::string text, std::shared_ptr<bool> alive,
                                std::function<void(bool, const std::string&)> done) {
    bool ok = false;
    if (writer) ok = co_await writer(text);
    // The callback holds a bare pointer to the terminal, so the shared flag is read after the wait
    // and before the call. With no writer, `ok` stays false and the write counts as failed.
    if (*alive) done(ok, text);
}
}  // namespace

void KestrovaTerminal::writeClipboard(std::string text) {
    ui_engine::spawn(runClipboardWrite(clipboardWriter_, std::move(text), alive_, [this](bool ok, const std::string& t) {
        if (ok) {
            if (onClipboardWriteSucceeded_) onClipboardWriteSucceeded_(t);
        } else {
            // A failed write takes the same way as one pending consent, handing over the text so
            // that it can be offered again.
            log("[KestrovaTerminal] OSC 52 clipboard write requires interaction");
            if (onClipboardWriteBlocked_) onClipboardWriteBlocked_(t);
        }
    }));
}

}  // namespace app
