#include "common/update_url.h"

#include <charconv>
#include <vector>

#include "updater/build_settings.h"
#include "url/url.h"

namespace kestrova::common {
namespace {

std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto pos = text.find(at);
        out.push_back(text.substr(0, pos));
        if (pos == std::string_view::npos) return out;
        text.remove_prefix(pos + 1);
    }
}

// Decimal, as a whole; 0 when it does not read.
std::int64_t read_decimal(std::string_view piece) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
    return value;
}

}  // namespace

std::string release_download_base() {
    return "https://" + std::string(updater::build::release_host()) + "/" + std::string(updater::build::release_owner()) +
           "/" + std::string(updater::build::release_project()) + "/releases/download/";
}

updater::Result<std::string> check_update_url(std::string_view url) {
    const std::string input(url);
    auto parsed = zun_common::url::Url::parse(url);
    if (!parsed) return updater::fail(std::string(zun_common::url::error_text(parsed.error())));
    if (parsed->scheme() != "https" || !parsed->has_host() || parsed->host() != updater::build::release_host()) {
        return updater::fail("Update URL is not a GitHub HTTPS release URL: " + input);
    }
    const std::string credentials = "Update URL must not contain credentials or an explicit port: " + input;
    // The parser drops a written default port, so the raw text is looked at too.
    if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
        std::string_view authority = url.substr(scheme_end + 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        if (authority.find(':') != std::string_view::npos) return updater::fail(credentials);
    }
    if (parsed->port() || !parsed->username().empty() || parsed->password()) return updater::fail(credentials);
    if (parsed->query() || parsed->fragment()) {
        return updater::fail("Update URL must not contain query or fragment: " + input);
    }
    std::string_view path = parsed->path();
    if (path.starts_with('/')) path.remove_prefix(1);
    auto segments = split(path, '/');
    if (segments.size() == 6 && segments[5].empty()) segments.pop_back();
    if (segments.size() != 5 || segments[0] != updater::build::release_owner() ||
        segments[1] != updater::build::release_project() || segments[2] != "releases" || segments[3] != "tag") {
        return updater::fail("Update URL is not a Kestrova release tag URL: " + input);
    }
    const std::string_view id = segments[4];
    if (id.empty() || id == "." || id == ".." || id.find_first_of(" #/?\\%") != std::string_view::npos) {
        return updater::fail("Update URL has no release id: " + input);
    }
    return std::string(id);
}

updater::Result<std::string> check_release_id(std::string_view release_id) {
    std::string_view rest = release_id;
    if (rest.starts_with('v')) rest.remove_prefix(1);
    const auto parts = split(rest, '.');
    bool stable = parts.size() == 3;
    for (const auto part : parts) {
        if (!stable) break;
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
            stable = false;
            break;
        }
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        stable = ec == std::errc() && end == part.data() + part.size() && value <= 65535;
    }
    if (!stable) return updater::fail("Release id is not a stable display version: " + std::string(release_id));
    if (version_to_number(rest) <= 0) {
        return updater::fail("Release id has invalid display version: " + std::string(release_id));
    }
    return std::string(rest);
}

std::int64_t version_to_number(std::string_view version) {
    const auto dash = version.find('-');
    // Unsigned arithmetic: absurd inputs wrap instead of overflowing.
    std::uint64_t n = 0;
    std::uint64_t last = 0;
    for (const auto piece : split(version.substr(0, dash), '.')) {
        last = static_cast<std::uint64_t>(read_decimal(piece));
        n = n * 1000 + last;
    }
    n += last * 9;
    if (dash != std::string_view::npos) {
        std::string_view suffix = version.substr(dash + 1);
        suffix = suffix.substr(0, suffix.find('-'));
        n += static_cast<std::uint64_t>(read_decimal(suffix));
    }
    return static_cast<std::int64_t>(n);
}

}  // namespace kestrova::common
