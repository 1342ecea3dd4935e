#include "common/format_id.h"

#include <charconv>
#include <cstdint>

#include <QString>

namespace app::common {
namespace {

// Integer text as the ID field understands it: an optional sign, then decimal
// digits or "0x" and hex digits, within 64 bits.
bool parsesAsInteger(std::string_view text) {
    if (text.empty()) return false;
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return false;
    int base = 10;
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        base = 16;
        body.remove_prefix(2);
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, base);
    if (ec != std::errc() || end != body.data() + body.size()) return false;
    // Decimal values must fit a signed 64-bit integer; hex may use all 64 bits.
    if (base == 10) {
        constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
        if (value > kMax + (negative ? 1 : 0)) return false;
    }
    return true;
}

}  // namespace

std::string trimID(std::string_view id) {
    QString text = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!c.isSpace()) out.append(c);
    }
    return out.toStdString();
}

std::string formatID(std::string_view id) {
    std::string rest = trimID(id);
    std::string suffix;
    if (rest.size() >= 2) {
        std::string_view tail(rest.data() + rest.size() - 2, 2);
        if (tail == "\\r" || tail == "/r") {
            suffix = std::string(tail);
            rest.resize(rest.size() - 2);
        }
    }
    if (!parsesAsInteger(rest)) return std::string(id);
    if (rest.size() <= 3) return rest + suffix;

    std::string out;
    std::size_t first = rest.size() % 3;
    if (first == 0) first = 3;
    out.append(rest, 0, first);
    for (std::size_t i = first; i < rest.size(); i += 3) {
        out.push_back(' ');
        out.append(rest, i, 3);
    }
    return out + suffix;
}

}  // namespace app::common
