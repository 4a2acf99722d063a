/*
 * Turns a parsed model, and optionally the Scene built from it, into one JSON document and writes
 * it to a file. to_json assembles the document bottom-up: small helpers turn faces, definitions,
 * metadata and instance nodes into values, which are then moved into their parent. Definitions,
 * layers and materials come from the model, while the mesh index and the hierarchy come from the
 * scene. Without a scene the same members are still present, but empty, zero or null.
 */
#include "velmora/export_json.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "velmora/atomic_write.h"

namespace velmora {
namespace {

JsonValue xyz_array(const std::array<double, 3>& xyz) {
    JsonValue a = JsonValue::array();
    for (double d : xyz) a.push(d);
    return a;
}

JsonValue properties_to_json(const std::map<std::string, std::string>& properties) {
    JsonValue o = JsonValue::object();
    for (const auto& [key, value] : properties) o.set(key, value);
    return o;
}

// Loops keep their stored order, and so do the edges within a loop. Each edge use is written as an
// id with its orientation, so a reader must look up the end points in the definition's edges.
JsonValue face_to_json(const Face& face) {
    JsonValue o = JsonValue::object();
    o.set("id", face.id);
    JsonValue loops = JsonValue::array();
    for (const auto& loop : face.loops) {
        JsonValue elements = JsonValue::array();
        for (const CoEdge& ce : loop) {
            JsonValue e = JsonValue::object();
            e.set("edge_id", ce.edge_id);
            e.set("orientation", ce.orientation);
            elements.push(std::move(e));
        }
        loops.push(std::move(elements));
    }
    o.set("loops", std::move(loops));
    // A missing normal is written as null rather than left out, so each face has the same members.
    if (face.normal)
        o.set("normal", xyz_array(*face.normal));
    else
        o.set("normal", JsonValue());
    return o;
}

// Writes the definition's own records with coordinates as stored, without placement or unit
// conversion. Instances refer to other definitions by id and do not embed them, so nesting does
// not make this function recurse.
JsonValue definition_to_json(const Definition& def) {
    JsonValue o = JsonValue::object();
    o.set("id", def.id);
    o.set("guid", def.guid);
    o.set("name", def.name);
    o.set("vertex_count", def.vertices.size());
    o.set("edge_count", def.edges.size());
    o.set("face_count", def.faces.size());

    JsonValue vertices = JsonValue::array();
    for (const auto& [id, v] : def.vertices) {
        JsonValue vo = JsonValue::object();
        vo.set("id", v.id);  // the id the record holds, not the map key
        vo.set("x", v.x);
        vo.set("y", v.y);
        vo.set("z", v.z);
        vertices.push(std::move(vo));
    }
    o.set("vertices", std::move(vertices));

    JsonValue edges = JsonValue::array();
    for (const auto& [id, e] : def.edges) {
        JsonValue eo = JsonValue::object();
        eo.set("id", e.id);
        eo.set("v1_id", e.v1_id);
        eo.set("v2_id", e.v2_id);
        edges.push(std::move(eo));
    }
    o.set("edges", std::move(edges));

    JsonValue faces = JsonValue::array();
    for (const auto& [id, f] : def.faces) faces.push(face_to_json(f));
    o.set("faces", std::move(faces));

    JsonValue instances = JsonValue::array();
    for (const Instance& inst : def.instances) {
        JsonValue io = JsonValue::object();
        io.set("name", inst.name);
        // null marks an instance that has no definition id. Both branches are wrapped in JsonValue
        // because the conditional operator needs a common type.
        io.set("ref_idx", inst.definition_id ? JsonValue(*inst.definition_id) : JsonValue());
        io.set("guid", inst.guid);
        // The transform is written as stored, whatever its length; nothing is padded or converted
        // to metres here.
        JsonValue matrix = JsonValue::array();
        for (double d : inst.transform) matrix.push(d);
        io.set("matrix", std::move(matrix));
        instances.push(std::move(io));
    }
    o.set("instances", std::move(instances));
    return o;
}

// The members a mesh's metadata and an instance node share, in their written order.
template <class Placed>
JsonValue placed_members(const Placed& p) {
    // Placed stands for MeshMetadata or InstanceNode. A member read here must exist in both types,
    // and a change shows up in both mesh_index and scene_hierarchy.
    JsonValue o = JsonValue::object();
    o.set("name", p.name);
    o.set("definition_name", p.definition_name);
    o.set("layer", p.layer);
    o.set("position_mm", xyz_array(p.position_mm));
    o.set("properties", properties_to_json(p.properties));
    return o;
}

JsonValue mesh_metadata_to_json(const MeshMetadata& m) {
    JsonValue o = placed_members(m);
    o.set("path", m.path);
    return o;
}

// Every member but "children", which the caller appends last.
JsonValue instance_node_head(const InstanceNode& n) {
    return placed_members(n);
}

// Post-order walk with an explicit stack: a caller-built tree may be arbitrarily deep.
JsonValue instance_node_to_json(const InstanceNode& root) {
    // One node in progress: object already holds its own members, children gathers the finished
    // child values, and next is the index of the child to visit. node points into the caller's
    // tree, which must stay unchanged during the walk.
    struct Frame {
        const InstanceNode* node;
        JsonValue object;
        JsonValue children;
        std::size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({&root, instance_node_head(root), JsonValue::array(), 0});
    // For a root with children A and B, the root is pushed, then A; A finishes and is appended to
    // the root's children, B follows, and the root is returned when the stack runs empty. Children
    // thus keep their order.
    for (;;) {
        Frame& top = stack.back();
        if (top.next < top.node->children.size()) {
            // next is advanced before the push because push_back may reallocate the stack and
            // leave top dangling; the continue then fetches a new reference. child is not
            // affected, since it lies in the scene tree and not in the stack.
            const InstanceNode& child = top.node->children[top.next++];
            stack.push_back({&child, instance_node_head(child), JsonValue::array(), 0});
            continue;
        }
        // The value must be moved out before pop_back destroys the frame that owns it. After the
        // pop, back() is the parent that receives it.
        JsonValue done = std::move(top.object);
        done.set("children", std::move(top.children));
        stack.pop_back();
        if (stack.empty()) return done;
        stack.back().children.push(std::move(done));
    }
}

}  // namespace

// scene may be null. It is only read during the call, and the document is built from the model in
// either case.
JsonValue to_json(const SkpModel& model, const Scene* scene) {
    JsonValue definitions = JsonValue::object();
    // JSON object keys are strings, so definition id 12 becomes the key "12"; the definition's own
    // id member is passed on unconverted.
    for (const auto& [id, def] : model.definitions)
        definitions.set(std::to_string(id), definition_to_json(def));

    JsonValue layers = JsonValue::array();
    for (const Layer& layer : model.layers) {
        JsonValue lo = JsonValue::object();
        lo.set("name", layer.name);
        JsonValue color = JsonValue::object();
        color.set("r", layer.color[0]);
        color.set("g", layer.color[1]);
        color.set("b", layer.color[2]);
        lo.set("color", std::move(color));
        lo.set("hidden", layer.hidden);
        layers.push(std::move(lo));
    }

    JsonValue materials = JsonValue::array();
    for (const Material& material : model.materials) {
        JsonValue mo = JsonValue::object();
        mo.set("name", material.name);
        JsonValue color = JsonValue::object();
        color.set("r", material.color[0]);
        color.set("g", material.color[1]);
        color.set("b", material.color[2]);
        color.set("a", material.color[3]);
        mo.set("color", std::move(color));
        // The model keeps opacity, which the reader derives as 1 - transparency.
        mo.set("transparency", 1.0 - material.opacity);
        materials.push(std::move(mo));
    }

    // Stays an empty object without a scene, so readers find the member either way.
    JsonValue mesh_index = JsonValue::object();
    if (scene != nullptr)
        for (const auto& [name, meta] : scene->mesh_index)
            mesh_index.set(name, mesh_metadata_to_json(meta));

    JsonValue doc = JsonValue::object();
    doc.set("format_version", "1.0");
    doc.set("sketchup_version", model.version);
    doc.set("units", model.units ? JsonValue(*model.units) : JsonValue());
    // The totals are taken from the model and the scene, not from the JSON values, which are moved
    // into the document further down and must not be read after that.
    doc.set("total_definitions", model.definitions.size());
    doc.set("total_layers", model.layers.size());
    doc.set("total_meshes", scene != nullptr ? scene->mesh_index.size() : std::size_t{0});
    doc.set("root", definition_to_json(model.root()));
    doc.set("definitions", std::move(definitions));
    doc.set("layers", std::move(layers));
    doc.set("materials", std::move(materials));
    doc.set("mesh_index", std::move(mesh_index));
    // null tells a reader that no scene was supplied; a scene whose root has no children still
    // gives an object.
    doc.set("scene_hierarchy", scene != nullptr ? instance_node_to_json(scene->root) : JsonValue());
    return doc;
}

void export_json(const SkpModel& model, const std::filesystem::path& path, const Scene* scene,
                 int indent) {
    // The whole text is made before the file is written, so a failure while building it leaves an
    // existing file untouched.
    const std::string text = to_json_string(to_json(model, scene), indent);
    AtomicWriteMessages messages;
    messages.open_failed = "failed to open output path for JSON export: ";
    messages.write_failed = "failed to write output path for JSON export: ";
    messages.replace_failed = "failed to replace output path for JSON export: ";
    write_file_atomically(path, text, messages);
}

}  // namespace velmora
