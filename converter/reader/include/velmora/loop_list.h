// A face's loops (outer first, then holes), each a list of edge uses, in one heap block: the
// loop count, each loop's end, then every use. A model holds hundreds of thousands of faces;
// a vector of vectors costs two allocations and 24 bytes more per face, and its many small
// blocks scatter through the heap. Reads like a vector of vectors; built whole or by adding
// a loop at a time (which copies the block: for the few loops a face has).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "velmora/raw.h"

namespace velmora {

// One loop's uses, pointing into the list that holds them.
using LoopView = std::span<const CoEdge>;

class LoopList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = LoopView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = LoopView;

        const_iterator() = default;
        const_iterator(const LoopList* list, std::size_t i) : list_(list), i_(i) {}
        LoopView operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const LoopList* list_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = const_iterator;
    using value_type = LoopView;
    using size_type = std::size_t;

    LoopList() = default;
    LoopList(std::initializer_list<std::vector<CoEdge>> loops) { assign(loops.begin(), loops.end()); }
    LoopList(const std::vector<std::vector<CoEdge>>& loops) { assign(loops.begin(), loops.end()); }
    LoopList(const LoopList& o) : block_(copy_of(o)) {}
    LoopList(LoopList&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
    LoopList& operator=(const LoopList& o) {
        if (this != &o) reset(copy_of(o));
        return *this;
    }
    LoopList& operator=(LoopList&& o) noexcept {
        if (this != &o) {
            reset(o.block_);
            o.block_ = nullptr;
        }
        return *this;
    }
    LoopList& operator=(std::initializer_list<std::vector<CoEdge>> loops) {
        assign(loops.begin(), loops.end());
        return *this;
    }
    LoopList& operator=(const std::vector<std::vector<CoEdge>>& loops) {
        assign(loops.begin(), loops.end());
        return *this;
    }
    ~LoopList() { reset(nullptr); }

    // Loops [first, last), each a range of uses.
    template <class It>
    void assign(It first, It last) {
        std::size_t n = 0, uses = 0;
        for (It it = first; it != last; ++it, ++n) uses += std::size(*it);
        if (n == 0) return reset(nullptr);
        std::uint32_t* b = allocate(n, uses);
        CoEdge* out = uses_of(b);
        std::size_t end = 0;
        std::size_t l = 0;
        for (It it = first; it != last; ++it, ++l) {
            for (const CoEdge& c : *it) out[end++] = c;
            b[1 + l] = static_cast<std::uint32_t>(end);
        }
        reset(b);
    }
    // Loops given as flat uses and each loop's end in them (ascending, the last at most
    // uses.size()): how a decoder gathers them.
    void assign_flat(const CoEdge* uses, const std::uint32_t* ends, std::size_t n) {
        if (n == 0) return reset(nullptr);
        const std::size_t total = ends[n - 1];
        std::uint32_t* b = allocate(n, total);
        std::memcpy(b + 1, ends, n * sizeof(std::uint32_t));
        if (total) std::memcpy(static_cast<void*>(uses_of(b)), uses, total * sizeof(CoEdge));
        reset(b);
    }
    template <class Loop>
    void push_back(const Loop& loop) {
        std::vector<std::vector<CoEdge>> all;
        all.reserve(size() + 1);
        for (LoopView l : *this) all.emplace_back(l.begin(), l.end());
        all.emplace_back(std::begin(loop), std::end(loop));
        assign(all.begin(), all.end());
    }
    void push_back(std::initializer_list<CoEdge> loop) {
        push_back(std::vector<CoEdge>(loop));
    }
    void clear() { reset(nullptr); }

    std::size_t size() const { return block_ ? block_[0] : 0; }
    bool empty() const { return size() == 0; }
    // Uses over all loops.
    std::size_t use_count() const { return block_ && block_[0] ? block_[block_[0]] : 0; }
    LoopView operator[](std::size_t i) const {
        const std::uint32_t first = i == 0 ? 0 : block_[i];
        return {uses_of(block_) + first, block_[1 + i] - first};
    }
    LoopView at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("LoopList::at");
        return (*this)[i];
    }
    LoopView front() const { return (*this)[0]; }
    LoopView back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    // Words before the uses: the count and the ends, rounded up to keep the uses aligned.
    static std::size_t head_words(std::size_t n) { return (1 + n + 1) / 2 * 2; }
    static CoEdge* uses_of(std::uint32_t* b) {
        return reinterpret_cast<CoEdge*>(b + head_words(b[0]));
    }
    static const CoEdge* uses_of(const std::uint32_t* b) {
        return reinterpret_cast<const CoEdge*>(b + head_words(b[0]));
    }
    static std::size_t bytes_of(std::size_t n, std::size_t uses) {
        return head_words(n) * sizeof(std::uint32_t) + uses * sizeof(CoEdge);
    }
    // A block for n loops of `uses` uses in all; null for no loops.
    static std::uint32_t* allocate(std::size_t n, std::size_t uses) {
        if (n == 0) return nullptr;
        if (n >= 0xFFFFFFFFu || uses >= 0xFFFFFFFFu) throw std::length_error("LoopList");
        auto* b = static_cast<std::uint32_t*>(::operator new(bytes_of(n, uses)));
        b[0] = static_cast<std::uint32_t>(n);
        return b;
    }
    static std::uint32_t* copy_of(const LoopList& o) {
        if (!o.block_) return nullptr;
        const std::size_t bytes = bytes_of(o.size(), o.use_count());
        auto* b = static_cast<std::uint32_t*>(::operator new(bytes));
        std::memcpy(b, o.block_, bytes);
        return b;
    }
    void reset(std::uint32_t* b) {
        if (block_) ::operator delete(block_);
        block_ = b;
    }

    std::uint32_t* block_ = nullptr;
};

}  // namespace velmora
