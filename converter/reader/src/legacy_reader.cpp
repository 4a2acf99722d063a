// Old archive-based files: locate the archive, find its slot numbering, read materials,
// layers, definitions and top-level entities, and turn the objects into raw records.
#include "legacy_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

#include "legacy_archive.h"
#include "velmora/skp.h"

namespace velmora {
namespace legacy_detail {

namespace {

using Objects = std::unordered_map<std::uint64_t, Entry>;

// Null covers a slot that is unknown, one that holds a class, and an object whose content was
// never fully read, so callers need a single test.
const V* object_at(const Objects& objects, std::uint64_t slot) {
    auto it = objects.find(slot);
    if (it == objects.end() || it->second.is_class) return nullptr;
    return it->second.object.get();
}

// A class record is FF FF, a two-byte schema that may be anything, the name's length and the name.
// For CMaterial the length bytes are 09 00.
bool class_record_at(const Bytes& b, std::uint64_t p, std::string_view name) {
    if (p > b.size() || b.size() - p < 6 + name.size()) return false;
    return b[p] == 0xFF && b[p + 1] == 0xFF && b[p + 4] == (name.size() & 0xFF) &&
           b[p + 5] == (name.size() >> 8) &&
           std::memcmp(b.data() + p + 6, name.data(), name.size()) == 0;
}

std::uint32_t u32_at(const Bytes& b, std::uint64_t p) {
    return static_cast<std::uint32_t>(b[p]) | static_cast<std::uint32_t>(b[p + 1]) << 8 |
           static_cast<std::uint32_t>(b[p + 2]) << 16 | static_cast<std::uint32_t>(b[p + 3]) << 24;
}

// The first "{digits." among the non-zero bytes of the first 96, as std::stoi reads it.
int major_version(const Bytes& bytes) {
    // Leaving out zero bytes turns two-byte characters into plain text: 7B 00 31 00 37 00 reads as
    // "{17".
    std::string header;
    for (std::size_t i = 0; i < std::min<std::size_t>(96, bytes.size()); ++i)
        if (bytes[i] != 0) header += static_cast<char>(bytes[i]);
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] != '{') continue;
        std::size_t j = i + 1;
        while (j < header.size() && header[j] >= '0' && header[j] <= '9') ++j;
        // Without a digit after the brace or a dot after the digits the search goes on: "{17.0"
        // gives 17, "{17}" is passed over.
        if (j == i + 1 || j >= header.size() || header[j] != '.') continue;
        int value = 0;
        auto res = std::from_chars(header.data() + i + 1, header.data() + j, value);
        if (res.ec != std::errc()) throw std::out_of_range("stoi");
        return value;
    }
    throw std::invalid_argument("stoi");
}

std::uint64_t find_material_class(const Bytes& b) {
    for (std::uint64_t l = 0; l + 15 < b.size(); ++l) {
        if (class_record_at(b, l, "CMaterial")) {
            // The material count is the four bytes before the record, so a record nearer to the
            // start cannot be used.
            if (l < 4) break;
            return l;
        }
    }
    throw std::runtime_error("no CMaterial class record");
}

// Finds the number of the first slot by reading the first material twice: here on a trial archive
// and later for real. The first record is the CMaterial class, so its slot is the base, and the
// second material names that slot in its tag: 0x8005 means a base of 5. The trial numbering starts
// at 1048576, far above any slot a 16-bit tag can name, so the trial's own slots are not mistaken
// for real ones.
std::uint64_t bootstrap_slot_base(const Bytes& bytes, std::uint64_t at, int major) {
    Archive probe(bytes, at, major, 1048576);
    probe.object("CMaterial");
    std::uint16_t tag = probe.cursor.peek_u16();
    if (tag < 0x8000 || tag > 0xFFFE) throw std::runtime_error("cannot bootstrap slot base");
    return tag & 0x7FFF;
}

// Only looks ahead. True for a reference to the known definition class or for a new record of it;
// the cursor stays on the tag, which object() then reads.
bool definition_follows(const Archive& a) {
    const R& c = a.cursor;
    if (c.remaining() < 2) return false;
    std::uint16_t tag = c.peek_u16();
    if (auto it = a.class_slots.find("CComponentDefinition");
        it != a.class_slots.end() && it->second <= 0x7FFF && tag == (it->second | 0x8000))
        return true;
    return tag == 0xFFFF && c.remaining() >= 26 &&
           class_record_at(c.bytes, c.pos, "CComponentDefinition");
}

