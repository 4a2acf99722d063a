/*
 * Validates a scene, builds a glTF 2.0 document from it with TinyGLTF and writes that as a GLB
 * file. All geometry goes into one binary buffer, where each primitive adds four blocks in the
 * order positions, normals, uvs, indices, each with its own view and accessor. check_scene must
 * run before build_document: it computes the buffer size in that same block order and establishes
 * the conditions under which build_document can index and cast without further tests. The result
 * has one scene, one node and one mesh, with a glTF primitive for each scene primitive.
 */
#include "velmora/glb_export.h"

#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "velmora/atomic_write.h"

namespace velmora {
namespace {

constexpr std::uint64_t kMaxBinary = 4294967295ull;  // GLB chunk and file lengths are 32-bit
constexpr const char* kGrowthError = "scene geometry exceeds GLB's 32-bit binary-buffer limit";

constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;
constexpr int kUnsignedInt = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
constexpr int kArrayBuffer = TINYGLTF_TARGET_ARRAY_BUFFER;
constexpr int kElementArrayBuffer = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;

// The comparison is negated so that NaN, which compares false with everything, is rejected
// together with the infinities.
void check_finite(double value, const std::string& label) {
    if (!(std::fabs(value) <= std::numeric_limits<double>::max()))
        throw std::invalid_argument(label + " must be finite");
}

// The finite check has to come first, as NaN would pass both range comparisons.
void check_unit_factor(double value, const std::string& label) {
    check_finite(value, label);
    if (value < 0.0 || value > 1.0) throw std::invalid_argument(label + " must be between 0 and 1");
}

// Here n counts 4-byte values, not bytes. The first test keeps 4 * n at or below 4294967292, so
// neither the product nor the subtraction can wrap. With n at that maximum, current may be at most
// 3.
void check_binary_growth(std::uint64_t current, std::uint64_t n) {
    if (n > 1073741823ull || current > kMaxBinary - 4 * n) throw std::length_error(kGrowthError);
}

// Pads with zeros to a multiple of four, because glTF wants 4-byte components to start at 4-byte
// offsets. Blocks made of whole 32-bit words leave nothing to pad, but a block of smaller elements
// would.
void align_buffer(std::vector<unsigned char>& bytes) {
    while (bytes.size() % 4 != 0) {
        if (bytes.size() == kMaxBinary) throw std::length_error(kGrowthError);
        bytes.push_back(0);
    }
}

// Low byte first, as GLB requires; the shifts make this independent of the host's byte order.
void append_u32(std::vector<unsigned char>& bytes, std::uint32_t v) {
    bytes.push_back(static_cast<unsigned char>(v));
    bytes.push_back(static_cast<unsigned char>(v >> 8));
    bytes.push_back(static_cast<unsigned char>(v >> 16));
    bytes.push_back(static_cast<unsigned char>(v >> 24));
}

// Copies the bit pattern instead of converting the value: 1.0f gives 0x3F800000. memcpy does this
// without breaking the aliasing rules.
std::uint32_t float_bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Returns the position of the new view, which accessors use to refer to it. The cast to int holds
// because each primitive needs at least 11 words, or 44 bytes, so the 32-bit buffer limit allows
// at most 97612893 primitives with four views each.
int add_view(tinygltf::Model& doc, std::size_t offset, std::size_t length, int target) {
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = length;
    view.target = target;
    doc.bufferViews.push_back(std::move(view));
    return static_cast<int>(doc.bufferViews.size() - 1);
}

// The offset is zero because every accessor has a view of its own. No stride is set, so the
// elements are read as tightly packed.
int add_accessor(tinygltf::Model& doc, int view, std::size_t count, int component_type, int type) {
    tinygltf::Accessor acc;
    acc.bufferView = view;
    acc.byteOffset = 0;
    acc.normalized = false;
    acc.count = count;
    acc.componentType = component_type;
    acc.type = type;
    doc.accessors.push_back(std::move(acc));
    return static_cast<int>(doc.accessors.size() - 1);
}

// Returns the binary buffer's exact size.
std::uint64_t check_scene(const Scene& scene) {
    // glTF entries refer to each other by int index in TinyGLTF, so the counts are bounded before
    // any index is cast.
    if (scene.materials.size() > 2147483647ull || scene.primitives.size() > 715827882ull)
        throw std::length_error("scene has too many GLB model entries");

    for (std::size_t j = 0; j < scene.materials.size(); ++j) {
        const GltfMaterial& m = scene.materials[j];
        const std::string label = "material " + std::to_string(j);
        for (std::size_t k = 0; k < 4; ++k)
            check_unit_factor(m.base_color_factor[k],
                              label + " base_color_factor[" + std::to_string(k) + "]");
        check_unit_factor(m.metallic_factor, label + " metallic_factor");
        check_unit_factor(m.roughness_factor, label + " roughness_factor");
    }

    std::uint64_t total = 0;
    for (std::size_t i = 0; i < scene.primitives.size(); ++i) {
        const GlbPrimitive& p = scene.primitives[i];
        const std::string prefix = "primitive " + std::to_string(i) + " ";
        // This lambda always throws, so each check below can rely on the ones before it. The
        // vertex count, for example, is exact because incomplete positions have already been
        // refused.
        auto fail = [&](const char* text) { throw std::invalid_argument(prefix + text); };
        if (p.positions.empty()) fail("positions must not be empty");
        if (p.positions.size() % 3 != 0) fail("positions must contain complete vec3 values");
        // Normals and uvs are mandatory here, since every primitive gets NORMAL and TEXCOORD_0
        // accessors that must have as many elements as POSITION.
        if (p.normals.size() != p.positions.size()) fail("normals must match positions");
        const std::size_t v = p.positions.size() / 3;
        if (p.uvs.size() != 2 * v) fail("uvs must match positions");
        if (p.indices.size() % 3 != 0) fail("indices must contain complete triangles");
        if (p.indices.empty()) fail("indices must not be empty");
        // A scene without materials fails here for any primitive. The test also makes the later
        // cast of the material index to int lossless.
        if (p.material >= scene.materials.size()) fail("references an invalid material");
        for (float f : p.positions) check_finite(f, prefix + "position");
        for (float f : p.normals) check_finite(f, prefix + "normal");
        for (float f : p.uvs) check_finite(f, prefix + "uv");
        for (std::uint32_t idx : p.indices)
            if (idx >= v) fail("index is out of range");
        // Must list the arrays in the order build_document writes them, with the same padding. A
        // single triangle has 9 + 9 + 6 + 3 = 27 words, so the total is 108 bytes.
        for (std::size_t n : {p.positions.size(), p.normals.size(), p.uvs.size(), p.indices.size()}) {
            // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
            total = (total + 3) / 4 * 4;
            check_binary_growth(total, n);
            total += 4 * static_cast<std::uint64_t>(n);
        }
    }
    return total;
}

tinygltf::Model build_document(const Scene& scene, std::uint64_t binary_size) {
    tinygltf::Model doc;
    doc.asset.version = "2.0";
    doc.asset.generator = "Velmora";
    doc.defaultScene = 0;
    tinygltf::Scene gscene;
    gscene.name = "Velmora Scene";
    doc.scenes.push_back(std::move(gscene));

    for (const GltfMaterial& m : scene.materials) {
        tinygltf::Material mat;
        mat.pbrMetallicRoughness.baseColorFactor.assign(m.base_color_factor.begin(),
                                                        m.base_color_factor.end());
        mat.pbrMetallicRoughness.metallicFactor = m.metallic_factor;
        mat.pbrMetallicRoughness.roughnessFactor = m.roughness_factor;
        mat.doubleSided = m.double_sided;
        // The glTF default mode is OPAQUE, which ignores alpha, so a translucent colour needs
        // BLEND to have an effect.
        if (m.base_color_factor[3] < 1.0) mat.alphaMode = "BLEND";
        doc.materials.push_back(std::move(mat));
    }
    // glTF does not allow a mesh without primitives, so an empty scene keeps its materials but
    // gets no buffer, mesh or node.
    if (scene.primitives.empty()) return doc;

    doc.buffers.emplace_back();
    // This reference stays valid because no further buffer is added to the document.
    std::vector<unsigned char>& bin = doc.buffers[0].data;
    // One reservation for the pre-counted whole: growing per block would copy it every time.
    bin.reserve(static_cast<std::size_t>(binary_size));
    tinygltf::Mesh mesh;
    mesh.name = "Velmora Mesh";

    for (const GlbPrimitive& p : scene.primitives) {
        // Appends one array as 32-bit words and returns its accessor index. The count is in
        // elements, not in values: 9 position floats make 3 VEC3 elements.
        auto block = [&](const auto& values, auto to_word, std::size_t count, int component,
                         int type, int target) {
            align_buffer(bin);
            check_binary_growth(bin.size(), values.size());
            const std::size_t start = bin.size();
            for (auto value : values) append_u32(bin, to_word(value));
            const int view = add_view(doc, start, bin.size() - start, target);
            return add_accessor(doc, view, count, component, type);
        };
        const std::size_t v = p.positions.size() / 3;
        const int pos = block(p.positions, float_bits, v, kFloat, TINYGLTF_TYPE_VEC3, kArrayBuffer);
        const int nrm = block(p.normals, float_bits, v, kFloat, TINYGLTF_TYPE_VEC3, kArrayBuffer);
        const int uv = block(p.uvs, float_bits, p.uvs.size() / 2, kFloat, TINYGLTF_TYPE_VEC2,
                             kArrayBuffer);
        const int idx = block(p.indices, [](std::uint32_t x) { return x; }, p.indices.size(),
                              kUnsignedInt, TINYGLTF_TYPE_SCALAR, kElementArrayBuffer);

        // glTF requires minimum and maximum on the POSITION accessor. Both start from the first
        // vertex, which check_scene guarantees to exist, and doubles hold the stored floats
        // exactly.
        std::vector<double> lo(p.positions.begin(), p.positions.begin() + 3);
        std::vector<double> hi = lo;
        for (std::size_t k = 1; k < v; ++k) {
            for (std::size_t c = 0; c < 3; ++c) {
                const double x = p.positions[3 * k + c];
                if (x < lo[c]) lo[c] = x;
                if (x > hi[c]) hi[c] = x;
            }
        }
        doc.accessors[pos].minValues = std::move(lo);
        doc.accessors[pos].maxValues = std::move(hi);

        tinygltf::Primitive prim;
        prim.attributes["POSITION"] = pos;
        prim.attributes["NORMAL"] = nrm;
        prim.attributes["TEXCOORD_0"] = uv;
        prim.indices = idx;
        prim.material = static_cast<int>(p.material);
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        mesh.primitives.push_back(std::move(prim));
    }
    doc.meshes.push_back(std::move(mesh));
    tinygltf::Node node;
    node.name = "Velmora Scene";
    node.mesh = 0;
    doc.nodes.push_back(std::move(node));
    // Links the node to the default scene; a mesh that no scene reaches would not be shown.
    doc.scenes[0].nodes.push_back(0);
    return doc;
}

}  // namespace

std::vector<std::uint8_t> to_glb(const Scene& scene) {
    const std::uint64_t binary_size = check_scene(scene);
    const tinygltf::Model doc = build_document(scene, binary_size);

    std::ostringstream out(std::ios::binary);
    try {
        tinygltf::TinyGLTF writer;
        // The last two arguments turn pretty-printing off and the binary GLB container on.
        if (!writer.WriteGltfSceneToStream(&doc, out, false, true) || out.fail() || out.bad())
            throw std::runtime_error("TinyGLTF failed to serialize the scene");
    } catch (const std::runtime_error&) {
        // Runtime errors, including the one thrown above, pass unchanged. Other standard
        // exceptions are wrapped, so callers see one type for a failed serialization.
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("failed to serialize GLB: ") + e.what());
    }
    const std::string bytes = std::move(out).str();
    // check_scene limits only the binary buffer. The JSON chunk and the headers come on top, so
    // the whole file can be too long even when the buffer fits.
    if (bytes.size() > kMaxBinary)
        throw std::length_error("serialized GLB exceeds its 32-bit file-size limit");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void export_glb(const Scene& scene, const std::filesystem::path& path) {
    // The bytes are complete before the output file is touched, so a rejected scene leaves an
    // existing file as it was.
    const std::vector<std::uint8_t> bytes = to_glb(scene);
    AtomicWriteMessages messages;
    messages.open_failed = "failed to open GLB output file";
    messages.open_path = false;
    messages.open_reason = false;
    messages.write_failed = "failed to write GLB output file: ";
    messages.replace_failed = "failed to replace GLB output file: ";
    write_file_atomically(path, bytes, messages);
}

}  // namespace velmora
