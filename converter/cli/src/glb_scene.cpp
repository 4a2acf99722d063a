#include "glb_scene.h"

#include <string>

#include "log.h"

namespace velmora {

namespace {

template <class T>
void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// Bytes the scene adds to the buffer, padding included, so it grows once instead of doubling
// (a doubling copy holds the old and the new buffer at the same time).
std::uint64_t scene_bytes(const Batching& b) {
    std::uint64_t n = 0;
    auto add = [&n](std::size_t bytes) { n += (bytes + 3) / 4 * 4; };
    auto prim = [&](const auto& p, bool uvs) {
        add(p.positions.size() * 4);
        add(p.normals.size() * 4);
        add(p.indices.size() * 4);
        if (uvs) add(p.uvs.size() * 4);
    };
    for (const InstancedMesh& m : b.meshes)
        for (const auto& [material, p] : m.prims) prim(p, true);
    for (const InstancedNode& node : b.nodes) {
        add(node.translations.size() * 4);
        add(node.rotations.size() * 4);
        add(node.scales.size() * 4);
    }
    for (const auto& [material, p] : b.batched) prim(p, true);
    add(b.edgeLines.size() * 4);
    return n;
}

}  // namespace

SceneWritten write_scene(Batching& b, GlbOut& glb, GltfLists& lists) {
    SceneWritten out;
    glb.bin.reserve(glb.bin.size() + 4 + scene_bytes(b));
    std::vector<std::size_t> mesh_prims(b.meshes.size(), 0);
    for (std::size_t m = 0; m < b.meshes.size(); ++m) {
        std::vector<std::string> prims;
        for (auto& [material, p] : b.meshes[m].prims) {
            if (p.indices.empty()) continue;
            const std::vector<float>* uvs = (g_embed_textures && !p.uvs.empty()) ? &p.uvs : nullptr;
            prims.push_back(write_triangle_primitive(glb, lists, p.positions, p.normals, p.indices, uvs, material));
            release(p.positions);
            release(p.normals);
            release(p.uvs);
            release(p.indices);
        }
        mesh_prims[m] = prims.size();
        lists.meshes.push_back(mesh_json(prims));
    }
    logf("wrote %zu meshes, bin so far %.1f MB", lists.meshes.size(), static_cast<double>(glb.bin.size()) / 1e6);

    for (InstancedNode& n : b.nodes) {
        lists.nodes.push_back(write_instanced_node(glb, lists, n.mesh, n.translations, n.rotations, n.scales));
        lists.rootChildren.push_back(lists.nodes.size() - 1);
        std::size_t prims = n.mesh >= 0 && static_cast<std::size_t>(n.mesh) < mesh_prims.size() ? mesh_prims[n.mesh] : 0;
        for (std::size_t k = 0; k < prims; ++k) out.instanceNodes.emplace_back(n.ids);
        release(n.translations);
        release(n.rotations);
        release(n.scales);
    }

    std::vector<std::string> prims;
    for (auto& [material, p] : b.batched) {
        if (p.indices.empty()) continue;
        // Every batched vertex has a texture coordinate pair.
        const std::vector<float>* uvs = g_embed_textures ? &p.uvs : nullptr;
        prims.push_back(write_triangle_primitive(glb, lists, p.positions, p.normals, p.indices, uvs, material));
        out.batchRuns.emplace_back(p.runs);
        release(p.positions);
        release(p.normals);
        release(p.uvs);
        release(p.indices);
    }
    if (!b.edgeLines.empty()) {
        prims.push_back(write_line_primitive(glb, lists, b.edgeLines, b.edgeMaterial));
        release(b.edgeLines);
    }
    if (!prims.empty()) {
        lists.meshes.push_back(mesh_json(prims));
        lists.nodes.push_back("{\"name\":\"batched\",\"mesh\":" + std::to_string(lists.meshes.size() - 1) + "}");
        lists.rootChildren.push_back(lists.nodes.size() - 1);
    }
    return out;
}

}  // namespace velmora
