/*
 * Writes the batching result as glTF in one pass: instanced meshes, then the nodes that place
 * them, then one mesh for all batched geometry. Primitive counts noted in the first step decide
 * how many id lists each node adds in the second. Vertex arrays are moved out along the way, so a
 * batching result can be written only once. The placement ids and runs stay where they are,
 * because the returned spans point into them.
 */
#include "glb_scene.h"

#include <optional>
#include <string>

#include "log.h"

namespace velmora {

namespace {

// The vertex arrays move into the buffer: nothing is held twice.
std::string move_primitive(GlbOut& glb, GltfLists& lists, int material,
                           std::vector<float>& positions, std::vector<float>& normals,
                           std::vector<std::uint32_t>& indices, std::vector<float>& uvs,
                           bool with_uvs) {
    std::optional<std::vector<float>> tex;
    if (with_uvs) tex = std::move(uvs);
    std::string text =
        write_triangle_primitive(glb, lists, std::move(positions), std::move(normals),
                                 std::move(indices), std::move(tex), material);
    positions = {};
    normals = {};
    indices = {};
    uvs = {};
    return text;
}

}  // namespace

SceneWritten write_scene(Batching& b, GlbOut& glb, GltfLists& lists) {
    SceneWritten out;
    // Primitives written per mesh, with empty ones left out; the node loop below reads these
    // counts.
    std::vector<std::size_t> mesh_prims(b.meshes.size(), 0);
    for (std::size_t m = 0; m < b.meshes.size(); ++m) {
        std::vector<std::string> prims;
        for (auto& [material, p] : b.meshes[m].prims) {
            if (p.indices.empty()) continue;
            bool with_uvs = g_embed_textures && !p.uvs.empty();
            prims.push_back(move_primitive(glb, lists, material, p.positions, p.normals, p.indices,
                                           p.uvs, with_uvs));
        }
        mesh_prims[m] = prims.size();
        // Pushed even when no primitive was written, so that positions in the mesh list advance in
        // step with b.meshes and n.mesh needs no remapping.
        lists.meshes.push_back(mesh_json(prims));
    }
    logf("wrote %zu meshes, bin so far %.1f MB", lists.meshes.size(),
         static_cast<double>(glb.size()) / 1e6);

    for (InstancedNode& n : b.nodes) {
        lists.nodes.push_back(write_instanced_node(glb, lists, n.mesh, std::move(n.translations),
                                                   std::move(n.rotations), std::move(n.scales)));
        n.translations = {};
        n.rotations = {};
        n.scales = {};
        lists.rootChildren.push_back(lists.nodes.size() - 1);
        // A mesh index outside the list counts as zero primitives, so the node adds no id lists.
        std::size_t prims = n.mesh >= 0 && static_cast<std::size_t>(n.mesh) < mesh_prims.size()
                                ? mesh_prims[n.mesh]
                                : 0;
        // One entry per primitive, all viewing the same ids: a node whose mesh has 3 primitives
        // adds three equal lists.
        for (std::size_t k = 0; k < prims; ++k) out.instanceNodes.emplace_back(n.ids);
    }

    std::vector<std::string> prims;
    for (auto& [material, p] : b.batched) {
        // Skipped before both pushes, so entry k of batchRuns belongs to triangle primitive k of
        // the batched mesh.
        if (p.indexCount == 0) continue;
        // The pieces' arrays move into the buffer as they are: the primitive is not joined.
        std::vector<std::vector<float>> positions, normals, uvs;
        std::vector<std::vector<std::uint32_t>> indices;
        for (BatchPiece& piece : p.pieces) {
            positions.push_back(std::move(piece.positions));
            normals.push_back(std::move(piece.normals));
            indices.push_back(std::move(piece.indices));
            uvs.push_back(std::move(piece.uvs));
        }
        p.pieces = {};
        // Every batched vertex has a texture coordinate pair.
        std::optional<std::vector<std::vector<float>>> tex;
        if (g_embed_textures) tex = std::move(uvs);
        // The box was found while baking: the positions are not read again.
        prims.push_back(write_triangle_primitive(glb, lists, std::move(positions),
                                                 std::move(normals), std::move(indices),
                                                 std::move(tex), material, p.box));
        out.batchRuns.emplace_back(p.runs);
    }
    // The lines come after all triangle primitives and add no runs entry, which leaves the
    // numbering of the triangle primitives unchanged.
    if (!b.edgeLines.empty()) {
        prims.push_back(write_line_primitive(glb, lists, std::move(b.edgeLines), b.edgeMaterial));
        b.edgeLines = {};
    }
    // With neither triangles nor lines there is no batched mesh and no node for it.
    if (!prims.empty()) {
        lists.meshes.push_back(mesh_json(prims));
        lists.nodes.push_back(
            "{\"name\":\"batched\",\"mesh\":" + std::to_string(lists.meshes.size() - 1) + "}");
        lists.rootChildren.push_back(lists.nodes.size() - 1);
    }
    return out;
}

}  // namespace velmora
