/*
 * Writes a Scene as Wavefront OBJ text with an optional MTL material library beside it. to_obj
 * checks the primitives and then writes each as one object, carrying running number bases from one
 * to the next because OBJ numbers its vertices across the whole file. to_mtl writes one entry per
 * material. The two texts are tied together by material_label, which both use with the same
 * material index, and by the library file name that export_obj passes to to_obj.
 */
#include "velmora/export_obj.h"

#include <cmath>
#include <stdexcept>

#include "mesh_text.h"
#include "velmora/atomic_write.h"

namespace velmora {
namespace {

using mesh_text::append_uint;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// usemtl and newmtl must agree exactly, so both take their label from here. An unnamed material at
// index 3 becomes Material_3, which sanitising leaves as it is.
std::string material_label(const GltfMaterial& m, std::uint64_t index) {
    return sanitize_material_name(m.name.empty() ? "Material_" + std::to_string(index) : m.name);
}

// The file-name part of a path written on either platform: after the last slash or backslash,
// or after a leading drive letter and its colon.
std::string file_name_part(const std::string& path) {
    // Both separators are searched for on every platform: C:\tex\wood.png and tex/wood.png both
    // give wood.png. The drive test matters only without a separator, as in C:wood.png.
    const std::size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos) return path.substr(sep + 1);
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? path.substr(2) : path;
}

void append_reals(std::string& out, const char* tag, const std::vector<float>& values,
                  std::size_t first, std::size_t count) {
    out += tag;
    for (std::size_t k = 0; k < count; ++k) {
        out += ' ';
        append_fixed(out, values[first + k], 6);
    }
    out += '\n';
}

}  // namespace

// Blanks at the ends are trimmed and each other byte outside the kept set becomes an underscore,
// so " Oak Wood#2 " gives Oak_Wood_2. It works on bytes: a two-byte UTF-8 letter turns into two
// underscores. A name that is empty or all blanks gives default_material.
std::string sanitize_material_name(const std::string& name) {
    std::size_t begin = 0;
    std::size_t end = name.size();
    while (begin < end && is_blank(name[begin])) ++begin;
    while (end > begin && is_blank(name[end - 1])) --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t k = begin; k < end; ++k) {
        const char c = name[k];
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.';
        out += keep ? c : '_';
    }
    return out.empty() ? "default_material" : out;
}

std::string to_obj(const Scene& scene, const std::string& mtl_file_name) {
    // All primitives are checked before any text is built, and the index arithmetic in the face
    // loop relies on that.
    for (std::size_t i = 0; i < scene.primitives.size(); ++i) {
        const GlbPrimitive& p = scene.primitives[i];
        mesh_text::check_finite(p.positions, i, "positions");
        mesh_text::check_finite(p.normals, i, "normals");
        mesh_text::check_finite(p.uvs, i, "uvs");
        mesh_text::check_indices(p, i);
    }

    std::string out = "# Velmora OBJ Export\n# Primitives: ";
    append_uint(out, scene.primitives.size());
    out += '\n';
    if (!mtl_file_name.empty())
        out += "mtllib " + mesh_text::replace_controls(mtl_file_name) + '\n';
    out += '\n';

    // OBJ counts from 1 over the whole file. After a first primitive with 4 vertices vertex_base
    // is 5, so index 0 of the second is written as 5. Each kind has its own base because the
    // counts may differ.
    std::uint64_t vertex_base = 1;
    std::uint64_t uv_base = 1;
    std::uint64_t normal_base = 1;
    for (const GlbPrimitive& p : scene.primitives) {
        const std::size_t vertices = p.positions.size() / 3;
        const std::size_t normals = p.normals.size() / 3;
        const std::size_t uvs = p.uvs.size() / 2;
        const std::size_t triangles = p.indices.size() / 3;

        out += "o " + mesh_text::replace_controls(p.name) + '\n';
        for (std::size_t v = 0; v < vertices; ++v) append_reals(out, "v", p.positions, 3 * v, 3);
        for (std::size_t t = 0; t < uvs; ++t) append_reals(out, "vt", p.uvs, 2 * t, 2);
        for (std::size_t n = 0; n < normals; ++n) append_reals(out, "vn", p.normals, 3 * n, 3);
        if (p.material < scene.materials.size())
            out += "usemtl " + material_label(scene.materials[p.material], p.material) + '\n';

        // A corner has one index for position, texture coordinate and normal, so the latter two
        // are used only if there is one per vertex. Otherwise their vt or vn lines are still
        // written and counted, but faces do not refer to them.
        const bool with_uv = uvs == vertices;
        const bool with_normal = normals == vertices;
        for (std::size_t t = 0; t < triangles; ++t) {
            out += 'f';
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t i = p.indices[3 * t + c];
                out += ' ';
                // Numbers are 32-bit in the format's readers; the base wraps as they would.
                append_uint(out, static_cast<std::uint32_t>(vertex_base + i));
                // For number 5 in all three lists the corner reads 5/5/5 with both, 5/5 with
                // texture coordinates only, 5//5 with normals only and 5 with neither. The double
                // slash keeps a normal from being read as a texture coordinate.
                if (with_uv) {
                    out += '/';
                    append_uint(out, static_cast<std::uint32_t>(uv_base + i));
                    if (with_normal) out += '/';
                } else if (with_normal) {
                    out += "//";
                }
                if (with_normal) append_uint(out, static_cast<std::uint32_t>(normal_base + i));
            }
            out += '\n';
        }
        out += '\n';
        // Advances by what was written, whether or not the faces used it; otherwise later
        // primitives would point at the wrong lines.
        vertex_base += vertices;
        uv_base += uvs;
        normal_base += normals;
    }
    return out;
}

