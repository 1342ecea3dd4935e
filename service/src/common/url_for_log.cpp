#include "common/url_for_log.h"

#include "url/url.h"

namespace kestrova::common {

std::string url_for_log(std::string_view url) {
    auto parsed = zun_common::url::Url::parse(url);
    if (!parsed || !parsed->has_host() || parsed->host().empty()) return "<invalid-url>";
    std::string out = parsed->scheme() + "://" + parsed->host();
    if (auto port = parsed->port()) out += ":" + std::to_string(*port);
    out += parsed->path();
    return out;
}

}  // namespace kestrova::common
