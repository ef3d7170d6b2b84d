// A node's settings: names and their values, kept as one sorted array of pairs. What a
// std::map<std::string, FiniteFloat> is to its callers (find, contains, count, at, [],
// insert_or_assign, emplace, try_emplace, erase, lower_bound, iteration in ascending name order with
// .first and .second, comparison), looked up by any text, at a fraction of its memory: a patch holds a
// few settings on each of thousands of nodes, and a map spends a heap block and three pointers on
// every one of them. A name is a ShortText: most setting names fit in its 15 inline bytes, so a
// setting takes 24 bytes in all.
//
// Unlike a map's, its elements move when another is added or removed: an iterator, pointer or
// reference into it is good only until the next insertion or erasure. Adding names in ascending
// order appends; adding them in any order costs a shift of the later ones, so readers that take
// many names in no particular order gather them and make the whole map with fromList.
#pragma once

#include "SynthEngine/patch/FiniteFloat.h"
#include "SynthEngine/patch/ShortText.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

class ParamMap {
public:
    using key_type = ShortText;
    using mapped_type = FiniteFloat;
    using value_type = std::pair<ShortText, FiniteFloat>;
    using size_type = std::size_t;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    ParamMap() = default;
    // As a map made of the list: the first of equal names is kept.
    ParamMap(std::initializer_list<value_type> list) {
        for (const value_type& item : list) try_emplace(item.first, item.second);
    }
    // From a map of names to values (already in order, names unique).
    template <class Value>
        requires std::constructible_from<FiniteFloat, const Value&>
    ParamMap(const std::map<std::string, Value>& map) {
        items_.reserve(map.size());
        for (const auto& [name, value] : map) items_.emplace_back(name, FiniteFloat(value));
    }

    // The map of the pairs in any order, the last of equal names winning (as insert_or_assign of
    // each in turn would make it), in O(n log n).
    static ParamMap fromList(std::vector<value_type> items) {
        std::stable_sort(items.begin(), items.end(),
                         [](const value_type& a, const value_type& b) { return a.first < b.first; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i + 1 < items.size() && items[i + 1].first == items[i].first) continue;
            if (kept != i) items[kept] = std::move(items[i]);
            ++kept;
        }
        items.erase(items.begin() + std::ptrdiff_t(kept), items.end());
        ParamMap map;
        map.items_ = std::move(items);
        return map;
    }

    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }
    const_iterator cbegin() const noexcept { return items_.cbegin(); }
    const_iterator cend() const noexcept { return items_.cend(); }

    size_type size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    void clear() noexcept { items_.clear(); }
    // Room for this many settings, so that adding them in order allocates once.
    void reserve(size_type count) { items_.reserve(count); }
    // The last name in order, which a name must pass to be appended; only when not empty.
    const value_type& back() const { return items_.back(); }

    iterator lower_bound(std::string_view name) {
        return begin() + (std::as_const(*this).lower_bound(name) - cbegin());
    }
    const_iterator lower_bound(std::string_view name) const {
        if (items_.empty() || items_.back().first < name) return items_.end();
        return std::lower_bound(items_.begin(), items_.end(), name,
                                [](const value_type& item, std::string_view key) { return item.first < key; });
    }
    iterator upper_bound(std::string_view name) {
        const iterator at = lower_bound(name);
        return at != end() && at->first == name ? at + 1 : at;
    }
    const_iterator upper_bound(std::string_view name) const {
        const const_iterator at = lower_bound(name);
        return at != end() && at->first == name ? at + 1 : at;
    }
    iterator find(std::string_view name) {
        const iterator at = lower_bound(name);
        return at != end() && at->first == name ? at : end();
    }
    const_iterator find(std::string_view name) const {
        const const_iterator at = lower_bound(name);
        return at != end() && at->first == name ? at : end();
    }
    bool contains(std::string_view name) const { return find(name) != end(); }
    size_type count(std::string_view name) const { return contains(name) ? 1 : 0; }

    // The value of the name; throws std::out_of_range when there is none.
    FiniteFloat& at(std::string_view name) {
        const iterator found = find(name);
        if (found == end()) throw std::out_of_range("ParamMap::at: no such setting");
        return found->second;
    }
    const FiniteFloat& at(std::string_view name) const {
        const const_iterator found = find(name);
        if (found == end()) throw std::out_of_range("ParamMap::at: no such setting");
        return found->second;
    }
    // The value of the name, a zero added first when there is none.
    FiniteFloat& operator[](std::string_view name) { return try_emplace(name).first->second; }

    // Adds the pair unless the name is there; the place of the name's pair, and whether it was added.
    template <class Name, class... Value>
        requires std::convertible_to<const Name&, std::string_view>
    std::pair<iterator, bool> try_emplace(Name&& name, Value&&... value) {
        const iterator at = lower_bound(std::string_view(name));
        if (at != end() && at->first == std::string_view(name)) return {at, false};
        return {items_.emplace(at, std::piecewise_construct, std::forward_as_tuple(std::forward<Name>(name)),
                               std::forward_as_tuple(std::forward<Value>(value)...)),
                true};
    }
    template <class Name, class Value>
        requires std::convertible_to<const Name&, std::string_view>
    std::pair<iterator, bool> emplace(Name&& name, Value&& value) {
        return try_emplace(std::forward<Name>(name), std::forward<Value>(value));
    }
    std::pair<iterator, bool> insert(const value_type& item) { return try_emplace(item.first, item.second); }
    std::pair<iterator, bool> insert(value_type&& item) { return try_emplace(std::move(item.first), item.second); }
    // Adds the pair, or sets the value of the name that is there.
    template <class Name, class Value>
        requires std::convertible_to<const Name&, std::string_view>
    std::pair<iterator, bool> insert_or_assign(Name&& name, Value&& value) {
        const iterator at = lower_bound(std::string_view(name));
        if (at != end() && at->first == std::string_view(name)) {
            at->second = std::forward<Value>(value);
            return {at, false};
        }
        return {items_.emplace(at, std::piecewise_construct, std::forward_as_tuple(std::forward<Name>(name)),
                               std::forward_as_tuple(std::forward<Value>(value))),
                true};
    }

    iterator erase(const_iterator at) { return items_.erase(at); }
    iterator erase(iterator at) { return items_.erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return items_.erase(first, last); }
    size_type erase(std::string_view name) {
        const const_iterator found = std::as_const(*this).find(name);
        if (found == cend()) return 0;
        items_.erase(found);
        return 1;
    }

    void swap(ParamMap& other) noexcept { items_.swap(other.items_); }
    bool operator==(const ParamMap&) const = default;

private:
    std::vector<value_type> items_; // ascending by name, names unique
};

} // namespace vl
