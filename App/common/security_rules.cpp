#include "common/security_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <regex>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace app::security {
namespace {

// The IPv4 form has no nested repetition, so it runs in time linear in the
// entry; it is kept exactly as stored whitelists were checked before.
const std::regex& ipv4Pattern() {
    static const std::regex pattern(
        "^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\."
        "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)"
        "(\\/([1-9]|[1-2][0-9]|3[0-2])){0,1}$");
    return pattern;
}

// "1".."128" without leading zeros.
bool validIpv6Prefix(std::string_view p) {
    if (p.empty() || p.size() > 3 || p[0] == '0') return false;
    if (!std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    int n = 0;
    for (char c : p) n = n * 10 + (c - '0');
    return n >= 1 && n <= 128;
}

}  // namespace

bool isValidIpv4Entry(std::string_view entry) {
    if (entry.size() > kMaxIpEntryLength) return false;
    return std::regex_match(entry.begin(), entry.end(), ipv4Pattern());
}

bool isValidIpv6Entry(std::string_view entry) {
    if (entry.size() > kMaxIpEntryLength) return false;
    std::string_view address = entry;
    if (auto slash = entry.find('/'); slash != std::string_view::npos) {
        if (!validIpv6Prefix(entry.substr(slash + 1))) return false;
        address = entry.substr(0, slash);
    }
    // Only hex digits and colons: the parser would also take a dotted IPv4
    // tail, which the whitelist never accepted, and zones are not addresses.
    if (address.empty() || !std::all_of(address.begin(), address.end(), [](char c) {
            return c == ':' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }))
        return false;
    std::string text(address);
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, text.c_str(), &parsed) == 1;
}

bool isValidIpWhitelistEntry(std::string_view entry) { return isValidIpv4Entry(entry) || isValidIpv6Entry(entry); }

bool isValidIdWhitelistEntry(std::string_view entry) {
    if (entry.empty()) return false;
    QString text = QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
    if (text.toUtf8() != QByteArray(entry.data(), static_cast<qsizetype>(entry.size()))) return false;
    for (char32_t c : text.toUcs4())
        if (c <= 31 || (c >= 127 && c <= 159)) return false;
    return true;
}

std::string whitelistEditorText(const std::string& stored, const std::string& defaultValue) {
    if (stored == defaultValue) return {};
    std::string out = stored;
    std::replace(out.begin(), out.end(), ',', '\n');
    return out;
}

std::expected<std::string, std::string> whitelistValue(WhitelistKind kind, const std::string& editorText,
                                                       const std::string& defaultValue) {
    static const QRegularExpression separators(QStringLiteral("[\\s,;\\n]+"));
    QString text = QString::fromStdString(editorText).trimmed();
    std::string value;
    if (!text.isEmpty()) {
        QStringList entries = text.split(separators, kind == WhitelistKind::id ? Qt::SkipEmptyParts : Qt::KeepEmptyParts);
        for (const QString& e : entries) {
            std::string entry = e.toStdString();
            bool ok = kind == WhitelistKind::ip ? isValidIpWhitelistEntry(entry) : isValidIdWhitelistEntry(entry);
            if (!ok) return std::unexpected(entry);
        }
        value = entries.join(',').toStdString();
    }
    if (QString::fromStdString(value).trimmed().isEmpty()) value = defaultValue;
    return value;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // Every byte of the longer text is visited; only the lengths may show.
    std::size_t n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

PinBackoff::Clock::duration PinBackoff::waitLeft(Clock::time_point now) const {
    return now < blocked_until_ ? blocked_until_ - now : Clock::duration::zero();
}

void PinBackoff::failed(Clock::time_point now) {
    ++failures_;
    if (failures_ < kFreeTries) return;
    int doublings = std::min(failures_ - kFreeTries, 5);
    auto wait = std::min<std::chrono::seconds>(kFirstWait * (1 << doublings), kLongestWait);
    blocked_until_ = now + wait;
}

void PinBackoff::succeeded() {
    failures_ = 0;
    blocked_until_ = {};
}

std::string recordIdListText(const std::vector<std::vector<std::uint8_t>>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        out += '[';
        for (std::size_t j = 0; j < ids[i].size(); ++j) {
            if (j) out += ',';
            out += std::to_string(ids[i][j]);
        }
        out += ']';
    }
    return out + "]";
}

std::string secretOf(const std::string& provisioning) {
    auto at = provisioning.find("secret=");
    if (at == std::string::npos) return {};
    at += 7;
    auto end = provisioning.find('&', at);
    std::string secret = provisioning.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return secret;  // "secret=&" has no match: empty either way
}

}  // namespace app::security
