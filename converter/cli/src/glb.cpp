/*
 * Builds a GLB out of binary blocks and JSON text fragments. The primitive and node writers move
 * their arrays into GlbOut, which returns view indices; accessor_json turns those into accessor
 * indices, and these go into the returned text. Indices are positions in the GltfLists vectors, so
 * entries must stay in creation order. Once all data is added, assemble_document joins the lists
 * and glb_pieces frames the result with headers and padding, leaving the binary blocks where they
 * are so the caller can write them without a copy.
 */
#include "glb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "text.h"
#include "velmora/units.h"

namespace velmora {

void GlbOut::align() {
    // With size_ at 10, two zero bytes are added and the next view starts at 12. Float and index
    // blocks are whole multiples of 4, so whenever padding is due the last block is a byte block
    // and blocks_ is not empty.
    if (size_ % 4 == 0) return;
    // Only copied byte blocks have lengths that are not multiples of 4: pad the last one.
    std::size_t pad = 4 - size_ % 4;
    blocks_.back().bytes.insert(blocks_.back().bytes.end(), pad, 0);
    size_ += pad;
}

// The offset must be the size after align() and before the new data was counted. Both numbers at
// their longest 20 digits make about 80 characters, well inside the buffer.
std::uint64_t GlbOut::add_view_text(std::uint64_t offset, std::uint64_t size,
                                    std::vector<std::string>& bufferViews) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"buffer\":0,\"byteOffset\":%llu,\"byteLength\":%llu}",
                  static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size));
    bufferViews.emplace_back(buf);
    return bufferViews.size() - 1;
}

std::uint64_t GlbOut::addView(const void* data, std::uint64_t size,
                              std::vector<std::string>& bufferViews) {
    align();
    std::uint64_t offset = size_;
    if (size) {
        // Byte data joins the last block only if that block holds bytes. A block with floats or
        // indices must not receive bytes as well, because ranges() reports just one vector per
        // block and the rest would be lost from the file.
        if (blocks_.empty() || !blocks_.back().floats.empty() || !blocks_.back().u32.empty()) {
            blocks_.emplace_back();
        }
        const auto* p = static_cast<const std::uint8_t*>(data);
        blocks_.back().bytes.insert(blocks_.back().bytes.end(), p, p + size);
        size_ += size;
    }
    return add_view_text(offset, size, bufferViews);
}

std::uint64_t GlbOut::addView(std::vector<float>&& data, std::vector<std::string>& bufferViews) {
    align();
    // The length is taken before the move, which leaves data without its contents. An empty array
    // adds no block.
    std::uint64_t offset = size_, size = data.size() * sizeof(float);
    if (size) {
        blocks_.emplace_back();
        blocks_.back().floats = std::move(data);
        size_ += size;
    }
    return add_view_text(offset, size, bufferViews);
}

std::uint64_t GlbOut::addView(std::vector<std::uint32_t>&& data,
                              std::vector<std::string>& bufferViews) {
    align();
    std::uint64_t offset = size_, size = data.size() * sizeof(std::uint32_t);
    // As with floats, the offset counts bytes and not elements: 6 indices advance size_ by 24.
    if (size) {
        blocks_.emplace_back();
        blocks_.back().u32 = std::move(data);
        size_ += size;
    }
    return add_view_text(offset, size, bufferViews);
}

// The pieces become separate blocks but one view, whose length is their sum. No padding is needed
// between them, since floats keep the size a multiple of 4. Pieces of 9 and 18 floats give one
// view of 108 bytes.
std::uint64_t GlbOut::addView(std::vector<std::vector<float>>&& pieces,
                              std::vector<std::string>& bufferViews) {
    align();
    std::uint64_t offset = size_, size = 0;
    for (auto& piece : pieces) {
        // An empty piece adds nothing to the length and needs no block.
        if (piece.empty()) continue;
        size += piece.size() * sizeof(float);
        blocks_.emplace_back();
        blocks_.back().floats = std::move(piece);
    }
    size_ += size;
    return add_view_text(offset, size, bufferViews);
}

