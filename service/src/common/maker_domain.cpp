#include "common/maker_domain.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kestrova::common {

namespace {

// The host of an http-style URL: after "scheme://" and any user part, up to
// the port, path, query or fragment; lower-cased, without a trailing dot.
std::string host_of(std::string_view address) {
    auto scheme = address.find("://");
    std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    if (!rest.empty() && rest.front() == '[') {
        return {};  // an IPv6 literal is never the maker's domain
    }
    rest = rest.substr(0, rest.find(':'));
    std::string host(rest);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    return host;
}

}  // namespace

bool is_maker_host(std::string_view host) {
    return host == kMakerDomain || (host.size() > kMakerDomain.size() + 1 && host.ends_with(kMakerDomain) &&
                                    host[host.size() - kMakerDomain.size() - 1] == '.');
}

bool on_maker_domain(std::string_view server) { return is_maker_host(host_of(server)); }

}  // namespace kestrova::common
