// Feeds arbitrary text to the URL parser and checks that a URL reads back from
// its own text: what parses writes a text that parses to the same URL and
// writes the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zun_common::url::Url;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = Url::parse(text);
    if (!url) {
        if (zun_common::url::error_text(url.error()).empty()) fail("parse error without a text", text);
        return 0;
    }
    (void)url->decoded_username();
    (void)url->decoded_password();
    const std::string& written = url->as_string();
    auto again = Url::parse(written);
    if (!again) fail("written text does not parse", written);
    if (again->as_string() != written) fail("second write differs", written);
    if (!(*again == *url)) fail("read back a different URL", written);
    return 0;
}