std::uint64_t GlbOut::addView(std::vector<std::vector<std::uint32_t>>&& pieces,
                              std::vector<std::string>& bufferViews) {
    align();
    std::uint64_t offset = size_, size = 0;
    for (auto& piece : pieces) {
        if (piece.empty()) continue;
        size += piece.size() * sizeof(std::uint32_t);
        blocks_.emplace_back();
        blocks_.back().u32 = std::move(piece);
    }
    // size_ moves only after the loop, so offset and size describe the whole run of pieces as one
    // view.
    size_ += size;
    return add_view_text(offset, size, bufferViews);
}

std::vector<std::pair<const void*, std::size_t>> GlbOut::ranges() const {
    std::vector<std::pair<const void*, std::size_t>> out;
    out.reserve(blocks_.size());
    for (const Block& b : blocks_) {
        // At most one vector of a block is filled, so the first non-empty one is the block's
        // content. The order of the result is the file order that the view offsets rely on.
        if (!b.floats.empty()) {
            out.emplace_back(b.floats.data(), b.floats.size() * sizeof(float));
        } else if (!b.u32.empty()) {
            out.emplace_back(b.u32.data(), b.u32.size() * sizeof(std::uint32_t));
        } else {
            out.emplace_back(b.bytes.data(), b.bytes.size());
        }
    }
    return out;
}

std::vector<std::uint8_t> GlbOut::bytes() const {
    std::vector<std::uint8_t> out;
    // Reserving the full size avoids regrowth, though this copy still holds the whole chunk a
    // second time.
    out.reserve(size_);
    for (const auto& [data, n] : ranges()) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), p, p + n);
    }
    return out;
}

std::uint64_t accessor_json(std::vector<std::string>& accessors, std::uint64_t bufferView,
                            int componentType, const char* type, std::uint64_t count,
                            const std::string& extra) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"bufferView\":%llu,\"componentType\":%d,\"count\":%llu,\"type\":\"%s\"",
                  static_cast<unsigned long long>(bufferView), componentType,
                  static_cast<unsigned long long>(count), type);
    // The bounds text may be longer than the fixed buffer (9 significant digits, six numbers),
    // so it is appended rather than formatted in.
    std::string s = buf;
    // extra is a ready list of JSON members without a leading comma; the comma is added here only
    // when there is something to follow it.
    if (!extra.empty()) {
        s += ',';
        s += extra;
    }
    s += '}';
    accessors.push_back(std::move(s));
    return accessors.size() - 1;
}

namespace {

std::string bounds_of(const float lo[3], const float hi[3]) {
    std::string s = "\"min\":[";
    s += fmtd(lo[0]) + "," + fmtd(lo[1]) + "," + fmtd(lo[2]);
    s += "],\"max\":[";
    s += fmtd(hi[0]) + "," + fmtd(hi[1]) + "," + fmtd(hi[2]);
    s += "]";
    return s;
}

// tex is either empty or a member that begins with its own comma, so it fits directly behind
// NORMAL. Mode 4 draws separate triangles, three indices each.
std::string primitive_text(std::uint64_t ap, std::uint64_t an, std::uint64_t ai,
                           const std::string& tex, int material) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"attributes\":{\"POSITION\":%llu,\"NORMAL\":%llu%s},\"indices\":%llu,"
                  "\"material\":%d,\"mode\":4}",
                  static_cast<unsigned long long>(ap), static_cast<unsigned long long>(an),
                  tex.c_str(), static_cast<unsigned long long>(ai), material);
    return buf;
}

}  // namespace

std::string bounds_text(const float* xyz, std::size_t count) {
    Bounds3 box;
    // The points (0,0,0) and (2,-1,5) give the minimum 0,-1,0 and the maximum 2,0,5. With no
    // points the box would keep its inverted start values, hence the demand for a count above 0.
    for (std::size_t i = 0; i < count; ++i, xyz += 3) box.add(xyz);
    return bounds_text(box);
}

