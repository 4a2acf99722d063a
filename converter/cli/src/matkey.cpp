/*
 * Orders material keys and gives them indices, which stay valid because keys are only appended
 * here.
 */
#include "matkey.h"

#include <tuple>

namespace velmora {

bool MatKey::operator<(const MatKey& o) const {
    return std::tie(red, green, blue, alpha, texture, alpha_mode) <
           std::tie(o.red, o.green, o.blue, o.alpha, o.texture, o.alpha_mode);
}

int MaterialTable::intern(const MatKey& k) {
    // try_emplace ignores the offered position when the key exists, so the earlier index is
    // returned.
    auto [it, inserted] = index.try_emplace(k, static_cast<int>(keys.size()));
    if (inserted) keys.push_back(k);
    return it->second;
}

int MaterialTable::add_edge_key() {
    keys.push_back(kEdgeKey);
    return static_cast<int>(keys.size()) - 1;
}

}  // namespace velmora
