/*
 * Turns raw parse results into the finished model, moving geometry, texts and images out of the
 * raw data, which is spent afterwards. One build_model converts raw definitions itself, the other
 * takes definitions that are already built. Both replace the layer ids in instances by names and
 * then fill layers, materials and styles from the raw tables. Raw maps are released once
 * converted, so raw and finished geometry need not be held in full side by side.
 */
#include <cctype>
#include <limits>
#include <unordered_map>
#include <utility>

#include "model_build.h"
#include "velmora/skp.h"

namespace velmora {

namespace {

// The layer text as a signed 64-bit decimal in the manner of strtoll: leading blanks and
// a sign, digits up to the first other byte; refused without digits or out of range.
std::optional<std::int64_t> layer_number(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::size_t start = i;
    std::uint64_t v = 0;
    // A negative number may reach 2^63, a positive one only 2^63 - 1, as in two's complement.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Asks whether v * 10 + digit would pass the limit without computing it, so nothing wraps.
        // For a positive number with v at 922337203685477580, a digit 7 is accepted and an 8
        // refused.
        if (v > (limit - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
        ++i;
    }
    if (i == start) return std::nullopt;
    // The negation is done on the unsigned value: 5 becomes 2^64 - 5, which converts to -5, and
    // 2^63 maps to itself, the smallest signed value.
    return negative ? static_cast<std::int64_t>(~v + 1) : static_cast<std::int64_t>(v);
}

// Overwrites each layer id text with the layer's name. A number unknown to layer_names stays as
// text without a warning; only text that is no number is logged. Run it once per instance, because
// a second run would read names as ids, and a layer named "12" could be replaced again.
template <class Instances>
void resolve_layers(Instances& instances, const RawParsed& raw, const ParseOptions& options) {
    for (auto& inst : instances) {
        if (inst.layer.empty()) continue;
        auto id = layer_number(inst.layer);
        if (!id) {
            emit_log(options, LogLevel::warning,
                     "Failed to resolve layer id '" + inst.layer + "' to a name");
            continue;
        }
        auto it = raw.layer_names.find(*id);
        if (it != raw.layer_names.end()) inst.layer = it->second;
    }
}

// Converts the entries of a raw map into a model map in key order (each an append), then
// gives the raw map's storage back.
template <class Raw, class Out, class Convert>
void drain(FlatMap<std::int64_t, Raw>& from, FlatMap<std::int64_t, Out>& to, Convert convert) {
    // Room for the final count is reserved first, so the appends need not regrow the storage.
    to.reserve(to.size() + from.size());
    for (auto& [key, value] : from) to.try_emplace(key, convert(key, value));
    from.release();
}

}  // namespace

// The raw instance's records are not taken over; definition clears them itself after this call.
void take_instance(Instance& out, RawInstance&& ri) {
    out.name = std::move(ri.name);
    out.definition_id = ri.definition_id;
    out.guid = std::move(ri.guid);
    out.transform = std::move(ri.transform);
    out.layer = std::move(ri.layer);
    out.properties = std::move(ri.properties);
    out.material_id = ri.material_id;
    out.hidden = ri.hidden;
}

void take_face(Face& out, std::int64_t id, RawFace&& f) {
    out.id = id;
    out.normal = f.normal;
    out.front_material = f.front_material;
    out.back_material = f.back_material;
    out.front_uv = std::move(f.front_uv);
    out.back_uv = std::move(f.back_uv);
    out.uv_flags = f.uv_flags;
    out.hidden = f.hidden;
}

Definition definition(std::int64_t id, RawDefinition&& raw) {
    Definition d;
    d.id = id;
    d.guid = std::move(raw.guid);
    d.name = std::move(raw.name);
    d.flag_1 = raw.flag_1;
    d.flag_2 = raw.flag_2;
    d.kind_2 = raw.kind_2;
    GeometryBuilder& g = raw.geometry;
    drain(g.vertices, d.vertices, [](std::int64_t vid, const std::array<double, 3>& p) {
        return Vertex{vid, p[0], p[1], p[2]};
    });
    // The flags live in a separate map under the same edge id; an edge without an entry there gets
    // 0, so all three booleans are false. A missing end becomes vertex id 0. Flag value 24, for
    // example, sets the first two booleans (8 and 16) and leaves the last (1) false.
    drain(g.edges, d.edges, [&](std::int64_t eid, const auto& ends) {
        auto f = g.edge_flags.find(eid);
        int bits = f == g.edge_flags.end() ? 0 : f->second;
        return Edge{eid, ends.first.value_or(0), ends.second.value_or(0), (bits & 8) != 0,
                    (bits & 16) != 0, (bits & 1) != 0};
    });
    // Released only now, because the edge conversion above still looks flags up here.
    g.edge_flags.release();
    drain(g.faces, d.faces, [](std::int64_t fid, RawFace& f) {
        Face face;
        face.loops = std::exchange(f.loops, {});  // the raw loops go as each face is built
        take_face(face, fid, std::move(f));
        return face;
    });
    d.instances.reserve(g.instances.size());
    for (RawInstance& ri : g.instances) {
        Instance inst;
        take_instance(inst, std::move(ri));
        ri.records.clear();
        d.instances.push_back(std::move(inst));
    }
    g.instances.clear();
    d.section_planes = std::move(g.section_planes);
    d.texts = std::move(g.texts);
    d.dimensions = std::move(g.dimensions);
    return d;
}

namespace {

// Steps 5 to 8 of build_model: layers, materials with their id index, styles.
void build_tables(RawParsed& raw, SkpModel& model) {
    // A layer with no entry in layer_hidden counts as visible.
    for (const auto& [name, colour] : raw.layer_colors) {
        auto hidden = raw.layer_hidden.find(name);
        model.layers.push_back({name, colour, hidden != raw.layer_hidden.end() && hidden->second});
    }

    // Maps each raw material object to the first model material made from it. The key is the
    // address, since one object can be listed under several names.
    std::unordered_map<const RawMaterial*, std::size_t> position;
    for (const auto& [key, rm] : raw.materials) {
        if (!rm) continue;
        auto seen = position.find(rm.get());
        Material m;
        m.name = rm->name;
        // Keeps the low eight bits and does not clamp: a component of 300 becomes 44, not 255.
        m.color = {static_cast<std::uint8_t>(rm->red & 0xFF), static_cast<std::uint8_t>(rm->green & 0xFF),
                   static_cast<std::uint8_t>(rm->blue & 0xFF), static_cast<std::uint8_t>(rm->alpha & 0xFF)};
        m.opacity = rm->opacity;
        m.type_2 = rm->type_2;
        m.colorize_type = rm->colorize_type;
        if (seen != position.end()) {
            // The same object under a second name: its image was moved out already.
            m.texture = model.materials[seen->second].texture;
        } else if (rm->texture) {
            Texture t;
            t.name = rm->texture->name;
            t.x_scale = rm->texture->x_scale;
            t.y_scale = rm->texture->y_scale;
            t.image = std::move(rm->texture->image);
            rm->texture->image.reset();
            m.texture = std::move(t);
        }
        model.materials.push_back(std::move(m));
        // A repeated object keeps its first position, so ids and later texture copies refer to the
        // first material made from it.
        position.try_emplace(rm.get(), model.materials.size() - 1);
    }

    for (const auto& [id, text] : raw.material_names) {
        const RawMaterial* found = nullptr;
        // The text is tried as a material name first and as a key only when no name matches, so a
        // name wins over an equal key.
        if (auto it = raw.materials.find(text); it != raw.materials.end())
            found = it->second.get();
        else if (auto k = raw.materials_by_key.find(text); k != raw.materials_by_key.end())
            found = k->second.get();
        if (!found) continue;
        auto pos = position.find(found);
        if (pos == position.end()) continue;
        Material& m = model.materials[pos->second];
        // An id already set on the material is kept, while the index records each further id too,
        // so all of them find the same material.
        if (!m.id) m.id = id;
        model.material_index[id] = pos->second;
    }

    for (RawStyle& s : raw.styles)
        model.styles.push_back({std::move(s.name), s.value_4000, s.value_4001});
}

}  // namespace

SkpModel build_model(RawParsed&& raw, const ParseOptions& options) {
    SkpModel model;
    model.version = std::move(raw.version);
    model.units = std::move(raw.units);

    model.definitions.reserve(raw.definitions.size());
    for (auto& [id, def] : raw.definitions) {
        // Has to come before definition, which moves the instances out of the raw data.
        resolve_layers(def.geometry.instances, raw, options);
        model.definitions.try_emplace(id, definition(id, std::move(def)));
    }
    raw.definitions.release();
    resolve_layers(raw.root.geometry.instances, raw, options);
    model.root_definition = definition(0, std::move(raw.root));
    build_tables(raw, model);
    return model;
}

SkpModel build_model(RawParsed&& raw, SkpModel&& built, const ParseOptions& options) {
    SkpModel model = std::move(built);
    model.version = std::move(raw.version);
    model.units = std::move(raw.units);
    // The instances already sit in the model here, so their layer texts are resolved in place,
    // using only the name table from raw.
    for (auto& [id, def] : model.definitions) resolve_layers(def.instances, raw, options);
    resolve_layers(model.root_definition.instances, raw, options);
    build_tables(raw, model);
    return model;
}

}  // namespace velmora
