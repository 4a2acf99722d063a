/*
 * Expands the tree of component placements into a flat list of world-space meshes plus a matching
 * node tree. A stack of frames carries the world transform, layer, path and colour down from
 * parent to child, while finished nodes travel back up into their parent's children. Opening a
 * frame emits its meshes at once, using face groups cached per geometry and base colour, so
 * repeated placements only pay for the transform. Counters, the material table and the set of open
 * definitions are shared by the whole walk, so one builder serves one build.
 */
#include "velmora/scene_build.h"

#include <cmath>
#include <set>
#include <string>
#include <string_view>

#include "scene_groups.h"
#include "scene_limits.h"
#include "scene_materials.h"
#include "velmora/transform.h"
#include "velmora/units.h"
#include "velmora/utf8.h"

namespace velmora {
namespace {

constexpr ColorKey kDefaultColor{136, 136, 136, 255};
// Limits only the path part of a mesh name; the counter, layer and colour suffix are added outside
// it.
constexpr std::size_t kMeshNameBytes = 80;

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        // Continues after the inserted text, so a replacement that contains the pattern is not
        // replaced again. The pattern must not be empty, or the loop would never end.
        at += to.size();
    }
    return s;
}

std::array<double, 3> position_mm(const Transform& t) {
    std::array<double, 3> p{0.0, 0.0, 0.0};
    // Elements 9 to 11 hold the translation in inches. A shorter transform leaves the absent
    // coordinates at 0.
    for (std::size_t i = 0; i < 3; ++i)
        if (t.size() > 9 + i) p[i] = t[9 + i] * kMillimetresPerInch;
    return p;
}

