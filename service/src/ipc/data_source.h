#pragma once

// The two sources that the message readers read from: the message text itself
// (`TextSource`, when a union's tag comes before its content) and a held value
// (`ValueSource`, when the content came first and was kept as a tree). Every
// reader of the schema is written once against this interface, so both ways
// accept and reject the same forms; where the rules let them differ, a reader
// asks `Src::buffered`.
//
// Internal to the schema readers: the methods throw `json::ReadError`, which
// `Data::deserialize` and the other entry points catch.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_reader.h"

namespace kestrova::ipc::detail {

class ValueSource;

// Its steps are forced inline: each is one call of the reader, and the
// compiler otherwise leaves many of them as calls in the larger readers.
class TextSource {
public:
    static constexpr bool buffered = false;
    using Held = json::Value;

    explicit TextSource(json::Reader& reader) : r_(reader) {}

    [[gnu::always_inline]] json::Kind peek() { return r_.peek(); }
    [[gnu::always_inline]] void null() { r_.read_null(); }
    [[gnu::always_inline]] bool boolean() { return r_.read_bool(); }
    json::Number number() { return r_.read_number(); }
    float to_float(const json::Number& n) const { return r_.to_float(n); }
    double to_double(const json::Number& n) const { return r_.to_double(n); }
    [[gnu::always_inline]] void string(std::string& out) { r_.read_string(out); }
    [[gnu::always_inline]] std::string_view string_view() { return r_.read_string_view(scratch_); }
    [[gnu::always_inline]] void begin_array() { r_.begin_array(); }
    [[gnu::always_inline]] bool next_element() { return r_.next_element(); }
    [[gnu::always_inline]] void begin_object() { r_.begin_object(); }
    [[gnu::always_inline]] bool next_key(std::string_view& key) { return r_.next_key(key); }
    void skip() { r_.skip_value(); }
    bool empty_object() { return false; }
    Held hold() { return r_.parse_value(); }
    template <typename F>
    decltype(auto) with_held(Held& held, F&& fn);
    [[noreturn]] void fail(json::ErrorKind kind, std::string message) const {
        r_.fail(kind, std::move(message));
    }
    const json::Reader& reader() const { return r_; }

private:
    json::Reader& r_;
    std::string scratch_;
};

// Walks a held value; strings are moved out of it, so a held value is read
// once. Errors are reported at the position of the text reader that held it.
class ValueSource {
public:
    static constexpr bool buffered = true;
    using Held = json::Value*;

    ValueSource(json::Value& root, const json::Reader& origin) : cur_(&root), origin_(origin) {}

    json::Kind peek() const { return cur_->kind; }
    void null() { expect(json::Kind::null, "expected null"); }
    bool boolean() {
        expect(json::Kind::boolean, "expected a boolean");
        return cur_->boolean;
    }
    json::Number number() {
        expect(json::Kind::number, "expected a number");
        return cur_->number();
    }
    float to_float(const json::Number& n) const { return origin_.to_float(n); }
    double to_double(const json::Number& n) const { return origin_.to_double(n); }
    void string(std::string& out) {
        expect(json::Kind::string, "expected a string");
        out = std::move(cur_->text);
    }
    std::string_view string_view() {
        expect(json::Kind::string, "expected a string");
        return cur_->text;
    }
    void begin_array() {
        expect(json::Kind::array, "expected a sequence");
        stack_.push_back({cur_, 0});
    }
    bool next_element() {
        Frame& f = stack_.back();
        if (f.index < f.node->items.size()) {
            cur_ = &f.node->items[f.index++];
            return true;
        }
        stack_.pop_back();
        return false;
    }
    void begin_object() {
        expect(json::Kind::object, "expected a map");
        stack_.push_back({cur_, 0});
    }
    bool next_key(std::string_view& key) {
        Frame& f = stack_.back();
        if (f.index < f.node->members.size()) {
            auto& member = f.node->members[f.index++];
            key = member.first;
            cur_ = &member.second;
            return true;
        }
        stack_.pop_back();
        return false;
    }
    void skip() {}
    bool empty_object() const { return cur_->kind == json::Kind::object && cur_->members.empty(); }
    Held hold() { return cur_; }
    template <typename F>
    decltype(auto) with_held(Held& held, F&& fn) {
        ValueSource inner(*held, origin_);
        return fn(inner);
    }
    [[noreturn]] void fail(json::ErrorKind kind, std::string message) const {
        origin_.fail(kind, std::move(message));
    }
    const json::Reader& reader() const { return origin_; }

private:
    struct Frame {
        json::Value* node;
        std::size_t index;
    };
    void expect(json::Kind kind, const char* message) const {
        if (cur_->kind != kind) fail(json::ErrorKind::invalid_type, message);
    }

    json::Value* cur_;
    const json::Reader& origin_;
    std::vector<Frame> stack_;
};

template <typename F>
decltype(auto) TextSource::with_held(Held& held, F&& fn) {
    ValueSource inner(held, r_);
    return fn(inner);
}

}  // namespace kestrova::ipc::detail
