#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace app {

// A small map that walks its entries in the order they were first added:
// replacing the value of a key keeps its place, removing a key closes the gap.
// Meant for the few entries a session holds (its terminals); lookups are linear.
template <typename K, typename V>
class InsertionOrderedMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    iterator find(const K& key) {
        return std::find_if(entries_.begin(), entries_.end(), [&key](const value_type& e) { return e.first == key; });
    }
    const_iterator find(const K& key) const {
        return std::find_if(entries_.begin(), entries_.end(), [&key](const value_type& e) { return e.first == key; });
    }
    bool contains(const K& key) const { return find(key) != end(); }

    // The value of `key`, added last (default-made) when the key is new.
    V& operator[](const K& key) {
        if (auto it = find(key); it != end()) return it->second;
        entries_.emplace_back(key, V{});
        return entries_.back().second;
    }

    std::size_t erase(const K& key) {
        auto it = find(key);
        if (it == end()) return 0;
        entries_.erase(it);
        return 1;
    }
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<value_type> entries_;
};

}  // namespace app
