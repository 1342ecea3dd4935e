#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ui_engine/scheduler.h"

namespace app::common {

// Peer tabs of the main window's peer lists.
enum class PeerTabIndex { recent, fav, lan, ab, group };

// The peer fields a search looks at.
struct PeerSearchFields {
    std::string id;
    std::string hostname;
    std::string username;
    std::string alias;
    std::string note;
};

// An empty search matches; otherwise the lower-cased id, host name, user name
// or alias (and in the address-book and group tabs the note) must contain the
// search text, which callers have lower-cased already.
bool matchPeer(std::string_view searchText, const PeerSearchFields& peer, PeerTabIndex tab);

// "1023.00 B", "1.00 KB", "1.00 MB", "1.00 GB".
std::string readableFileSize(double size);
// "01:01:01"; hours may have more digits than two.
std::string formatDurationToTime(std::chrono::seconds duration);

// A colour as 0xAARRGGBB.
using Argb = std::uint32_t;

// A stable colour for a text (avatars of peers without a picture).
Argb str2color(std::string_view text, std::uint8_t alpha = 255);

// The named tag colours in their fixed order, and the colour of a tag name:
// a named colour by name, else one picked from the name, avoiding colours in use.
struct NamedColour {
    const char* name;
    Argb value;
};
const std::vector<NamedColour>& namedTagColours();
Argb namedTagColourYellow();
Argb str2color2(std::string_view name, const std::vector<Argb>& existing = {});

// The connection label of a session: which of the four keys, then the stream
// type in brackets ("Relay" shown as "TCP"). `translate` maps a key to its text.
std::string getConnectionText(bool secure, bool direct, std::string_view streamType,
                              const std::function<std::string(const std::string&)>& translate);

// The first character upper-cased, the rest unchanged.
std::string toCapitalized(std::string_view text);

// The asset path of a platform's image ("" for an empty platform).
std::string platformImageAsset(std::string_view platform);
// The logo candidates for a brightness, in the order they are tried.
std::vector<std::string> logoAssetCandidates(bool dark);
// The first candidate `canLoad` accepts, or nothing.
std::optional<std::string> resolveLogoAsset(bool dark, const std::function<bool(const std::string&)>& canLoad);

// Where an avatar comes from: inline image bytes, a network address, or
// nothing (the fallback is shown).
struct AvatarSource {
    enum class Kind { fallback, bytes, network } kind = Kind::fallback;
    std::string bytes;  // decoded image bytes for `bytes`
    std::string url;    // for `network`
};
AvatarSource parseAvatarSource(std::string_view avatar);

// Runs action once on the next turn of the loop and then every period; the
// next run waits for the previous one. Cancel the returned timer to stop.
class PeriodicImmediate {
public:
    PeriodicImmediate(ui_engine::Scheduler& scheduler, std::chrono::milliseconds period,
                      std::function<QCoro::Task<>()> action);
    ~PeriodicImmediate();
    PeriodicImmediate(const PeriodicImmediate&) = delete;
    PeriodicImmediate& operator=(const PeriodicImmediate&) = delete;
    void cancel();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace app::common
