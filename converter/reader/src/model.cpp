#include "velmora/model.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace velmora {

Material* SkpModel::material_by_id(std::int64_t id) {
    auto it = material_index.find(id);
    return it == material_index.end() ? nullptr : &materials[it->second];
}

const Material* SkpModel::material_by_id(std::int64_t id) const {
    auto it = material_index.find(id);
    return it == material_index.end() ? nullptr : &materials[it->second];
}

std::map<std::int64_t, Material*> SkpModel::materials_by_id() {
    std::map<std::int64_t, Material*> out;
    for (const auto& [id, pos] : material_index) out.emplace(id, &materials[pos]);
    return out;
}

std::map<std::int64_t, const Material*> SkpModel::materials_by_id() const {
    std::map<std::int64_t, const Material*> out;
    for (const auto& [id, pos] : material_index) out.emplace(id, &materials[pos]);
    return out;
}

void Texture::save(const std::filesystem::path& target) const {
    if (!image) throw std::logic_error("Texture '" + name + "' has no image data");
    // Written beside the target and renamed over it, so a failed write never leaves a
    // truncated file where a good one was.
    std::filesystem::path temp = target;
    temp += ".part";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot open texture output: " + target.string());
    auto fail = [&]() {
        out.close();
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error("Failed to write texture: " + target.string());
    };
    out.write(reinterpret_cast<const char*>(image->data()),
              static_cast<std::streamsize>(image->size()));
    if (!out) fail();
    out.flush();
    if (!out) fail();
    out.close();
    if (out.fail()) fail();
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) fail();
}

}  // namespace velmora