std::shared_ptr<RawMaterial> raw_material(const V& m, const Objects& objects, FillBudget& budget) {
    auto out = std::make_shared<RawMaterial>();
    out->name = m.more().name;
    out->red = m.more().red;
    out->green = m.more().green;
    out->blue = m.more().blue;
    out->alpha = m.more().alpha;
    // Opacity is the complement of transparency, so 0.25 becomes 0.75; values outside 0 to 1 are
    // clamped.
    out->opacity = std::clamp(1.0 - m.more().transparency, 0.0, 1.0);
    out->type_2 = m.more().type_byte != 0;
    out->colorize_type = m.more().type_byte;
    if (m.more().dib != 0) {
        Texture t;
        t.name = m.more().texture_name;
        t.x_scale = m.more().x_scale;
        t.y_scale = m.more().y_scale;
        if (const V* dib = object_at(objects, m.more().dib)) {
            budget.spend(dib->more().image.size());  // many materials may name one image
            t.image = dib->more().image;
        }
        if (t.name.empty()) {
            // A nameless texture is named after its material. A first byte of 0x89, as at the
            // start of a PNG file, selects .png; anything else, even a missing image, gets .jpg.
            bool png = t.image && t.image->size() > 3 && (*t.image)[0] == 0x89;
            t.name = m.more().name + (png ? ".png" : ".jpg");
        }
        out->texture = std::move(t);
    }
    return out;
}

RawFace raw_face(FillTarget& target, const V& f, const Objects& objects, FillBudget& budget) {
    RawFace face;
    if (f.plane.size() >= 3) face.normal = {f.plane[0], f.plane[1], f.plane[2]};
    // Zero means no material, so the field is left unset instead of pointing at slot 0.
    if (f.material != 0) face.front_material = f.material;
    if (f.back_material != 0) face.back_material = f.back_material;
    face.hidden = f.hidden != 0;
    for (const VPtr& loop : f.loops) {
        // Charged on every visit, since several faces may refer to one loop. A loop of four uses
        // costs 96.
        budget.spend(32 + 16 * loop->uses.size());
        std::vector<CoEdge>& uses = face.loops.emplace_back();
        for (const VPtr& use : loop->uses) {
            const V* edge = object_at(objects, use->edge);
            if (!edge) continue;
            // The face brings its edges along, because they need not be listed as entities
            // themselves. add_edge ignores those already entered.
            add_edge(target, use->edge, *edge, objects, budget);
            uses.push_back(CoEdge{static_cast<std::int64_t>(use->edge), use->reversed ? 1 : 0});
        }
    }
    if (f.attributes_slot) {
        if (const V* attrs = object_at(objects, *f.attributes_slot)) {
            for (const ObjectRef& child : attrs->more().children) {
                if (!child.object || child.object->kind != "ftc") continue;
                const V& ftc = *child.object;
                if (ftc.more().front_uv.size() == 9) {
                    std::array<double, 9> uv;
                    std::copy(ftc.more().front_uv.begin(), ftc.more().front_uv.end(), uv.begin());
                    face.front_uv = uv;
                }
                if (ftc.more().back_uv.size() == 9) {
                    std::array<double, 9> uv;
                    std::copy(ftc.more().back_uv.begin(), ftc.more().back_uv.end(), uv.begin());
                    face.back_uv = uv;
                }
                // The front flag goes into the low byte and the back flag into the high one; both
                // set give 257.
                face.uv_flags = static_cast<std::uint16_t>(ftc.more().front_uv_flag |
                                                           ftc.more().back_uv_flag << 8);
            }
        }
    }
    return face;
}

RawInstance raw_instance(const V& i, const Objects& objects, FillBudget& budget) {
    RawInstance out;
    out.name = i.more().name;
    // A null definition reference places nothing known: no id, like a null material.
    if (i.definition != 0) out.definition_id = static_cast<std::int64_t>(i.definition);
    out.transform = i.more().transform;
    if (i.material != 0) out.material_id = i.material;
    if (i.layer != 0) out.layer = std::to_string(i.layer);
    out.hidden = i.hidden != 0;
    if (i.attributes_slot) {
        if (const V* attrs = object_at(objects, *i.attributes_slot)) {
            for (const ObjectRef& child : attrs->more().children) {
                if (child.object && child.object->kind == "dict" &&
                    child.object->more().name == "dynamic_attributes") {
                    // The size is charged before the map is copied, as many instances may share
                    // one set of attributes.
                    for (const auto& [key, value] : child.object->more().attributes)
                        budget.spend(64 + key.size() + value.size());
                    out.properties = child.object->more().attributes;
                    // Only the first dictionary of that name is used.
                    break;
                }
            }
        }
    }
    return out;
}