std::string bounds_text(const Bounds3& box) { return bounds_of(box.lo, box.hi); }

std::string write_triangle_primitive(GlbOut& glb, GltfLists& lists, std::vector<float> positions,
                                     std::vector<float> normals, std::vector<std::uint32_t> indices,
                                     std::optional<std::vector<float>> uvs, int material) {
    // Counts and bounds are read here because the arrays are moved away just below.
    std::size_t vertices = positions.size() / 3;
    std::size_t index_count = indices.size();
    std::string bounds = bounds_text(positions.data(), vertices);
    auto vp = glb.addView(std::move(positions), lists.bufferViews);
    auto vn = glb.addView(std::move(normals), lists.bufferViews);
    auto vi = glb.addView(std::move(indices), lists.bufferViews);
    // glTF requires min and max on the POSITION accessor, so only this one gets the bounds text.
    // Normals share the vertex count because both attributes are read with the same index.
    auto ap = accessor_json(lists.accessors, vp, kFloat, "VEC3", vertices, bounds);
    auto an = accessor_json(lists.accessors, vn, kFloat, "VEC3", vertices, "");
    auto ai = accessor_json(lists.accessors, vi, kUnsignedInt, "SCALAR", index_count, "");
    std::string tex;
    // A texture coordinate set must have one pair per vertex; anything else is left out.
    if (uvs && uvs->size() == 2 * vertices) {
        // The coordinates are added last, so leaving them out does not shift the indices of the
        // other three. On empty lists, positions, normals and indices take 0, 1 and 2, and the
        // coordinates take 3.
        auto vt = glb.addView(std::move(*uvs), lists.bufferViews);
        auto at = accessor_json(lists.accessors, vt, kFloat, "VEC2", vertices, "");
        tex = ",\"TEXCOORD_0\":" + std::to_string(at);
    }
    return primitive_text(ap, an, ai, tex, material);
}

std::string write_triangle_primitive(GlbOut& glb, GltfLists& lists,
                                     std::vector<std::vector<float>> positions,
                                     std::vector<std::vector<float>> normals,
                                     std::vector<std::vector<std::uint32_t>> indices,
                                     std::optional<std::vector<std::vector<float>>> uvs,
                                     int material, const Bounds3& box) {
    // The totals must be summed before the pieces are moved. Position pieces of 9 and 18 floats
    // make 27 floats, so 9 vertices, and the coordinates then need 18 floats in all. How the
    // coordinates are split into pieces does not matter, only their sum.
    std::size_t floats = 0, index_count = 0, uv_floats = 0;
    for (const auto& p : positions) floats += p.size();
    for (const auto& p : indices) index_count += p.size();
    if (uvs)
        for (const auto& p : *uvs) uv_floats += p.size();
    const std::size_t vertices = floats / 3;
    // The box comes from the caller and is not checked against the positions; a wrong one would go
    // into the file as it is.
    std::string bounds = bounds_text(box);
    auto vp = glb.addView(std::move(positions), lists.bufferViews);
    auto vn = glb.addView(std::move(normals), lists.bufferViews);
    auto vi = glb.addView(std::move(indices), lists.bufferViews);
    auto ap = accessor_json(lists.accessors, vp, kFloat, "VEC3", vertices, bounds);
    auto an = accessor_json(lists.accessors, vn, kFloat, "VEC3", vertices, "");
    auto ai = accessor_json(lists.accessors, vi, kUnsignedInt, "SCALAR", index_count, "");
    std::string tex;
    if (uvs && uv_floats == 2 * vertices) {
        auto vt = glb.addView(std::move(*uvs), lists.bufferViews);
        auto at = accessor_json(lists.accessors, vt, kFloat, "VEC2", vertices, "");
        tex = ",\"TEXCOORD_0\":" + std::to_string(at);
    }
    return primitive_text(ap, an, ai, tex, material);
}


