#pragma once

// Large texts of peers (an address-book page, the address-book cache) read
// event by event straight into `Peer`s: no JSON tree is built, moved from and
// torn down for thousands of records. Each reader accepts and refuses exactly
// what parsing the text whole and `Peer::fromJson` of each record would.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/peer_model.h"

namespace app::peer_stream {

enum class Kind { null, boolean, integer, unsignedInteger, floating, string, startObject, key, endObject, startArray, endArray };

struct Event {
    Kind kind;
    const std::string* text = nullptr;  // of string and key
    bool truth = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;

    bool opens() const { return kind == Kind::startObject || kind == Kind::startArray; }
    bool closes() const { return kind == Kind::endObject || kind == Kind::endArray; }
};

// The parser's event interface, every event handed to `on` as one Event.
class Handler {
public:
    virtual ~Handler() = default;
    // False stops the parse.
    virtual bool on(const Event& event) = 0;

    bool null() { return on(Event{Kind::null}); }
    bool boolean(bool value) {
        Event e{Kind::boolean};
        e.truth = value;
        return on(e);
    }
    bool number_integer(std::int64_t value) {
        Event e{Kind::integer};
        e.integer = value;
        return on(e);
    }
    bool number_unsigned(std::uint64_t value) {
        Event e{Kind::unsignedInteger};
        e.unsignedInteger = value;
        return on(e);
    }
    bool number_float(double value, const std::string&) {
        Event e{Kind::floating};
        e.floating = value;
        return on(e);
    }
    bool string(std::string& value) {
        Event e{Kind::string};
        e.text = &value;
        return on(e);
    }
    bool binary(nlohmann::json::binary_t&) { return false; }  // never in JSON text
    bool start_object(std::size_t) { return on(Event{Kind::startObject}); }
    bool key(std::string& value) {
        Event e{Kind::key};
        e.text = &value;
        return on(e);
    }
    bool end_object() { return on(Event{Kind::endObject}); }
    bool start_array(std::size_t) { return on(Event{Kind::startArray}); }
    bool end_array() { return on(Event{Kind::endArray}); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// Whether the whole text is JSON (nothing after its value), its events given
// to the handler.
bool parse(const std::string& text, Handler& handler);

// One value rebuilt as a tree from its events (a small member kept whole).
class ValueBuilder {
public:
    // True once the value is complete; take() then gives it.
    bool feed(const Event& event);
    nlohmann::json take() { return std::move(root_); }

private:
    nlohmann::json root_;
    std::vector<nlohmann::json*> open_;
    std::string key_;
};

// Passes over one value.
class Skipper {
public:
    bool feed(const Event& event) {
        if (event.opens()) ++depth_;
        else if (event.closes()) --depth_;
        else if (event.kind == Kind::key) return false;
        return depth_ == 0;
    }

private:
    int depth_ = 0;
};

// One record of a list of peers, decoded into the Peer it is given as
// Peer::fromJson decodes the record's tree: a repeated member counts with its
// last value, a value of the wrong kind fails the record.
class PeerReader {
public:
    // Starts a record; `target` is a fresh Peer.
    void begin(Peer& target);
    // True once the record is complete.
    bool feed(const Event& event);
    bool isObject() const { return !notObject_; }
    // The record's failure, worded as Peer::fromJson words it.
    std::optional<std::string> error() const;

private:
    enum class Got { absent, ok, wrongKind };
    static constexpr std::size_t kMembers = 15;
    void scalar(const Event& event);
    // A container begins as the member's value; false when it is passed over.
    bool container(const Event& event);

    Peer* peer_ = nullptr;
    int depth_ = 0;
    bool notObject_ = false;
    int member_ = -1;
    bool buildingTags_ = false;
    ValueBuilder tags_;
    std::array<Got, kMembers> got_{};
};

}  // namespace app::peer_stream
