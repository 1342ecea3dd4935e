#include "models/peer_stream.h"

#include <iterator>

namespace app::peer_stream {
namespace {

using json = nlohmann::json;

// The text members in the order Peer::fromJson checks them (its first
// failure is the one reported), then the members of other kinds.
constexpr int kTexts = 11;
constexpr int kTags = 11, kForceAlwaysRelay = 12, kNote = 13, kSameServer = 14;
const char* const kNames[] = {"id",        "hash",        "password",  "username", "hostname",
                              "platform",  "alias",       "rdpPort",   "rdpUsername", "loginName",
                              "device_group_name", "tags", "forceAlwaysRelay", "note", "same_server"};
std::string Peer::*const kTextMembers[kTexts] = {&Peer::id,       &Peer::hash,    &Peer::password,    &Peer::username,
                                                &Peer::hostname, &Peer::platform, &Peer::alias,      &Peer::rdpPort,
                                                &Peer::rdpUsername, &Peer::loginName, &Peer::deviceGroupName};

int memberOf(const std::string& key) {
    for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i)
        if (key == kNames[i]) return i;
    return -1;
}

}  // namespace

bool parse(const std::string& text, Handler& handler) {
    const char* first = text.data();
    return json::sax_parse(first, first + text.size(), &handler);
}

bool ValueBuilder::feed(const Event& e) {
    json value;
    switch (e.kind) {
    case Kind::key: key_ = *e.text; return false;
    case Kind::endObject:
    case Kind::endArray: open_.pop_back(); return open_.empty();
    case Kind::startObject: value = json::object(); break;
    case Kind::startArray: value = json::array(); break;
    case Kind::null: break;
    case Kind::boolean: value = e.truth; break;
    case Kind::integer: value = e.integer; break;
    case Kind::unsignedInteger: value = e.unsignedInteger; break;
    case Kind::floating: value = e.floating; break;
    case Kind::string: value = *e.text; break;
    }
    json* slot;
    if (open_.empty()) {
        root_ = std::move(value);
        slot = &root_;
    } else if (open_.back()->is_array()) {
        open_.back()->push_back(std::move(value));
        slot = &open_.back()->back();
    } else {
        // A repeated key keeps its last value, as in a parsed tree.
        slot = &(*open_.back())[key_];
        *slot = std::move(value);
    }
    if (e.opens()) {
        open_.push_back(slot);
        return false;
    }
    return open_.empty();
}

void PeerReader::begin(Peer& target) {
    peer_ = &target;
    depth_ = 0;
    notObject_ = false;
    member_ = -1;
    buildingTags_ = false;
    got_.fill(Got::absent);
}

bool PeerReader::feed(const Event& e) {
    if (buildingTags_) {
        if (tags_.feed(e)) {
            peer_->tags = tags_.take();
            buildingTags_ = false;
        }
        return false;
    }
    if (e.opens()) {
        if (depth_ == 0) {
            notObject_ = e.kind != Kind::startObject;
        } else if (depth_ == 1 && !notObject_ && container(e)) {
            return false;
        }
        ++depth_;
        return false;
    }
    if (e.closes()) return --depth_ == 0;
    if (depth_ == 0) {
        notObject_ = true;  // a record that is a plain value
        return true;
    }
    if (depth_ == 1 && !notObject_) {
        if (e.kind == Kind::key) member_ = memberOf(*e.text);
        else scalar(e);
    }
    return false;
}

void PeerReader::scalar(const Event& e) {
    if (member_ < 0) return;
    auto& got = got_[static_cast<std::size_t>(member_)];
    if (member_ < kTexts) {
        auto& text = peer_->*kTextMembers[member_];
        if (e.kind == Kind::string) text.assign(*e.text);
        else text.clear();
        got = e.kind == Kind::string || e.kind == Kind::null ? Got::ok : Got::wrongKind;
        return;
    }
    switch (member_) {
    case kTags:
        peer_->tags = json::array();
        got = e.kind == Kind::null ? Got::ok : Got::wrongKind;
        break;
    case kForceAlwaysRelay: peer_->forceAlwaysRelay = e.kind == Kind::string && *e.text == "true"; break;
    case kNote:
        if (e.kind == Kind::string) peer_->note.assign(*e.text);
        else peer_->note.clear();
        break;
    case kSameServer:
        if (e.kind == Kind::boolean) peer_->sameServer = e.truth;
        else peer_->sameServer.reset();
        got = e.kind == Kind::boolean || e.kind == Kind::null ? Got::ok : Got::wrongKind;
        break;
    }
}

bool PeerReader::container(const Event& e) {
    if (member_ == kTags && e.kind == Kind::startArray) {
        got_[kTags] = Got::ok;
        tags_.feed(e);
        buildingTags_ = true;
        return true;
    }
    // Any other container: a wrong kind where a kind is required, else the
    // member's empty value; then passed over.
    if (member_ < 0) return false;
    if (member_ < kTexts) (peer_->*kTextMembers[member_]).clear();
    if (member_ == kForceAlwaysRelay) peer_->forceAlwaysRelay = false;
    if (member_ == kNote) peer_->note.clear();
    if (member_ == kTags) peer_->tags = json::array();
    if (member_ == kSameServer) peer_->sameServer.reset();
    if (member_ < kTexts || member_ == kTags || member_ == kSameServer) got_[static_cast<std::size_t>(member_)] = Got::wrongKind;
    return false;
}

std::optional<std::string> PeerReader::error() const {
    if (notObject_) return std::string("type error: a peer is not an object");
    for (int i = 0; i < kTexts; ++i)
        if (got_[static_cast<std::size_t>(i)] == Got::wrongKind) return std::string("type error: \"") + kNames[i] + "\" is not a text";
    if (got_[kTags] == Got::wrongKind) return std::string("type error: \"tags\" is not a list");
    if (got_[kSameServer] == Got::wrongKind) return std::string("type error: \"same_server\" is not a truth value");
    return std::nullopt;
}

}  // namespace app::peer_stream
