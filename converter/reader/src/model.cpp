/*
 * Finds a model's materials by id and writes a texture's image bytes to a file. Lookups go through
 * material_index, which holds positions in the materials vector, so the pointers handed out last
 * only until that vector reallocates.
 */
#include "velmora/model.h"

#include <stdexcept>

#include "velmora/atomic_write.h"

namespace velmora {

Material* SkpModel::material_by_id(std::int64_t id) {
    auto it = material_index.find(id);
    return it == material_index.end() ? nullptr : &materials[it->second];
}

const Material* SkpModel::material_by_id(std::int64_t id) const {
    auto it = material_index.find(id);
    return it == material_index.end() ? nullptr : &materials[it->second];
}

// Several ids may share one position, so different keys can hold the same pointer. Materials
// without an index entry are absent.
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
    // Checked before the target is touched, so a texture without image data leaves an existing
    // file alone.
    if (!image) throw std::logic_error("Texture '" + name + "' has no image data");
    AtomicWriteMessages messages;
    messages.open_failed = "Cannot open texture output: ";
    messages.write_failed = "Failed to write texture: ";
    messages.replace_failed = "Failed to write texture: ";
    messages.with_reason = false;
    write_file_atomically(
        target, std::string_view(reinterpret_cast<const char*>(image->data()), image->size()),
        messages);
}

}  // namespace velmora
