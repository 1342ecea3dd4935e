#pragma once

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>

namespace ui_engine {

// Instances of one window engine, found by their type and an optional tag
// (the window's process-wide session object, tab controllers, per-peer
// states). Each engine has its own registry; nothing is shared between windows.
class InstanceRegistry {
public:
    // Registers value under (T, tag), replacing an earlier one. A permanent
    // instance survives remove() unless it is forced.
    template <typename T>
    void put(std::shared_ptr<T> value, const std::string& tag = {}, bool permanent = false) {
        entries_[Key{std::type_index(typeid(T)), tag}] = Entry{std::static_pointer_cast<void>(std::move(value)), permanent};
    }

    template <typename T>
    std::shared_ptr<T> find(const std::string& tag = {}) const {
        auto it = entries_.find(Key{std::type_index(typeid(T)), tag});
        if (it == entries_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second.value);
    }

    template <typename T>
    bool is_registered(const std::string& tag = {}) const {
        return entries_.contains(Key{std::type_index(typeid(T)), tag});
    }

    // Answers whether something was removed.
    template <typename T>
    bool remove(const std::string& tag = {}, bool force = false) {
        auto it = entries_.find(Key{std::type_index(typeid(T)), tag});
        if (it == entries_.end() || (it->second.permanent && !force)) return false;
        entries_.erase(it);
        return true;
    }

    std::size_t size() const { return entries_.size(); }

    // Drops every instance, permanent ones too. Destructors that reach the
    // registry meanwhile find it empty.
    void clear() {
        auto old = std::move(entries_);
        entries_.clear();
        old.clear();
    }

private:
    struct Key {
        std::type_index type;
        std::string tag;
        bool operator<(const Key& other) const {
            if (type != other.type) return type < other.type;
            return tag < other.tag;
        }
    };
    struct Entry {
        std::shared_ptr<void> value;
        bool permanent = false;
    };
    std::map<Key, Entry> entries_;
};

}  // namespace ui_engine
