#include "webrtc/endpoint.h"

#include <optional>

#include <sodium.h>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "text/utf8.h"

namespace zun_common::webrtc {
namespace {

using bytes_codec::IoErrorKind;

IoError invalid_input(std::string text) { return IoError(IoErrorKind::InvalidInput, std::move(text)); }

// Splits at "\n", each line losing one trailing "\r".
template <typename F>
void for_each_line(std::string_view text, F&& fn) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) {
            end = text.size();
        }
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!fn(line)) {
            return;
        }
        start = end + 1;
    }
}

}  // namespace

std::expected<std::string, IoError> endpoint_from_description(const SessionDescription& description,
                                                              bool relay_only) {
    std::string sdp;
    sdp.reserve(description.sdp.size() + 64);
    for_each_line(description.sdp, [&](std::string_view line) {
        if (!line.starts_with("a=candidate:") && !line.starts_with("a=end-of-candidates")) {
            sdp.append(line);
            sdp.append("\r\n");
        }
        return true;
    });
    std::string json;
    kestrova::json::Writer writer(json);
    writer.begin_object();
    if (!relay_only) {
        writer.key("ice_policy");
        writer.string("all");
    }
    writer.key("sdp");
    writer.string(sdp);
    writer.key("type");
    writer.string(description.type.empty() ? "Unspecified" : description.type);
    writer.end_object();

    std::string out(kEndpointPrefix);
    const auto body_offset = out.size();
    out.resize(body_offset + sodium_base64_encoded_len(json.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(out.data() + body_offset, out.size() - body_offset,
                      reinterpret_cast<const unsigned char*>(json.data()), json.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

std::expected<std::string, IoError> parse_endpoint(std::string_view endpoint) {
    if (endpoint.size() < kEndpointPrefix.size() || !endpoint.starts_with(kEndpointPrefix)) {
        return std::unexpected(invalid_input("Invalid WebRTC endpoint format"));
    }
    if (endpoint.size() > kMaxEndpointLength) {
        return std::unexpected(invalid_input("WebRTC endpoint longer than " + std::to_string(kMaxEndpointLength) +
                                             " bytes"));
    }
    const auto body = endpoint.substr(kEndpointPrefix.size());
    std::string decoded(body.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), body.data(), body.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != body.data() + body.size()) {
        return std::unexpected(invalid_input("Failed to decode Base64 SDP"));
    }
    decoded.resize(length);
    if (!text::is_valid_utf8(decoded)) {
        return std::unexpected(invalid_input("Failed to convert decoded bytes to UTF-8"));
    }
    return decoded;
}

std::expected<SessionDescription, std::string> read_session_description(std::string_view json) {
    auto read = kestrova::json::read(json, [](kestrova::json::Reader& reader) {
        SessionDescription out;
        bool have_type = false;
        bool have_sdp = false;
        reader.begin_object();
        std::string_view key;
        while (reader.next_key(key)) {
            if (key == "type" || key == "sdp") {
                const bool is_type = key == "type";
                bool& seen = is_type ? have_type : have_sdp;
                if (seen) {
                    reader.fail(kestrova::json::ErrorKind::duplicate_field, std::string("duplicate field `") +
                                                                       (is_type ? "type" : "sdp") + "`");
                }
                seen = true;
                reader.read_string(is_type ? out.type : out.sdp);
            } else {
                reader.skip_value();
            }
        }
        if (!have_type) {
            reader.fail(kestrova::json::ErrorKind::missing_field, "missing field `type`");
        }
        if (!have_sdp) {
            reader.fail(kestrova::json::ErrorKind::missing_field, "missing field `sdp`");
        }
        return out;
    });
    if (!read) {
        return std::unexpected(read.error().to_string());
    }
    return std::move(*read);
}

std::expected<Sdp, std::string> parse_sdp(std::string_view text) {
    if (text.size() > kMaxSdpLength) {
        return std::unexpected("SDP longer than " + std::to_string(kMaxSdpLength) + " bytes");
    }
    Sdp out;
    std::string error;
    std::size_t number = 0;
    for_each_line(text, [&](std::string_view line) {
        ++number;
        if (number > kMaxSdpLines) {
            error = "SDP has more than " + std::to_string(kMaxSdpLines) + " lines";
            return false;
        }
        if (line.empty()) {
            // Only a trailing empty line is tolerated; it ends the text.
            return true;
        }
        if (line.size() < 2 || line[0] < 'a' || line[0] > 'z' || line[1] != '=') {
            error = "SDP line " + std::to_string(number) + " is not of the form <type>=<value>";
            return false;
        }
        if (number == 1 && line != "v=0") {
            error = "SDP does not begin with v=0";
            return false;
        }
        const auto value = line.substr(2);
        if (line[0] == 'm') {
            const auto space = value.find(' ');
            if (space == 0 || space == std::string_view::npos) {
                error = "SDP line " + std::to_string(number) + " is no valid media description";
                return false;
            }
            out.media.push_back(SdpMedia{std::string(value.substr(0, space)), {}});
        } else if (line[0] == 'a') {
            SdpAttribute attribute;
            const auto colon = value.find(':');
            attribute.name = std::string(value.substr(0, colon));
            if (colon != std::string_view::npos) {
                attribute.value = std::string(value.substr(colon + 1));
            }
            auto& list = out.media.empty() ? out.attributes : out.media.back().attributes;
            list.push_back(std::move(attribute));
        }
        return true;
    });
    if (!error.empty()) {
        return std::unexpected(error);
    }
    if (number == 0) {
        return std::unexpected(std::string("SDP is empty"));
    }
    return out;
}

namespace {

// The first value of attribute `name` at session level, else the first in
// each "application" section in turn; an attribute without a value
// ("a=x" or "a=x:") is passed over.
std::optional<std::string> application_attribute(const Sdp& parsed, std::string_view name) {
    auto has_value = [](const SdpAttribute& attribute) { return attribute.value && !attribute.value->empty(); };
    auto first = [&](const std::vector<SdpAttribute>& list) -> const SdpAttribute* {
        for (const auto& attribute : list) {
            if (attribute.name == name) {
                return &attribute;
            }
        }
        return nullptr;
    };
    if (const auto* at_session = first(parsed.attributes); at_session && has_value(*at_session)) {
        return *at_session->value;
    }
    for (const auto& media : parsed.media) {
        if (media.media != "application") {
            continue;
        }
        if (const auto* found = first(media.attributes); found && has_value(*found)) {
            return *found->value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> fingerprint_from_sdp(std::string_view sdp) {
    auto parsed = parse_sdp(sdp);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    if (auto fingerprint = application_attribute(*parsed, "fingerprint")) {
        return std::move(*fingerprint);
    }
    return std::unexpected(std::string("SDP fingerprint attribute not found"));
}

std::expected<std::string, std::string> session_key_from_sdp(std::string_view sdp) {
    auto fingerprint = fingerprint_from_sdp(sdp);
    if (!fingerprint) {
        return fingerprint;
    }
    // The DTLS certificate may be shared by every connection of a process;
    // the ICE user fragment is drawn afresh for each one and, unlike the
    // password, is no secret (it travels in the clear in every STUN request).
    if (auto ufrag = application_attribute(*parse_sdp(sdp), "ice-ufrag")) {
        return *fingerprint + " " + *ufrag;
    }
    return fingerprint;
}

}  // namespace zun_common::webrtc
