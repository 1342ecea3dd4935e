#include "common/builders.h"

#include <cstdio>

#include <QByteArray>
#include <QString>

namespace app::common {
namespace {

std::string lower(std::string_view text) {
    // Most ids and names are ASCII: lower those without a round trip through UTF-16.
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

bool containsText(const std::string& haystack, std::string_view needle) {
    return lower(haystack).find(needle) != std::string::npos;
}

std::string fixed2(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

std::u16string utf16(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

}  // namespace

bool matchPeer(std::string_view searchText, const PeerSearchFields& peer, PeerTabIndex tab) {
    if (searchText.empty()) return true;
    if (containsText(peer.id, searchText) || containsText(peer.hostname, searchText) ||
        containsText(peer.username, searchText) || containsText(peer.alias, searchText)) {
        return true;
    }
    if (tab == PeerTabIndex::ab || tab == PeerTabIndex::group) return containsText(peer.note, searchText);
    return false;
}

std::string readableFileSize(double size) {
    constexpr double kKb = 1024.0, kMb = 1048576.0, kGb = 1073741824.0;
    if (size < kKb) return fixed2(size) + " B";
    if (size < kMb) return fixed2(size / kKb) + " KB";
    if (size < kGb) return fixed2(size / kMb) + " MB";
    return fixed2(size / kGb) + " GB";
}

std::string formatDurationToTime(std::chrono::seconds duration) {
    long long total = duration.count();
    if (total < 0) total = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    return buf;
}

Argb str2color(std::string_view text, std::uint8_t alpha) {
    std::uint64_t h = 0;
    for (char16_t unit : utf16(text)) h = h * 31 + unit;
    Argb red = static_cast<Argb>((h >> 16) & 0xFF);
    Argb green = static_cast<Argb>((h >> 8) & 0x7F);
    Argb blue = static_cast<Argb>(h & 0xFF);
    return (static_cast<Argb>(alpha) << 24) | (red << 16) | (green << 8) | blue;
}

const std::vector<NamedColour>& namedTagColours() {
    // Primary shades of the usual material palette; pink uses its light shade.
    static const std::vector<NamedColour> colours = {
        {"red", 0xFFF44336},  {"green", 0xFF4CAF50}, {"blue", 0xFF2196F3},   {"orange", 0xFFFF9800},
        {"purple", 0xFF9C27B0}, {"grey", 0xFF9E9E9E}, {"cyan", 0xFF00BCD4},  {"lime", 0xFFCDDC39},
        {"teal", 0xFF009688}, {"pink", 0xFFF48FB1},  {"indigo", 0xFF3F51B5}, {"brown", 0xFF795548},
    };
    return colours;
}

Argb namedTagColourYellow() { return 0xFFFFEB3B; }

Argb str2color2(std::string_view name, const std::vector<Argb>& existing) {
    const auto& colours = namedTagColours();
    std::string key = lower(name);
    for (const auto& c : colours) {
        if (key == c.name) return c.value;
    }
    if (key == "yellow") return namedTagColourYellow();
    std::uint64_t sum = 0;
    for (char16_t unit : utf16(name)) sum += unit;
    Argb candidate = colours[sum % colours.size()].value;
    auto inUse = [&](Argb v) {
        for (Argb e : existing) {
            if (e == v) return true;
        }
        return false;
    };
    if (!inUse(candidate)) return candidate;
    for (const auto& c : colours) {
        if (!inUse(c.value)) return c.value;
    }
    return candidate;
}

std::string getConnectionText(bool secure, bool direct, std::string_view streamType,
                              const std::function<std::string(const std::string&)>& translate) {
    std::string key;
    if (secure) {
        key = direct ? "Direct and encrypted connection" : "Relayed and encrypted connection";
    } else {
        key = direct ? "Direct and unencrypted connection" : "Relayed and unencrypted connection";
    }
    std::string text = translate ? translate(key) : key;
    std::string type(streamType);
    if (type == "Relay") type = "TCP";
    if (!type.empty()) text += " (" + type + ")";
    return text;
}

std::string toCapitalized(std::string_view text) {
    if (text.empty()) return {};
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The first character, which may be a surrogate pair.
    qsizetype firstLen = (s.size() > 1 && s[0].isHighSurrogate()) ? 2 : 1;
    return (s.left(firstLen).toUpper() + s.mid(firstLen)).toStdString();
}

std::string platformImageAsset(std::string_view platform) {
    if (platform.empty()) return {};
    std::string name;
    if (platform == "Mac OS") {
        name = "mac";
    } else if (platform == "Linux") {
        name = "linux";
    } else if (platform == "Android") {
        name = lower(platform);
    } else {
        name = "win";
    }
    return "assets/" + name + ".svg";
}

std::vector<std::string> logoAssetCandidates(bool dark) {
    if (dark) return {"assets/logo_dark.png", "assets/logo.png"};
    return {"assets/logo_light.png", "assets/logo.png"};
}

std::optional<std::string> resolveLogoAsset(bool dark, const std::function<bool(const std::string&)>& canLoad) {
    for (const auto& candidate : logoAssetCandidates(dark)) {
        if (canLoad && canLoad(candidate)) return candidate;
    }
    return std::nullopt;
}

AvatarSource parseAvatarSource(std::string_view avatar) {
    QString text = QString::fromUtf8(avatar.data(), static_cast<qsizetype>(avatar.size())).trimmed();
    AvatarSource out;
    if (text.isEmpty()) return out;
    if (text.startsWith("data:image/")) {
        qsizetype comma = text.indexOf(',');
        if (comma <= 0) return out;
        QByteArray encoded = text.mid(comma + 1).toLatin1();
        auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return out;
        // No bytes means no picture: the fallback shows.
        if (decoded.decoded.isEmpty()) return out;
        out.kind = AvatarSource::Kind::bytes;
        out.bytes = decoded.decoded.toStdString();
        return out;
    }
    if (text.startsWith("http://") || text.startsWith("https://")) {
        out.kind = AvatarSource::Kind::network;
        out.url = text.toStdString();
    }
    return out;
}

struct PeriodicImmediate::State {
    ui_engine::Scheduler* scheduler = nullptr;
    std::function<QCoro::Task<>()> action;
    ui_engine::TimerId first = 0;
    ui_engine::TimerId periodic = 0;
    bool running = false;
    bool cancelled = false;
};

namespace {

QCoro::Task<> runOnce(std::shared_ptr<PeriodicImmediate::State> state);

}  // namespace

PeriodicImmediate::PeriodicImmediate(ui_engine::Scheduler& scheduler, std::chrono::milliseconds period,
                                     std::function<QCoro::Task<>()> action)
    : state_(std::make_shared<State>()) {
    state_->scheduler = &scheduler;
    state_->action = std::move(action);
    std::weak_ptr<State> weak = state_;
    auto tick = [weak] {
        if (auto s = weak.lock()) runOnce(s);
    };
    state_->first = scheduler.post(tick);
    state_->periodic = scheduler.call_every(period, tick);
}

PeriodicImmediate::~PeriodicImmediate() { cancel(); }

void PeriodicImmediate::cancel() {
    if (!state_ || state_->cancelled) return;
    state_->cancelled = true;
    state_->scheduler->cancel(state_->first);
    state_->scheduler->cancel(state_->periodic);
}

namespace {

QCoro::Task<> runOnce(std::shared_ptr<PeriodicImmediate::State> state) {
    // A tick that comes while the previous run still works is skipped, so runs never overlap.
    if (state->cancelled || state->running) co_return;
    state->running = true;
    co_await state->action();
    state->running = false;
}

}  // namespace

}  // namespace app::common
