// The geometry of the GLB: the instanced meshes, the instanced nodes and the batched mesh,
// written from the batching result in the file's fixed order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "batching.h"
#include "glb.h"

namespace velmora {

// What the index file needs of the written geometry.
// Views into the batching result, which must outlive them.
struct SceneWritten {
    std::vector<std::span<const std::uint32_t>> instanceNodes;  // per instanced triangle primitive
    std::vector<std::span<const Run>> batchRuns;                // per batched triangle primitive
};

// Writes b.meshes (one mesh each, then logs "wrote %zu meshes, bin so far %.1f MB"), then
// b.nodes (each an EXT_mesh_gpu_instancing node, a root child), then the batched mesh and its
// node "batched" (a root child) with its triangle primitives in ascending material index and
// the edge-line primitive. TEXCOORD_0 is written only with g_embed_textures. Vertex data of b
// is released as soon as it is in the buffer; the placement ids and runs stay.
SceneWritten write_scene(Batching& b, GlbOut& glb, GltfLists& lists);

}  // namespace velmora