double length(const std::array<double, 3>& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Base-10 text to int64 as std::stoll reads it: blanks and a sign first, trailing text ignored.
std::optional<std::int64_t> parse_layer_id(const std::string& text) {
    try {
        return static_cast<std::int64_t>(std::stoll(text));
    } catch (const std::exception&) {
        // Covers both text without a leading number and a number too large for the type. "12abc"
        // does not come here: it yields 12.
        return std::nullopt;
    }
}

[[noreturn]] void raise(const std::string& message, std::optional<std::int64_t> definition_id) {
    throw SkpParseError(message, ParseStage::build_scene, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, definition_id);
}

// A group reduced to what the mesh pass reads, so a grouping kept for reuse costs about as
// much as the mesh it makes rather than its lookup maps.
struct MeshSlots {
    GroupKey key;
    std::vector<std::int64_t> vertex_ids;  // per slot
    std::vector<std::array<float, 2>> uvs;
    std::vector<Vec3> unit_normals;        // normalised sums, (0, 0, 1) when they cancel out
    std::vector<std::array<std::uint64_t, 3>> triangles;
};

struct Grouping {
    std::size_t group_count = 0;  // empty groups included: they decide the colour suffix
    std::vector<MeshSlots> meshes;  // non-empty groups in key order
};

// Takes over the groups and moves their uvs and triangles out, so the map must not be used
// afterwards.
Grouping compact(GroupMap&& groups) {
    Grouping out;
    out.group_count = groups.size();
    for (auto& [key, g] : groups) {
        if (g.triangles.empty()) continue;
        MeshSlots m;
        m.key = key;
        const std::size_t n = g.positions.size();
        m.vertex_ids.resize(n);
        m.unit_normals.resize(n);
        // The map runs in key order, not slot order, so each entry is written at its slot number.
        // Slots are dense from 0 to n-1 because build_groups numbers them by the current position
        // count, so no element of the two arrays stays unset.
        for (const auto& [slot_key, slot] : g.vertex_slots) {
            m.vertex_ids[slot] = std::get<0>(slot_key);
            Vec3 unit{0.0, 0.0, 1.0};
            const Vec3& sum = g.normal_sums.at(slot_key);
            if (double len = length(sum); len >= 1e-6) unit = {sum[0] / len, sum[1] / len, sum[2] / len};
            m.unit_normals[slot] = unit;
        }
        m.uvs = std::move(g.uvs);
        m.triangles = std::move(g.triangles);
        out.meshes.push_back(std::move(m));
    }
    return out;
}

// One geometry being walked: its own meshes are done, its instances are expanded one by one.
struct Frame {
    // Points into the parsed input, which therefore has to stay in place and unchanged for the
    // whole walk.
    const GeometryBuilder* geometry = nullptr;
    std::optional<std::int64_t> definition_id;  // empty for the model's top level
    Transform world;
    std::string layer;
    std::string path;
    std::optional<ColorKey> color;
    // Advanced before the instance is handled, so the walk resumes with the next sibling once a
    // child frame is popped.
    std::size_t next_instance = 0;
    std::vector<InstanceNode> children;
    InstanceNode node;  // this geometry's own node in its parent, children filled at the end
};

class SceneBuilder {
public:
    SceneBuilder(const RawParsed& raw, const ParseOptions& options, const SceneLimits& limits)
        : raw_(raw), options_(options), limits_(limits) {}

    Scene build() {
        scene_.root.name = "ROOT";
        scene_.root.definition_name = "ROOT_MODEL";
        scene_.root.layer = "Layer0";
        emit_log(options_, LogLevel::info,
                 "Building scene: " + std::to_string(raw_.definitions.size()) +
                     " definitions available");
        scene_.root.children = walk();
        emit_log(options_, LogLevel::info,
                 "Scene build complete: " + std::to_string(instance_counter_) + " instances, " +
                     std::to_string(scene_.mesh_index.size()) + " meshes, " +
                     std::to_string(scene_.primitives.size()) + " primitives");
        // Moves the result out, which leaves the builder spent; the counters and caches are not
        // reset either.
        return std::move(scene_);
    }

private:
    // Depth-first, pre-order: a geometry's meshes, then each instance's subtree in stored order.
    // An explicit stack, so the file's nesting cannot exhaust the call stack.
    std::vector<InstanceNode> walk() {
        std::vector<Frame> stack;
        Frame top;
        top.geometry = &raw_.root.geometry;
        top.world = identity_transform();
        top.layer = "Layer0";
        top.path = "ROOT";
        stack.push_back(std::move(top));
        emit_meshes(stack.back(), "ROOT_MODEL");

        while (true) {
            // Fetched afresh on each pass, because pushing a frame can reallocate the stack and
            // popping one destroys it.
            Frame& f = stack.back();
            if (f.next_instance == f.geometry->instances.size()) {
                if (stack.size() == 1) return std::move(f.children);
                // The frame is moved out before the pop, as its node and children are still needed
                // to attach it to the parent. Only the top-level frame lacks a definition id, and
                // it has already returned above, so the dereference below is valid.
                Frame done = std::move(f);
                stack.pop_back();
                active_.erase(*done.definition_id);
                done.node.children = std::move(done.children);
                finish_node(stack.back(), std::move(done.node));
                continue;
            }
            const RawInstance& inst = f.geometry->instances[f.next_instance++];
            // Counts placements when they start, including those without a definition, so the
            // limit stops the walk before the work is done. It is needed even without recursion:
            // ten levels that each place the next one twice already give 2 + 4 + ... + 1024 = 2046
            // nodes.
            if (++nodes_started_ > limits_.max_nodes)
                raise("Too many component instances", inst.definition_id);
            for (double v : inst.transform)
                if (!std::isfinite(v)) raise("Non-finite transform value", inst.definition_id);

            std::string layer = resolve_layer(f.layer, inst.layer);
            std::optional<ColorKey> color = material_color(find_material(raw_, inst.material_id));
            // A placement's own material colour wins; otherwise it inherits the colour in force at
            // its parent.
            if (!color) color = f.color;
            std::string display = inst.name;
            if (display.empty()) {
                display = "Component_";
                if (inst.definition_id) display += std::to_string(*inst.definition_id);
            }
            // The parent's world transform goes on the left, so the instance's own transform acts
            // first and the result maps the child's local points straight to world space.
            Transform child_world = multiply_matrices(f.world, inst.transform);

            InstanceNode node;
            node.name = inst.name;
            node.layer = layer;
            node.position_mm = position_mm(child_world);
            node.properties = inst.properties;

            if (inst.definition_id) {
                const std::int64_t id = *inst.definition_id;
                // Only definitions open on the current branch count as recursion. Siblings may
                // place the same definition again, since its id is erased when its frame closes.
                if (active_.count(id)) raise("Recursive component definition", id);
                auto def = raw_.definitions.find(id);
                if (def != raw_.definitions.end()) {
                    // The stack includes the top-level frame. With max_depth 1, a placement at the
                    // top passes (1 > 1 is false) and one inside it is refused (2 > 1).
                    if (stack.size() > limits_.max_depth) raise("Component nesting too deep", id);
                    active_.insert(id);
                    node.definition_name = def->second.name;
                    Frame child;
                    child.geometry = &def->second.geometry;
                    child.definition_id = id;
                    // The transform and layer can be moved now because the node has already taken
                    // its position and its own layer copy from them.
                    child.world = std::move(child_world);
                    child.layer = std::move(layer);
                    child.path = f.path + " / " + display;
                    child.color = color;
                    child.node = std::move(node);
                    // From here on f may dangle, so the code uses only stack.back() and then
                    // restarts the loop. The child's node stays in its frame until its own
                    // instances are done.
                    stack.push_back(std::move(child));
                    emit_meshes(stack.back(), def->second.name);
                    continue;
                }
            }
            // A placement with no definition id, or with an id not found among the definitions,
            // becomes a leaf node with an empty definition name and no meshes.
            finish_node(f, std::move(node));
        }
    }

    void finish_node(Frame& parent, InstanceNode node) {
        parent.children.push_back(std::move(node));
        // Nodes are counted on completion, so children come before their parent, unlike
        // nodes_started_, which counts on entry.
        ++instance_counter_;
        if (instance_counter_ % 500 == 0)
            emit_progress(options_, ParseStage::build_scene, instance_counter_, instance_counter_);
    }

    std::string resolve_layer(const std::string& current, const std::string& reference) {
        // An empty reference inherits the parent's layer, and so does a number with no known name.
        // Text that is not a number is kept as the layer name itself, with a warning.
        if (reference.empty()) return current;
        auto id = parse_layer_id(reference);
        if (!id) {
            emit_log(options_, LogLevel::warning,
                     "Failed to resolve layer id '" + reference + "' to a name");
            return reference;
        }
        auto name = raw_.layer_names.find(*id);
        return name != raw_.layer_names.end() ? name->second : current;
    }

    ColorKey base_color(const Frame& f) const {
        // Order of preference for faces without a material: the colour inherited from placements,
        // then the layer's colour made opaque, then the default grey.
        if (f.color) return *f.color;
        auto c = raw_.layer_colors.find(f.layer);
        if (c == raw_.layer_colors.end()) return kDefaultColor;
        return {c->second[0], c->second[1], c->second[2], 255};
    }

    // The faces of one geometry only depend on it and on its base colour, so placements that
    // share both reuse one grouping.
    const Grouping& groups_of(const Frame& f) {
        // The base colour belongs in the key because it is baked into the groups: one definition
        // placed under red and under blue needs two groupings.
        const ColorKey base = base_color(f);
        auto key = std::make_pair(f.geometry, base);
        auto it = group_cache_.find(key);
        if (it == group_cache_.end())
            it = group_cache_
                     .emplace(key, compact(build_groups(raw_, *f.geometry, base, f.definition_id)))
                     .first;
        // Map nodes do not move when others are inserted, so the reference stays valid as the
        // cache grows.
        return it->second;
    }

    void emit_meshes(const Frame& f, const std::string& definition_name) {
        const Grouping& grouping = groups_of(f);
        const double det = transform_determinant(f.world);
        // Separators are replaced before single blanks, otherwise " / " would become "_/_". "ROOT
        // / Left Door" gives "ROOT__Left_Door".
        const std::string name_text =
            utf8_prefix(replace_all(replace_all(f.path, " / ", "__"), " ", "_"), kMeshNameBytes);
        std::string meta_name = f.path;
        // Skips the three characters of the separator, leaving the last path segment; at the top
        // level the path has no separator and is used whole.
        if (auto at = f.path.rfind(" / "); at != std::string::npos) meta_name = f.path.substr(at + 3);

        for (const MeshSlots& mesh : grouping.meshes) {
            const GroupKey& key = mesh.key;
            // The running counter keeps names distinct even when paths are equal or cut short, so
            // the index entry below never overwrites an earlier mesh.
            std::string name = "mesh_" + std::to_string(mesh_counter_++) + "_" + name_text + "_" +
                               f.layer;
            // Tests the number of groups rather than of meshes, so a geometry with one mesh and
            // one empty group still gets the suffix.
            if (grouping.group_count > 1) {
                for (int c : key.color) name += "_" + std::to_string(c);
                name += key.double_sided ? "_ds" : "_ss";
            }

            const std::size_t n = mesh.vertex_ids.size();
            // Sums the vertices over placements, not over definitions, and is tested before this
            // mesh's arrays are allocated.
            total_vertices_ += n;
            if (total_vertices_ > limits_.max_vertices)
                raise("Scene geometry too large", f.definition_id);

            MeshMetadata meta;
            meta.name = meta_name;
            meta.definition_name = definition_name;
            meta.layer = f.layer;
            meta.position_mm = position_mm(f.world);
            meta.path = f.path;
            scene_.mesh_index.insert_or_assign(name, std::move(meta));

            GlbPrimitive prim;
            prim.indices.reserve(mesh.triangles.size() * 3);
            for (const auto& t : mesh.triangles) {
                // A negative determinant means the placement mirrors the geometry, which would
                // turn its triangles inside out. Swapping the last two corners, (0, 1, 2) to (0,
                // 2, 1), restores the facing.
                const auto b = static_cast<std::uint32_t>(det < 0 ? t[2] : t[1]);
                const auto c = static_cast<std::uint32_t>(det < 0 ? t[1] : t[2]);
                prim.indices.insert(prim.indices.end(), {static_cast<std::uint32_t>(t[0]), b, c});
            }
            prim.positions.resize(3 * n);
            prim.normals.resize(3 * n);
            prim.uvs.resize(2 * n);
            for (std::size_t s = 0; s < n; ++s) {
                // The lookup cannot fail here, since build_groups creates slots only for vertices
                // it has found in this geometry.
                const Vec3 X = transform_point(f.world, f.geometry->vertices.at(mesh.vertex_ids[s]));
                // Converts inches to metres and turns the Z-up axes to Y-up: (x, y, z) becomes (x,
                // z, -y). The point (0, 10, 100) ends up at (0, 2.54, -0.254).
                prim.positions[3 * s] = static_cast<float>(0.0254 * X[0]);
                prim.positions[3 * s + 1] = static_cast<float>(0.0254 * X[2]);
                prim.positions[3 * s + 2] = static_cast<float>(-0.0254 * X[1]);
                // Finite inches can still overflow a float, or the product of huge transforms.
                for (int k = 0; k < 3; ++k)
                    if (!std::isfinite(prim.positions[3 * s + k]))
                        raise("Vertex position out of range", f.definition_id);
                prim.uvs[2 * s] = mesh.uvs[s][0];
                prim.uvs[2 * s + 1] = mesh.uvs[s][1];

                const Vec3& unit = mesh.unit_normals[s];
                Vec3 w = transform_normal(f.world, unit);
                // Scaling changes a normal's length, so it is normalised again. A collapsed,
                // infinite or NaN result fails this test and falls back to the untransformed unit
                // normal, which keeps the output finite.
                if (double len = length(w); len >= 1e-6 && std::isfinite(len))
                    w = {w[0] / len, w[1] / len, w[2] / len};
                else
                    w = unit;
                // Normals get the same axis turn as positions, but no unit factor.
                prim.normals[3 * s] = static_cast<float>(w[0]);
                prim.normals[3 * s + 1] = static_cast<float>(w[2]);
                prim.normals[3 * s + 2] = static_cast<float>(-w[1]);
            }

            auto mat = material_table_.find(key);
            if (mat == material_table_.end()) {
                GltfMaterial m;
                for (int i = 0; i < 4; ++i) m.base_color_factor[i] = key.color[i] / 255.0;
                m.double_sided = key.double_sided;
                // The list's size before the push is the new material's index, so the emplace has
                // to come first. Meshes with equal colour and sidedness share one entry across the
                // scene.
                mat = material_table_.emplace(key, scene_.materials.size()).first;
                scene_.materials.push_back(std::move(m));
            }
            prim.material = mat->second;
            prim.name = std::move(name);
            scene_.primitives.push_back(std::move(prim));
        }
    }

    // Input and options are held by reference and must outlive the builder; the limits are copied.
    const RawParsed& raw_;
    const ParseOptions& options_;
    const SceneLimits limits_;
    Scene scene_;
    std::uint64_t mesh_counter_ = 0;
    std::uint64_t instance_counter_ = 0;
    std::uint64_t nodes_started_ = 0;
    std::uint64_t total_vertices_ = 0;
    std::map<GroupKey, std::uint64_t> material_table_;
    // Ids of the definitions with a frame on the stack, added on push and erased on pop.
    std::set<std::int64_t> active_;
    // Keyed by geometry address, which identifies a definition only because the parsed input does
    // not change during the build.
    std::map<std::pair<const GeometryBuilder*, ColorKey>, Grouping> group_cache_;
};

}  // namespace

Scene build_scene_raw_limited(const RawParsed& raw, const ParseOptions& options,
                              const SceneLimits& limits) {
    return SceneBuilder(raw, options, limits).build();
}

Scene build_scene_raw(RawParsed&& raw, const ParseOptions& options) {
    // The input is only read, through a const reference; nothing is moved out of it.
    return build_scene_raw_limited(raw, options, SceneLimits{});
}

}  // namespace velmora
