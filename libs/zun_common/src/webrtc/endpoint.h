#pragma once

// The WebRTC endpoint text that two peers exchange ("webrtc://" and the
// padded standard Base64 of a compact JSON session description), and the
// session key taken from an SDP's DTLS fingerprint.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes_codec/io_error.h"

namespace zun_common::webrtc {

using bytes_codec::IoError;

inline constexpr std::string_view kEndpointPrefix = "webrtc://";
// Endpoint texts come from outside: longer ones are refused before decoding.
inline constexpr std::size_t kMaxEndpointLength = 64 * 1024;
// SDP texts are bounded likewise, in lines as well as in bytes.
inline constexpr std::size_t kMaxSdpLength = 64 * 1024;
inline constexpr std::size_t kMaxSdpLines = 4096;

// A session description: "offer", "answer", "pranswer", "rollback", or
// "Unspecified" for one without a type.
struct SessionDescription {
    std::string type;
    std::string sdp;
};

std::expected<std::string, IoError> endpoint_from_description(const SessionDescription& description,
                                                              bool relay_only);

// The decoded JSON text of an endpoint ("webrtc://" alone gives the empty text).
std::expected<std::string, IoError> parse_endpoint(std::string_view endpoint);

// Reads the JSON session description of an endpoint: "type" and "sdp", other
// keys skipped, a repeated key refused.
std::expected<SessionDescription, std::string> read_session_description(std::string_view json);

// One SDP attribute line "a=name" or "a=name:value".
struct SdpAttribute {
    std::string name;
    std::optional<std::string> value;
};

struct SdpMedia {
    std::string media;  // the first word of the "m=" line
    std::vector<SdpAttribute> attributes;
};

struct Sdp {
    std::vector<SdpAttribute> attributes;  // session level
    std::vector<SdpMedia> media;
};

// RFC 8866 line syntax: "v=0" first, then "<letter>=<value>" lines; bounded
// by kMaxSdpLength and kMaxSdpLines.
std::expected<Sdp, std::string> parse_sdp(std::string_view text);

// The DTLS fingerprint: the first "fingerprint" value at session level, else
// the first in each "application" section in turn.
std::expected<std::string, std::string> fingerprint_from_sdp(std::string_view sdp);

// The session key of an offer: its fingerprint, a blank and its "ice-ufrag"
// (found as the fingerprint is), or the fingerprint alone when the offer has
// none. The fingerprint alone cannot tell two offers of one process apart,
// since they may share one certificate. Errors are the fingerprint's.
std::expected<std::string, std::string> session_key_from_sdp(std::string_view sdp);

}  // namespace zun_common::webrtc
