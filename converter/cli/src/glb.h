// The GLB writer: one binary buffer with its views, the accessor and primitive texts, the
// glTF document and the container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

inline constexpr int kFloat = 5126;        // FLOAT
inline constexpr int kUnsignedInt = 5125;  // UNSIGNED_INT

// The binary chunk under construction. Data enters only through addView, at offsets that are
// multiples of 4.
struct GlbOut {
    std::vector<std::uint8_t> bin;

    // Pads bin to a multiple of 4, appends the bytes, adds the buffer view text to
    // bufferViews and returns its index there.
    std::uint64_t addView(const void* data, std::uint64_t size, std::vector<std::string>& bufferViews);
};

// The text lists of the document, one entry per array element, in creation order.
struct GltfLists {
    std::vector<std::string> nodes;
    std::vector<std::string> meshes;
    std::vector<std::string> accessors;
    std::vector<std::string> bufferViews;
    std::vector<std::string> images;
    std::vector<std::string> textures;
    std::string materials;  // already joined
    std::string sampler;    // the one sampler, used when images exist
    std::vector<std::uint64_t> rootChildren;
};

// Appends {"bufferView":..,"componentType":..,"count":..,"type":".."[,extra]} to accessors and
// returns its index.
std::uint64_t accessor_json(std::vector<std::string>& accessors, std::uint64_t bufferView, int componentType,
                            const char* type, std::uint64_t count, const std::string& extra);

// "min":[x,y,z],"max":[x,y,z] over `count` xyz triples of xyz (count > 0).
std::string bounds_text(const float* xyz, std::size_t count);

// Writes the views and accessors of one triangle primitive (positions, normals, indices, then
// the texture coordinates when uvs is given) and returns the primitive text. Expects
// positions and normals of equal length (3 per vertex), indices below the vertex count, uvs
// with 2 per vertex.
std::string write_triangle_primitive(GlbOut& glb, GltfLists& lists, const std::vector<float>& positions,
                                     const std::vector<float>& normals, const std::vector<std::uint32_t>& indices,
                                     const std::vector<float>* uvs, int material);

// Writes the view and accessor of a line primitive (consecutive vertex pairs, 3 floats each)
// and returns its text.
std::string write_line_primitive(GlbOut& glb, GltfLists& lists, const std::vector<float>& positions, int material);

// Writes the TRANSLATION, ROTATION and SCALE data of an instanced node (3, 4 and 3 floats per
// instance) and returns the node text drawing `mesh`.
std::string write_instanced_node(GlbOut& glb, GltfLists& lists, int mesh, const std::vector<float>& translations,
                                 const std::vector<float>& rotations, const std::vector<float>& scales);

// "{\"primitives\":[...]}".
std::string mesh_json(const std::vector<std::string>& primitives);

// The root node "model": inches with z up to millimetres with y up.
std::string root_node_json(const std::vector<std::uint64_t>& children);

// The glTF document. The root node is appended to lists.nodes here (it is last). Empty arrays
// and a zero-length buffer are left out so that an empty model is still a valid file.
std::string assemble_document(GltfLists& lists, std::uint64_t bin_size);

// Number of accessor texts that carry "byteStride" (must be 0 before writing).
std::size_t count_byte_stride(const std::vector<std::string>& accessors);

// Thrown when the data does not fit the container's 32-bit lengths.
struct GlbTooLarge {
    std::uint64_t bytes;
};

// The container in pieces, written one after the other: header and JSON chunk header, the
// JSON text, its space padding and the BIN chunk header, then bin, then its zero padding.
// The BIN chunk is left out when bin is empty (the validator refuses an empty one).
struct GlbPieces {
    std::string head;  // 20 bytes: file header and JSON chunk header
    std::string json;  // padded with spaces to a multiple of 4
    std::string bin_head;  // 8 bytes, empty when bin is empty
    std::string bin_pad;   // zero bytes after bin
    std::uint64_t total = 0;
};

// Throws GlbTooLarge when the total length exceeds 2^32 - 1 bytes.
GlbPieces glb_pieces(std::string json, std::uint64_t bin_size);

// The whole file as one byte vector (tests and small outputs).
std::vector<std::uint8_t> glb_container(std::string json, const std::vector<std::uint8_t>& bin);

}  // namespace velmora