RawParsed read_archive(const Bytes& bytes, const ParseOptions& options) {
    RawParsed out;
    out.version = extract_version(bytes);
    int major = major_version(bytes);

    std::uint64_t at = find_material_class(bytes);
    std::uint32_t material_count = u32_at(bytes, at - 4);
    // At least two are required, because the slot base is taken from the tag of the second
    // material.
    if (material_count < 2 || material_count > 100000)
        throw std::runtime_error("invalid material count");
    std::uint64_t base = bootstrap_slot_base(bytes, at, major);

    // Starts again at the first material, this time with the true base. From here on the order of
    // reads is fixed: slots are numbered as objects are met, so skipping or swapping a section
    // would misdirect later references.
    Archive a(bytes, at, major, base);
    // Objects take a few dozen bytes each; sizing the table once spares its rehashes.
    a.objects.reserve(bytes.size() / 32);
    std::vector<ObjectRef> materials;
    for (std::uint32_t i = 0; i < material_count; ++i) materials.push_back(a.object("CMaterial"));
    a.cursor.u32();
    if (major > 16) a.cursor.u8();
    std::uint32_t layer_count = a.cursor.u32();
    if (layer_count > 100000) throw std::runtime_error("invalid layer count");
    std::vector<ObjectRef> layers;
    for (std::uint32_t i = 0; i < layer_count; ++i) layers.push_back(a.object("CLayer"));
    // A null reference fails here too, because its class name is empty.
    if (a.object().class_name != "CLayer")
        throw std::runtime_error("definition anchor is not a layer");
    std::uint32_t definition_count = a.cursor.u32();
    if (definition_count > 1000000) throw std::runtime_error("invalid definition count");
    // The results are not kept. Definitions may also be stored inline elsewhere, for example
    // inside an instance, so they are collected from the table further down.
    for (std::uint32_t i = 0; i < definition_count; ++i) a.object("CComponentDefinition");
    while (definition_follows(a)) a.object();
    std::uint32_t root_count = a.cursor.u32();
    // Nothing is read after the top-level entities, so a bad reference ends the list and keeps
    // what came before it.
    std::vector<ObjectRef> root = a.entity_list(root_count, true);

    // One budget serves the whole file, so materials, definitions and top-level entities draw on
    // the same amount.
    FillBudget budget = fill_budget(bytes.size());
    for (const ObjectRef& m : materials) {
        if (!m.object) continue;
        auto material = raw_material(*m.object, a.objects, budget);
        out.material_names.append_unsorted(static_cast<std::int64_t>(m.slot), material->name);
        // The materials are keyed by name, so a later one with the same name replaces the earlier,
        // while material_names takes an entry for both slots.
        out.materials[material->name] = std::move(material);
    }
    for (const ObjectRef& l : layers) {
        if (!l.object) continue;
        const V& layer = *l.object;
        out.layer_names.append_unsorted(static_cast<std::int64_t>(l.slot), layer.more().name);
        out.layer_colors[layer.more().name] = Rgb{static_cast<std::uint8_t>(layer.more().red),
                                                  static_cast<std::uint8_t>(layer.more().green),
                                                  static_cast<std::uint8_t>(layer.more().blue)};
        out.layer_hidden[layer.more().name] = layer.hidden != 0;
    }
    out.material_names.settle();
    out.layer_names.settle();
    // The defaults apply only if the file has no layer of that name; try_emplace leaves an
    // existing one alone.
    out.layer_colors.try_emplace("Layer0", Rgb{136, 136, 136});
    out.layer_hidden.try_emplace("Layer0", false);

    // The hash table yields slots in no particular order, hence the unsorted appends, settled once
    // after the loop. Classes and definitions without content are passed over.
    for (const auto& [slot, entry] : a.objects) {
        if (entry.is_class || !entry.object || entry.class_name != "CComponentDefinition") continue;
        const V& d = *entry.object;
        RawDefinition def;
        def.guid = d.more().guid;
        def.name = d.more().name;
        def.flag_1 = d.more().def_flag_1;
        def.flag_2 = d.more().def_flag_2;
        // Each definition gets a target with empty sets of its own, so an edge or face is entered
        // once per definition and may appear in several.
        FillTarget target{def.geometry, {}, {}};
        fill(target, d.more().children, a.objects, budget);
        target.finish();
        out.definitions.append_unsorted(static_cast<std::int64_t>(slot), std::move(def));
    }
    out.definitions.settle();
    FillTarget root_target{out.root.geometry, {}, {}};
    fill(root_target, root, a.objects, budget);
    root_target.finish();

    emit_progress(options, ParseStage::legacy_defs, out.definitions.size(), out.definitions.size());
    emit_log(options, LogLevel::info,
             "Parse complete: " + std::to_string(out.definitions.size()) + " defs");
    return out;
}

}  // namespace

void FillBudget::spend(std::uint64_t amount) {
    // Compared before subtracting, since the unsigned remainder would otherwise wrap to a huge
    // allowance.
    if (amount > left) throw std::runtime_error("legacy geometry out of proportion to the file");
    left -= amount;
}