std::string write_line_primitive(GlbOut& glb, GltfLists& lists, std::vector<float> positions,
                                 int material) {
    std::size_t vertices = positions.size() / 3;
    std::string bounds = bounds_text(positions.data(), vertices);
    auto v = glb.addView(std::move(positions), lists.bufferViews);
    auto a = accessor_json(lists.accessors, v, kFloat, "VEC3", vertices, bounds);
    char buf[192];
    // Mode 1 draws separate segments from consecutive vertex pairs without indices: 12 floats are
    // 4 vertices and so 2 lines.
    std::snprintf(buf, sizeof buf,
                  "{\"attributes\":{\"POSITION\":%llu},\"material\":%d,\"mode\":1}",
                  static_cast<unsigned long long>(a), material);
    return buf;
}

std::string write_instanced_node(GlbOut& glb, GltfLists& lists, int mesh,
                                 std::vector<float> translations, std::vector<float> rotations,
                                 std::vector<float> scales) {
    // The instance count comes from the translations alone and is declared for all three
    // accessors. The rotations must therefore hold 4n floats and the scales 3n, or an accessor
    // would not match its view.
    std::size_t n = translations.size() / 3;
    auto vt = glb.addView(std::move(translations), lists.bufferViews);
    auto vr = glb.addView(std::move(rotations), lists.bufferViews);
    auto vs = glb.addView(std::move(scales), lists.bufferViews);
    auto at = accessor_json(lists.accessors, vt, kFloat, "VEC3", n, "");
    auto ar = accessor_json(lists.accessors, vr, kFloat, "VEC4", n, "");
    auto as = accessor_json(lists.accessors, vs, kFloat, "VEC3", n, "");
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "{\"mesh\":%d,\"extensions\":{\"EXT_mesh_gpu_instancing\":{\"attributes\":{"
                  "\"TRANSLATION\":%llu,\"ROTATION\":%llu,\"SCALE\":%llu}}}}",
                  mesh, static_cast<unsigned long long>(at), static_cast<unsigned long long>(ar),
                  static_cast<unsigned long long>(as));
    return buf;
}

std::string mesh_json(const std::vector<std::string>& primitives) {
    return "{\"primitives\":[" + join_commas(primitives) + "]}";
}

std::string root_node_json(const std::vector<std::uint64_t>& children) {
    // Model inches, z up, to glTF millimetres, y up.
    const std::string mm = fmtd(kMillimetresPerInch), minus = fmtd(-kMillimetresPerInch);
    // glTF matrices are stored column by column, so each group of four is the image of one axis: x
    // stays x, model y becomes -z and model z becomes y. The point (1,2,3) in inches lands at
    // (25.4, 76.2, -50.8) in millimetres.
    std::string s = "{\"name\":\"model\",\"matrix\":[" + mm + ",0,0,0, 0,0," + minus + ",0, 0," +
                    mm + ",0,0, 0,0,0,1]";
    // glTF forbids empty arrays, so a root without children has no "children" key.
    if (!children.empty()) {
        s += ",\"children\":[";
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (i) s += ',';
            s += std::to_string(children[i]);
        }
        s += ']';
    }
    s += '}';
    return s;
}

