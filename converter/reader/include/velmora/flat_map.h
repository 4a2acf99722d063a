// An ordered map kept as one sorted array: the records' maps keyed by id. Iteration runs in
// ascending key order and lookups halve the array, as with std::map, but an entry costs its
// own bytes only (no node, no pointers) and a walk over the map reads memory in order.
//
// Ids arrive ascending in file order, so a map is built by appending: inserting a key above
// the last one is constant time. Inserting below it shifts the entries above, so a map built
// in another order is collected first (append_unsorted) and sorted once (settle).
// Unlike std::map, an insertion moves the entries: references and iterators into the map do
// not survive it (take a copy first: `V copy = m[a]; m[b] = copy;`).
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace velmora {

template <class K, class V, class Compare = std::less<K>>
class FlatMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using storage = std::vector<value_type>;
    using iterator = typename storage::iterator;
    using const_iterator = typename storage::const_iterator;
    using reverse_iterator = typename storage::reverse_iterator;
    using const_reverse_iterator = typename storage::const_reverse_iterator;
    using size_type = std::size_t;

    FlatMap() = default;
    // As std::map from a list: of equal keys the first is kept.
    FlatMap(std::initializer_list<value_type> list) {
        for (const value_type& e : list) insert(e);
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const_iterator cbegin() const { return entries_.cbegin(); }
    const_iterator cend() const { return entries_.cend(); }
    reverse_iterator rbegin() { return entries_.rbegin(); }
    reverse_iterator rend() { return entries_.rend(); }
    const_reverse_iterator rbegin() const { return entries_.rbegin(); }
    const_reverse_iterator rend() const { return entries_.rend(); }

    size_type size() const { return entries_.size(); }
    bool empty() const { return size() == 0; }
    void clear() {
        entries_.clear();
        unsorted_ = false;
    }
    void reserve(size_type n) { entries_.reserve(n); }
    size_type capacity() const { return entries_.capacity(); }
    // Gives the storage back: a spent map holds nothing.
    void release() {
        storage().swap(entries_);
        unsorted_ = false;
    }

    iterator lower_bound(const K& k) {
        return std::lower_bound(entries_.begin(), end(), k, key_less());
    }
    const_iterator lower_bound(const K& k) const {
        return std::lower_bound(entries_.begin(), end(), k, key_less());
    }
    iterator upper_bound(const K& k) {
        return std::upper_bound(entries_.begin(), end(), k, less_key());
    }
    const_iterator upper_bound(const K& k) const {
        return std::upper_bound(entries_.begin(), end(), k, less_key());
    }
    iterator find(const K& k) {
        auto it = lower_bound(k);
        return it != end() && !cmp_(k, it->first) ? it : end();
    }
    const_iterator find(const K& k) const {
        auto it = lower_bound(k);
        return it != end() && !cmp_(k, it->first) ? it : end();
    }
    size_type count(const K& k) const { return find(k) != end() ? 1 : 0; }
    bool contains(const K& k) const { return find(k) != end(); }

    V& at(const K& k) {
        auto it = find(k);
        if (it == end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }
    const V& at(const K& k) const {
        auto it = find(k);
        if (it == end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }

    V& operator[](const K& k) { return try_emplace(k).first->second; }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(const K& k, Args&&... args) {
        auto [it, found] = slot(k);
        if (found) return {it, false};
        return {entries_.emplace(it, std::piecewise_construct, std::forward_as_tuple(k),
                                 std::forward_as_tuple(std::forward<Args>(args)...)),
                true};
    }
    template <class... Args>
    std::pair<iterator, bool> emplace(const K& k, Args&&... args) {
        return try_emplace(k, std::forward<Args>(args)...);
    }
    std::pair<iterator, bool> insert(const value_type& e) { return try_emplace(e.first, e.second); }
    std::pair<iterator, bool> insert(value_type&& e) {
        return try_emplace(e.first, std::move(e.second));
    }
    template <class M>
    std::pair<iterator, bool> insert_or_assign(const K& k, M&& value) {
        auto [it, found] = slot(k);
        if (found) {
            it->second = std::forward<M>(value);
            return {it, false};
        }
        return {entries_.emplace(it, k, std::forward<M>(value)), true};
    }

    iterator erase(const_iterator pos) { return entries_.erase(pos); }
    iterator erase(iterator pos) { return entries_.erase(pos); }
    size_type erase(const K& k) {
        auto it = find(k);
        if (it == end()) return 0;
        entries_.erase(it);
        return 1;
    }

    // Building in any order: entries are appended as they come (the map is not usable until
    // settle), and settle sorts them once; of equal keys the last appended is kept, as
    // insert_or_assign in the same order would keep it.
    template <class... Args>
    V& append_unsorted(const K& k, Args&&... args) {
        if (!unsorted_ && !entries_.empty() && !cmp_(entries_.back().first, k)) unsorted_ = true;
        return entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(k),
                                     std::forward_as_tuple(std::forward<Args>(args)...))
            .second;
    }
    // merge(kept, earlier) runs for each entry that a later one with the same key replaces,
    // latest first, before it is dropped; the default drops it unseen.
    template <class Merge>
    void settle(Merge merge) {
        if (!unsorted_) return;
        unsorted_ = false;
        std::stable_sort(entries_.begin(), entries_.end(), less_entries());
        auto out = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto last = it;
            while (last + 1 != entries_.end() && !cmp_(it->first, (last + 1)->first)) ++last;
            // The latest replaced entry first.
            for (auto dropped = last; dropped != it;) merge(last->second, (--dropped)->second);
            if (out != last) *out = std::move(*last);
            ++out;
            it = last + 1;
        }
        entries_.erase(out, entries_.end());
    }
    void settle() {
        settle([](V&, V&) {});
    }
    // False between an out-of-order append_unsorted and the next settle.
    bool settled() const { return !unsorted_; }

    friend bool operator==(const FlatMap& a, const FlatMap& b) { return a.entries_ == b.entries_; }

private:
    struct KeyLess {
        const Compare& cmp;
        bool operator()(const value_type& e, const K& k) const { return cmp(e.first, k); }
    };
    struct LessKey {
        const Compare& cmp;
        bool operator()(const K& k, const value_type& e) const { return cmp(k, e.first); }
    };
    struct LessEntries {
        const Compare& cmp;
        bool operator()(const value_type& a, const value_type& b) const {
            return cmp(a.first, b.first);
        }
    };
    KeyLess key_less() const { return {cmp_}; }
    LessKey less_key() const { return {cmp_}; }
    LessEntries less_entries() const { return {cmp_}; }

    // Where k is or belongs; the common case, a key above the last, without a search.
    std::pair<iterator, bool> slot(const K& k) {
        if (entries_.empty() || cmp_(entries_.back().first, k)) return {entries_.end(), false};
        auto it = lower_bound(k);
        return {it, !cmp_(k, it->first)};
    }

    storage entries_;
    bool unsorted_ = false;  // appended out of order since the last settle
    [[no_unique_address]] Compare cmp_{};
};

}  // namespace velmora
