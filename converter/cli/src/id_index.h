// Constant-time lookups into one of the model's id maps. A large definition's faces name
// hundreds of thousands of edges and vertices; finding each in an ordered map costs a chain
// of cache misses, so the map is flattened once per definition instead.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace velmora {

template <class T>
class IdIndex {
public:
    template <class Map>
    explicit IdIndex(const Map& m) {
        if (m.empty()) return;
        lo_ = m.begin()->first;
        const std::int64_t hi = m.rbegin()->first;
        // Ids are usually handed out in sequence, vertices, edges and faces from one counter:
        // a table over their span when that span is within a few times the count (a pointer
        // per id costs less than the map's own node per entry); otherwise a sorted list (the
        // map's order), searched per lookup.
        const std::uint64_t span =
            static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo_) + 1;
        if (span != 0 && span <= 8 * static_cast<std::uint64_t>(m.size()) + 1024) {
            dense_.assign(span, nullptr);
            for (const auto& [id, v] : m)
                dense_[static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(lo_)] = &v;
        } else {
            sparse_.reserve(m.size());
            for (const auto& [id, v] : m) sparse_.emplace_back(id, &v);
        }
    }

    // Null when the map has no such id.
    const T* find(std::int64_t id) const {
        if (!dense_.empty()) {
            const std::uint64_t k =
                static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(lo_);
            return k < dense_.size() ? dense_[k] : nullptr;
        }
        auto it = std::lower_bound(
            sparse_.begin(), sparse_.end(), id,
            [](const std::pair<std::int64_t, const T*>& e, std::int64_t v) { return e.first < v; });
        return it != sparse_.end() && it->first == id ? it->second : nullptr;
    }

private:
    std::int64_t lo_ = 0;
    std::vector<const T*> dense_;
    std::vector<std::pair<std::int64_t, const T*>> sparse_;
};

}  // namespace velmora