std::string assemble_document(GltfLists& lists, std::uint64_t bin_size) {
    // The root goes in last, so the node indices already stored in rootChildren stay right. With 3
    // nodes in the list it becomes node 3, the only one the scene names. Each call appends another
    // root, so a list should be assembled once.
    lists.nodes.push_back(root_node_json(lists.rootChildren));
    std::size_t root = lists.nodes.size() - 1;
    std::string j;
    // This is only an estimate to limit regrowth; a longer document still fits.
    j.reserve(256 + lists.accessors.size() * 96 + lists.bufferViews.size() * 56 +
              lists.materials.size());
    j += "{\"asset\":{\"version\":\"2.0\",\"generator\":\"ductrel/1\"},"
         "\"extensionsUsed\":[\"EXT_mesh_gpu_instancing\"],\"scene\":0,\"scenes\":[{\"nodes\":[";
    j += std::to_string(root);
    j += "]}],\"nodes\":[";
    j += join_commas(lists.nodes);
    j += ']';
    // Empty arrays and a zero-length buffer are invalid glTF: an empty model leaves the keys out.
    auto array = [&j](const char* key, const std::vector<std::string>& items) {
        if (items.empty()) return;
        j += ",\"";
        j += key;
        j += "\":[";
        j += join_commas(items);
        j += ']';
    };
    array("meshes", lists.meshes);
    if (!lists.materials.empty()) {
        j += ",\"materials\":[";
        j += lists.materials;
        j += ']';
    }
    // Samplers and textures are written only along with images, so textures in a list without
    // images would be dropped.
    if (!lists.images.empty()) {
        array("images", lists.images);
        j += ",\"samplers\":[";
        j += lists.sampler;
        j += ']';
        array("textures", lists.textures);
    }
    array("accessors", lists.accessors);
    array("bufferViews", lists.bufferViews);
    // This is the length before the final padding. The BIN chunk may be up to 3 bytes longer than
    // the buffer it holds, which the GLB format allows.
    if (bin_size > 0) {
        j += ",\"buffers\":[{\"byteLength\":";
        j += std::to_string(bin_size);
        j += "}]";
    }
    j += '}';
    return j;
}

// The texts themselves are searched, and each accessor counts once however often the word occurs
// in it.
std::size_t count_byte_stride(const std::vector<std::string>& accessors) {
    return static_cast<std::size_t>(std::count_if(
        accessors.begin(), accessors.end(),
        [](const std::string& a) { return a.find("byteStride") != std::string::npos; }));
}

namespace {

// Shifting writes the lowest byte first whatever the machine's byte order, as the container
// demands: the value 2 becomes 02 00 00 00.
void put_u32(std::string& s, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

GlbPieces glb_pieces(std::string json, std::uint64_t bin_size, std::uint64_t max_total) {
    GlbPieces p;
    while (json.size() % 4 != 0) json += ' ';
    // Rounds up to a multiple of 4: 10 becomes 12, while 12 stays 12. With JSON of 5 bytes padded
    // to 8 and a bin of 10, the total is 12 + 8 + 8 + 8 + 12 = 48.
    std::uint64_t padded_bin = (bin_size + 3) / 4 * 4;
    std::uint64_t total = 12 + 8 + json.size() + (bin_size ? 8 + padded_bin : 0);
    // This check must come before the casts below: once the total fits 32 bits, so does each part,
    // and no length is cut short. That holds only while max_total itself stays within 32 bits.
    if (total > max_total) throw GlbTooLarge{total};
    put_u32(p.head, 0x46546C67);  // "glTF"
    put_u32(p.head, 2);
    put_u32(p.head, static_cast<std::uint32_t>(total));
    put_u32(p.head, static_cast<std::uint32_t>(json.size()));
    put_u32(p.head, 0x4E4F534A);  // "JSON"
    if (bin_size) {
        // The chunk length includes the padding, unlike the buffer's byteLength in the JSON.
        put_u32(p.bin_head, static_cast<std::uint32_t>(padded_bin));
        put_u32(p.bin_head, 0x004E4942);  // "BIN\0"
        p.bin_pad.assign(padded_bin - bin_size, '\0');
    }
    // json is moved only now, since its padded size was still needed for the header.
    p.json = std::move(json);
    p.total = total;
    return p;
}

std::vector<std::uint8_t> glb_container(std::string json, const GlbOut& bin) {
    GlbPieces p = glb_pieces(std::move(json), bin.size());
    std::vector<std::uint8_t> out;
    out.reserve(p.total);
    // The order head, JSON, BIN header, data, padding is fixed by the format. For an empty bin the
    // last three are empty, and the file ends after the JSON.
    for (const std::string* s : {&p.head, &p.json, &p.bin_head}) {
        out.insert(out.end(), s->begin(), s->end());
    }
    std::vector<std::uint8_t> b = bin.bytes();
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), p.bin_pad.begin(), p.bin_pad.end());
    return out;
}

}  // namespace velmora