// A file of 1 MiB may spend 65 MiB. The fixed 1 MiB keeps the allowance of a tiny file from being
// too small.
FillBudget fill_budget(std::uint64_t file_size) {
    // Each entity costs a few dozen bytes in the file and about as much here; 64 times the
    // file leaves every genuine model far inside the bound.
    return FillBudget{64 * file_size + (std::uint64_t{1} << 20)};
}

// To be called once, after the last fill of this target; until then the tables hold entries in the
// order they were met.
void FillTarget::finish() {
    geometry.vertices.settle();
    geometry.edges.settle();
    geometry.edge_flags.settle();
    geometry.faces.settle();
}

void add_edge(FillTarget& target, std::uint64_t slot, const V& edge, const Objects& objects,
              FillBudget& budget) {
    auto id = static_cast<std::int64_t>(slot);
    // Both fill and raw_face lead here, so the same edge may come several times; only the first
    // visit is charged and entered.
    if (!target.edges.insert(id).second) return;
    budget.spend(96);
    GeometryBuilder& g = target.geometry;
    for (std::uint64_t v : {edge.start_vertex, edge.end_vertex}) {
        const V* vertex = object_at(objects, v);
        // Vertices are appended for each edge that ends in them. A slot that does not hold a
        // vertex adds no position, but the edge still records its number.
        if (vertex && vertex->kind == "vertex")
            g.vertices.append_unsorted(static_cast<std::int64_t>(v), vertex->position);
    }
    g.edges.append_unsorted(id, static_cast<std::int64_t>(edge.start_vertex),
                            static_cast<std::int64_t>(edge.end_vertex));
    // A hidden and soft edge gets 1 + 8 = 9. An edge with no flag has no entry at all.
    int flags =
        (edge.hidden != 0 ? 1 : 0) | (edge.soft != 0 ? 8 : 0) | (edge.flag_bit4 != 0 ? 16 : 0);
    if (flags != 0) g.edge_flags.append_unsorted(id, flags);
}

void fill(FillTarget& target, const std::vector<ObjectRef>& refs, const Objects& objects,
          FillBudget& budget) {
    for (const ObjectRef& ref : refs) {
        // Null and placeholder references carry no object and add nothing.
        if (!ref.object) continue;
        const V& o = *ref.object;
        if (o.kind == "edge") {
            add_edge(target, ref.slot, o, objects, budget);
        } else if (o.kind == "face") {
            auto id = static_cast<std::int64_t>(ref.slot);
            // Rebuilding a face already entered would give the same face.
            if (!target.faces.insert(id).second) continue;
            budget.spend(128);
            RawFace face = raw_face(target, o, objects, budget);
            target.geometry.faces.append_unsorted(id, std::move(face));
        } else if (o.kind == "instance") {
            // Instances are not checked for repeats: each reference adds one and pays for it,
            // unlike edges and faces.
            budget.spend(256 + 8 * o.more().transform.size() + o.more().name.size());
            target.geometry.instances.push_back(raw_instance(o, objects, budget));
        } else if (o.kind == "text" || o.kind == "dimension" || o.kind == "sectionplane") {
            budget.spend(64 + o.more().text.size() + o.more().name.size() + o.more().label.size());
        }
        if (o.kind == "sectionplane") {
            SectionPlane s;
            // Without exactly four values the plane keeps its default, so the copy never leaves
            // the array.
            if (o.plane.size() == 4) std::copy(o.plane.begin(), o.plane.end(), s.plane.begin());
            s.name = o.more().name;
            s.label = o.more().label;
            s.hidden = o.hidden != 0;
            target.geometry.section_planes.push_back(std::move(s));
        } else if (o.kind == "text") {
            target.geometry.texts.push_back(TextEntity{o.more().text, o.hidden != 0});
        } else if (o.kind == "dimension") {
            target.geometry.dimensions.push_back(Dimension{o.more().text, o.hidden != 0});
        }
    }
}

}  // namespace legacy_detail

// Whatever goes wrong inside leaves as SkpParseError. One that already has this type passes
// unchanged, so its stage is kept; the catch order matters for that. Any other exception is
// wrapped with the original attached as the cause.
RawParsed parse_legacy(const std::vector<std::uint8_t>& bytes, const ParseOptions& options) {
    emit_log(options, LogLevel::info,
             "Parsing legacy MFC container (" + std::to_string(bytes.size()) + " bytes)");
    try {
        return legacy_detail::read_archive(bytes, options);
    } catch (const SkpParseError&) {
        throw;
    } catch (...) {
        throw SkpParseError("legacy .skp parse failed", ParseStage::legacy_walk, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::current_exception());
    }
}

}  // namespace velmora