std::string to_mtl(const Scene& scene) {
    for (std::size_t i = 0; i < scene.materials.size(); ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            // Tests the value after narrowing to float, because that is what gets written: 1e39 is
            // finite as a double but not in single precision.
            if (!std::isfinite(static_cast<float>(scene.materials[i].base_color_factor[k])))
                throw std::invalid_argument("material " + std::to_string(i) +
                                            ": base_color_factor value " + std::to_string(k) +
                                            " is not a finite number");
        }
    }

    std::string out = "# Velmora MTL Material Library Export\n# Materials: ";
    append_uint(out, scene.materials.size());
    out += "\n\n";
    for (std::size_t i = 0; i < scene.materials.size(); ++i) {
        const GltfMaterial& m = scene.materials[i];
        const auto& c = m.base_color_factor;
        out += "newmtl " + material_label(m, i) + '\n';
        // The ambient, specular and shininess values are the same for every material;
        // metallic_factor and roughness_factor are not used. Only the base colour varies, with its
        // fourth value written as d, where 1 is opaque.
        out += "Ka 1.000000 1.000000 1.000000\nKd ";
        append_fixed(out, static_cast<float>(c[0]), 6);
        out += ' ';
        append_fixed(out, static_cast<float>(c[1]), 6);
        out += ' ';
        append_fixed(out, static_cast<float>(c[2]), 6);
        out += "\nKs 0.200000 0.200000 0.200000\nNs 32.000000\nd ";
        append_fixed(out, static_cast<float>(c[3]), 6);
        out += "\nillum 2\n";
        if (!m.texture_path.empty())
            out += "map_Kd " + mesh_text::replace_controls(file_name_part(m.texture_path)) + '\n';
        out += '\n';
    }
    return out;
}

void export_obj(const Scene& scene, const std::filesystem::path& path, bool write_mtl) {
    mesh_text::create_parent_folders(path);
    // For out/house.obj the library is house.mtl in the same folder, so the mtllib line needs only
    // the bare name. An empty name makes to_obj leave that line out.
    const std::string mtl_name = write_mtl ? path.stem().string() + ".mtl" : std::string();
    // Built before either file is written, so a mesh that is refused replaces neither. The library
    // is then written first, so that a new OBJ file does not appear before the library it names.
    const std::string obj_text = to_obj(scene, mtl_name);
    if (write_mtl)
        write_file_atomically(path.parent_path() / mtl_name, to_mtl(scene),
                              mesh_text::file_messages("MTL"));
    write_file_atomically(path, obj_text, mesh_text::file_messages("OBJ"));
}

}  // namespace velmora
