#include "entities.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "layers.h"
#include "velmora/number_text.h"

namespace velmora {
namespace {

// DXF group codes of the entity records.
constexpr int kType = 0;
constexpr int kHandle = 5;
constexpr int kLayer = 8;
constexpr int kX = 10;  // +1..+3 for further points; +10 gives Y, +20 gives Z
constexpr int kColor = 62;
constexpr int kFollows = 66;
constexpr int kFlags = 70;
constexpr int kCount1 = 71;  // polyline: vertices; face record: first vertex number
constexpr int kCount2 = 72;
constexpr int kCount3 = 73;
constexpr int kSubclass = 100;
constexpr int kOwner = 330;

// The block record "*Model_Space" of the tables template owns every entity.
constexpr std::string_view kModelSpace = "17";

struct PrimitiveContext {
    const GlbPrimitive& primitive;
    std::string layer;
    std::string color;
    double scale;
    std::size_t vertex_count;
};

void write_coordinate(DxfText& out, const PrimitiveContext& p, int code, std::size_t vertex,
                      int axis) {
    const double value = static_cast<double>(p.primitive.positions[vertex * 3 + axis]) * p.scale;
    if (!std::isfinite(value))
        throw std::invalid_argument("DXF export: non-finite coordinate in primitive \"" +
                                    p.primitive.name + "\", vertex " + std::to_string(vertex));
    // Six decimals and a point whatever the locale; a negative value that rounds to zero
    // keeps its sign.
    out.pair(code, format_fixed(value, 6));
}

void write_point(DxfText& out, const PrimitiveContext& p, int slot, std::size_t vertex) {
    write_coordinate(out, p, kX + slot, vertex, 0);
    write_coordinate(out, p, kX + 10 + slot, vertex, 1);
    write_coordinate(out, p, kX + 20 + slot, vertex, 2);
}

void write_entity_head(DxfText& out, std::string_view type, const std::string& handle,
                       std::string_view owner, const std::string& layer) {
    out.pair(kType, type);
    out.pair(kHandle, handle);
    out.pair(kOwner, owner);
    out.pair(kSubclass, "AcDbEntity");
    out.pair(kLayer, layer);
}

void write_faces(DxfText& out, const PrimitiveContext& p, HandleAllocator& handles) {
    const auto& idx = p.primitive.indices;
    const std::size_t faces = idx.size() / 3;
    for (std::size_t k = 0; k < faces; ++k) {
        const std::uint32_t a = idx[3 * k], b = idx[3 * k + 1], c = idx[3 * k + 2];
        // A corner without a vertex has no coordinates: the face is left out, handle unused.
        if (a >= p.vertex_count || b >= p.vertex_count || c >= p.vertex_count) continue;
        write_entity_head(out, "3DFACE", handles.next_handle(), kModelSpace, p.layer);
        out.pair(kColor, p.color);
        out.pair(kSubclass, "AcDbFace");
        write_point(out, p, 0, a);
        write_point(out, p, 1, b);
        write_point(out, p, 2, c);
        write_point(out, p, 3, c);  // a fourth corner equal to the third makes a triangle
    }
}

void write_polyface(DxfText& out, const PrimitiveContext& p, HandleAllocator& handles) {
    const auto& idx = p.primitive.indices;
    const std::size_t faces = idx.size() / 3;
    const std::string polyline = handles.next_handle();
    write_entity_head(out, "POLYLINE", polyline, kModelSpace, p.layer);
    out.pair(kColor, p.color);
    out.pair(kSubclass, "AcDbPolyFaceMesh");
    out.pair(kFollows, "1");
    out.pair(kX, "0.0");
    out.pair(kX + 10, "0.0");
    out.pair(kX + 20, "0.0");
    out.pair(kFlags, "64");  // polyface mesh
    out.pair(kCount1, std::to_string(p.vertex_count));
    out.pair(kCount2, std::to_string(faces));

    for (std::size_t i = 0; i < p.vertex_count; ++i) {
        write_entity_head(out, "VERTEX", handles.next_handle(), kModelSpace, p.layer);
        out.pair(kSubclass, "AcDbVertex");
        out.pair(kSubclass, "AcDbPolyFaceMeshVertex");
        write_point(out, p, 0, i);
        out.pair(kFlags, "192");  // polyface vertex (128) + 3D mesh vertex (64)
    }
    for (std::size_t k = 0; k < faces; ++k) {
        write_entity_head(out, "VERTEX", handles.next_handle(), kModelSpace, p.layer);
        out.pair(kColor, p.color);
        out.pair(kSubclass, "AcDbFaceRecord");
        out.pair(kX, "0.0");
        out.pair(kX + 10, "0.0");
        out.pair(kX + 20, "0.0");
        out.pair(kFlags, "128");  // face record
        // One-based vertex numbers in 64 bits: index 4294967295 must not wrap to 0.
        out.pair(kCount1, std::to_string(std::uint64_t{idx[3 * k]} + 1));
        out.pair(kCount2, std::to_string(std::uint64_t{idx[3 * k + 1]} + 1));
        out.pair(kCount3, std::to_string(std::uint64_t{idx[3 * k + 2]} + 1));
    }
    write_entity_head(out, "SEQEND", handles.next_handle(), polyline, p.layer);
}

}  // namespace

void write_entities(DxfText& out, const Scene& scene, double scale, MeshMode mode,
                    HandleAllocator& handles) {
    out.pair(kType, "SECTION");
    out.pair(2, "ENTITIES");
    for (const GlbPrimitive& primitive : scene.primitives) {
        if (primitive.indices.size() < 3) continue;
        PrimitiveContext p{primitive, sanitize_layer_name(primitive.name),
                           std::to_string(rgb_to_aci(get_prim_rgb(scene, primitive))), scale,
                           primitive.positions.size() / 3};
        if (mode == MeshMode::kPolyface)
            write_polyface(out, p, handles);
        else
            write_faces(out, p, handles);
    }
    out.pair(kType, "ENDSEC");
}

}  // namespace velmora
