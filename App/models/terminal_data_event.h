#pragma once

#include <optional>
#include <string_view>

namespace app {

class FFI;

// A terminal's output event as the session stream brings it:
// {"name":"terminal_response","type":"data","terminal_id":N,"data":"<Base64>","data_encoding":"base64"}.
// `data` views the Base64 text inside the event's own text.
struct TerminalDataEvent {
    int terminalId = 0;
    std::string_view data;
};

// Reads such an event without building a JSON tree: a flood of output is
// one 87 KB event per 64 KiB, and a tree built for its one string cost more
// than the emulator. Answers nothing unless the text is certain to decode
// to exactly such an object (strict JSON, the five members with these
// values, no key twice); then the normal reader and this one agree. Any
// other text, malformed ones included, is left to the normal reader.
std::optional<TerminalDataEvent> readTerminalDataEvent(std::string_view text);

// Hands a session event's text to its terminal when it is such an event,
// as the normal road would ("terminal_response" to the terminal model of
// its ID); answers false for every other text, which takes the normal road.
bool routeTerminalDataEvent(FFI& ffi, std::string_view text);

// On by default. Off, every event takes the normal road: the reference the
// fast one is checked and measured against. For one thread at a time.
void setTerminalDataFastPath(bool on);

}  // namespace app
