/*
 * Turns an optional material id into a shared raw material, and a material into four integers that
 * can be compared exactly.
 */
#include "scene_materials.h"

#include <cmath>

namespace velmora {

std::optional<ColorKey> material_color(const std::shared_ptr<RawMaterial>& material) {
    if (!material) return std::nullopt;
    double a = material->opacity;
    if (std::isnan(a)) a = 1.0;  // a cast of NaN to int is undefined
    if (a < 0.0) a = 0.0;
    if (a > 1.0) a = 1.0;
    // Only opacity is clamped; an opacity of 0.5 gives 127.5, stored as 128.
    return ColorKey{material->red, material->green, material->blue,
                static_cast<int>(std::round(a * 255.0))};
}

std::shared_ptr<RawMaterial> find_material(const RawParsed& raw,
                                           const std::optional<std::int64_t>& id) {
    if (!id) return nullptr;
    auto name = raw.material_names.find(*id);
    if (name == raw.material_names.end()) return nullptr;
    // A hit here ends the search even when the stored pointer is null.
    if (auto m = raw.materials.find(name->second); m != raw.materials.end()) return m->second;
    if (auto m = raw.materials_by_key.find(name->second); m != raw.materials_by_key.end())
        return m->second;
    return nullptr;
}

}  // namespace velmora
