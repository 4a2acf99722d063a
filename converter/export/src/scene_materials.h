// Colour lookup of scene building: material ids -> raw materials -> RGBA keys.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "velmora/raw.h"

namespace velmora {

using ColorKey = std::array<int, 4>;

// (red, green, blue, alpha255) of a material; alpha255 is its opacity clamped to 0..1 (a NaN
// opacity counts as opaque) times 255, rounded half away from zero. Empty for null.
std::optional<ColorKey> material_color(const std::shared_ptr<RawMaterial>& material);

// The material an id names: through material_names, then materials, then materials_by_key.
// Null when the id is empty or leads nowhere.
std::shared_ptr<RawMaterial> find_material(const RawParsed& raw,
                                           const std::optional<std::int64_t>& id);

}  // namespace velmora
