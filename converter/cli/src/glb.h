// The GLB writer: one binary buffer with its views, the accessor and primitive texts, the
// glTF document and the container.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

inline constexpr int kFloat = 5126;        // FLOAT
inline constexpr int kUnsignedInt = 5125;  // UNSIGNED_INT

// The binary chunk under construction, kept as the sequence of its blocks so that large
// vertex arrays are moved in rather than copied (the copy would double peak memory). Every view
// starts at an offset that is a multiple of 4.
class GlbOut {
public:
    // Pads to a multiple of 4, appends a copy of the bytes, adds the buffer view text to
    // bufferViews and returns its index there.
    std::uint64_t addView(const void* data, std::uint64_t size,
                          std::vector<std::string>& bufferViews);
    // The same, taking over the vector's storage.
    std::uint64_t addView(std::vector<float>&& data, std::vector<std::string>& bufferViews);
    std::uint64_t addView(std::vector<std::uint32_t>&& data, std::vector<std::string>& bufferViews);
    // One view over several arrays, taken over and held one after the other.
    std::uint64_t addView(std::vector<std::vector<float>>&& pieces,
                          std::vector<std::string>& bufferViews);
    std::uint64_t addView(std::vector<std::vector<std::uint32_t>>&& pieces,
                          std::vector<std::string>& bufferViews);

    // Bytes so far (the chunk's length before its final padding).
    std::uint64_t size() const { return size_; }
    // The blocks in order, padding included; valid while this object lives unchanged.
    std::vector<std::pair<const void*, std::size_t>> ranges() const;
    // All bytes in one vector (tests and small outputs).
    std::vector<std::uint8_t> bytes() const;

private:
    void align();
    std::uint64_t add_view_text(std::uint64_t offset, std::uint64_t size,
                                std::vector<std::string>& bufferViews);
    struct Block {
        std::vector<std::uint8_t> bytes;
        std::vector<float> floats;
        std::vector<std::uint32_t> u32;
    };
    std::vector<Block> blocks_;
    std::uint64_t size_ = 0;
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
std::uint64_t accessor_json(std::vector<std::string>& accessors, std::uint64_t bufferView,
                            int componentType, const char* type, std::uint64_t count,
                            const std::string& extra);

// The box of xyz triples as the accessor bounds find it: each minimum and maximum taken
// with std::min and std::max over the triples in order, from the largest float down and up.
struct Bounds3 {
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};

    void add(const float* xyz) {
        // Unrolled, a box held in a local stays in registers.
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], xyz[k]);
            hi[k] = std::max(hi[k], xyz[k]);
        }
    }
};

// "min":[x,y,z],"max":[x,y,z] over `count` xyz triples of xyz (count > 0).
std::string bounds_text(const float* xyz, std::size_t count);
// The same text of a box found beforehand.
std::string bounds_text(const Bounds3& box);

// Writes the views and accessors of one triangle primitive (positions, normals, indices, then
// the texture coordinates when uvs is given with 2 per vertex) and returns the primitive text.
// The arrays are moved into the buffer when the caller passes them with std::move. Expects
// positions and normals of equal length (3 per vertex, at least one vertex) and indices below
// the vertex count.
std::string write_triangle_primitive(GlbOut& glb, GltfLists& lists, std::vector<float> positions,
                                     std::vector<float> normals, std::vector<std::uint32_t> indices,
                                     std::optional<std::vector<float>> uvs, int material);

// write_triangle_primitive with each array given as pieces held one after the other (the
// same file as with the pieces joined) and the box of the positions found beforehand. Expects
// as many normal floats as position floats, the indices below the vertex count, and uvs empty
// or 2 per vertex.
std::string write_triangle_primitive(GlbOut& glb, GltfLists& lists,
                                     std::vector<std::vector<float>> positions,
                                     std::vector<std::vector<float>> normals,
                                     std::vector<std::vector<std::uint32_t>> indices,
                                     std::optional<std::vector<std::vector<float>>> uvs,
                                     int material, const Bounds3& box);

// Writes the view and accessor of a line primitive (consecutive vertex pairs, 3 floats each)
// and returns its text.
std::string write_line_primitive(GlbOut& glb, GltfLists& lists, std::vector<float> positions,
                                 int material);

// Writes the TRANSLATION, ROTATION and SCALE data of an instanced node (3, 4 and 3 floats per
// instance) and returns the node text drawing `mesh`.
std::string write_instanced_node(GlbOut& glb, GltfLists& lists, int mesh,
                                 std::vector<float> translations, std::vector<float> rotations,
                                 std::vector<float> scales);

// "{\"primitives\":[...]}".
std::string mesh_json(const std::vector<std::string>& primitives);

// The root node "model": inches with z up to millimetres with y up.
std::string root_node_json(const std::vector<std::uint64_t>& children);

// The glTF document. The root node is appended to lists.nodes here (it is last). Empty arrays
// and a zero-length buffer are left out so that an empty model is still a valid file.
std::string assemble_document(GltfLists& lists, std::uint64_t bin_size);

// Number of accessor texts that carry "byteStride" (must be 0 before writing).
std::size_t count_byte_stride(const std::vector<std::string>& accessors);

// The container's lengths are unsigned 32-bit.
inline constexpr std::uint64_t kMaxGlbBytes = 0xFFFFFFFFull;

// Thrown when the data does not fit the container's 32-bit lengths.
struct GlbTooLarge {
    std::uint64_t bytes;
};

// The container in pieces, written one after the other: header and JSON chunk header, the
// JSON text, its space padding and the BIN chunk header, then bin, then its zero padding.
// The BIN chunk is left out when bin is empty (the validator refuses an empty one).
struct GlbPieces {
    std::string head;      // 20 bytes: file header and JSON chunk header
    std::string json;      // padded with spaces to a multiple of 4
    std::string bin_head;  // 8 bytes, empty when bin is empty
    std::string bin_pad;   // zero bytes after bin
    std::uint64_t total = 0;
};

// Throws GlbTooLarge when the total length exceeds 2^32 - 1 bytes.
GlbPieces glb_pieces(std::string json, std::uint64_t bin_size,
                     std::uint64_t max_total = kMaxGlbBytes);

// The whole file as one byte vector (tests and small outputs).
std::vector<std::uint8_t> glb_container(std::string json, const GlbOut& bin);

}  // namespace velmora
