#pragma once

// The records and reply decoders of the address-book requests: a book's
// profile and its share rule, a tag of the paged interface, and the three
// ways a reply body is read.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "models/peer_model.h"

namespace app {

class EngineContext;

inline const std::string kPersonalAbName = "My address book";
inline const std::string kLegacyAbName = "Legacy address book";

// A book as the server lists it.
struct AbProfile {
    std::string guid;
    std::string name;
    std::string owner;
    std::string note;
    nlohmann::json info;  // a shared book's object with the default "password"
    std::int64_t rule = 0;

    // A present value of the wrong kind fails the record.
    static std::expected<AbProfile, std::string> fromJson(const nlohmann::json& object);
};

// The user's right on a shared book: 1 read-only, 2 read/write, 3 full control.
namespace ShareRule {
std::string desc(EngineContext& context, std::int64_t rule);
inline bool writable(std::int64_t rule) { return rule == 2 || rule == 3; }
}  // namespace ShareRule

struct AbTag {
    std::string name;
    std::uint32_t color = 0;
    // "color" is required and must be an integer.
    static std::expected<AbTag, std::string> fromJson(const nlohmann::json& object);
};

// The body as an object (or list); else the message of a failed request,
// "HTTP <status>, " before it unless the status was 200.
std::expected<nlohmann::json, std::string> jsonDecodeRespMap(const std::string& body, int statusCode);
std::expected<nlohmann::json, std::string> jsonDecodeRespList(const std::string& body, int statusCode);

// A reply of "/api/ab/peers". Members count with their last value, as in a
// parsed tree.
struct PeerPage {
    std::optional<nlohmann::json> error;   // "error", of whatever kind
    std::optional<nlohmann::json> total;
    std::optional<std::string> peerError;  // the first failing record's failure, as Peer::fromJson words it
};
// The records of "data" before the first that fails are read straight onto
// the end of `into` (nothing is added when the body is not an object, whose
// message is jsonDecodeRespMap's).
std::expected<PeerPage, std::string> jsonDecodePeerPage(const std::string& body, int statusCode, PeerList& into);

// The message of an edit's reply; empty means done. A reply object whose
// "error" is missing or null carries no message.
std::string jsonDecodeActionResp(const std::string& body, int statusCode);

}  // namespace app
