// The walk decodes "model.dat" straight from its bytes in one pass, in the pre-order of the
// record tree, and gives each collector the records it handles: a layer table's entries, a
// material reference, a definition's fields, and the geometry units (vertex, edge, face,
// instance) of every definition that encloses them, the model's own geometry for the
// top-level F601 record. No tree is built: a unit is decoded from its bytes and its subtree
// is only walked on when it holds records of the other collectors. The result equals running
// the collectors over each top-level record's whole tree (tests hold the two side by side).
#include "walk.h"

#include <algorithm>
#include <deque>
#include <string>

#include "collect_detail.h"
#include "model_build.h"
#include "unit_decode.h"

namespace velmora::detail {

namespace {

// Room for `more` entries: a record's own count sized once; added to again (the root's
// geometry over several records), at least doubled, so that many small additions stay linear.
template <class C>
void make_room(C& c, std::size_t more) {
    const std::size_t need = c.size() + more;
    if (need > c.capacity()) c.reserve(std::max(need, 2 * c.capacity()));
}

bool is_geometry_entity(std::uint16_t tag) {
    return tag == 0xC409 || tag == 0xB80B || tag == 0xAC0D || tag == 0x6419;
}

// Into the raw records: definitions and their geometry builders.
struct RawStore {
    using Target = GeometryBuilder;
    struct Pending {
        std::optional<std::int64_t> id;
        RawDefinition def;
    };

    RawParsed& raw;
    std::deque<Pending> pending{};  // stable addresses while being filled

    Target& root() { return raw.root.geometry; }
    Target& open(std::optional<std::int64_t> id) {
        Pending& p = pending.emplace_back();
        p.id = id;
        return p.def.geometry;
    }
    RawDefinition& fields(std::size_t i) { return pending[i].def; }

    static void reserve(Target& t, const UnitCounts& n) {
        make_room(t.vertices, n.vertices);
        make_room(t.edges, n.edges);
        make_room(t.faces, n.faces);
        make_room(t.instances, n.instances);
    }
    static void vertex(Target& t, std::int64_t id, const std::array<double, 3>& p) {
        t.vertices.append_unsorted(id, p);
    }
    static void edge(Target& t, std::int64_t id, const EdgeRecord& e) {
        t.edges.append_unsorted(id, e.start, e.end);
        if (e.flags >= 0) t.edge_flags.append_unsorted(id, e.flags);
    }
    static void face(Target& t, std::int64_t id, RawFace&& f, const FlatLoops& loops) {
        f.loops = loops.nested();
        t.faces.append_unsorted(id, std::move(f));
    }
    static void instance(Target& t, RawInstance&& i) { t.instances.push_back(std::move(i)); }

    static void settle(GeometryBuilder& g) {
        g.vertices.settle();
        g.edges.settle();
        g.edge_flags.settle();
        g.faces.settle();
    }
    void flush() {
        for (Pending& p : pending) {
            settle(p.def.geometry);
            if (p.id) raw.definitions.append_unsorted(*p.id, std::move(p.def));
        }
        pending.clear();
    }
    void finish() {
        settle(raw.root.geometry);
        raw.definitions.settle();
    }
};

// Straight into the model's records, as model building would make them of the raw ones.
struct ModelStore {
    struct Target {
        Definition* def = nullptr;
        // Per edge appended: whether its record carried flags. Only read when ids repeat: the
        // last record of an id wins, except that its flags come from the last one with flags.
        std::vector<bool> flagged;
    };
    struct Pending {
        std::optional<std::int64_t> id;
        Definition def;
        Target target;
    };

    SkpModel& model;
    Target root_target{&model.root_definition, {}};
    std::deque<Pending> pending{};

    Target& root() { return root_target; }
    Target& open(std::optional<std::int64_t> id) {
        Pending& p = pending.emplace_back();
        p.id = id;
        p.target.def = &p.def;
        return p.target;
    }
    Definition& fields(std::size_t i) { return pending[i].def; }

    static void reserve(Target& t, const UnitCounts& n) {
        Definition& d = *t.def;
        make_room(d.vertices, n.vertices);
        make_room(d.edges, n.edges);
        make_room(t.flagged, n.edges);
        make_room(d.faces, n.faces);
        make_room(d.instances, n.instances);
    }
    static void vertex(Target& t, std::int64_t id, const std::array<double, 3>& p) {
        t.def->vertices.append_unsorted(id, Vertex{id, p[0], p[1], p[2]});
    }
    static void edge(Target& t, std::int64_t id, const EdgeRecord& e) {
        const int bits = e.flags >= 0 ? e.flags : 0;
        t.def->edges.append_unsorted(id, Edge{id, e.start.value_or(0), e.end.value_or(0),
                                              (bits & 8) != 0, (bits & 16) != 0, (bits & 1) != 0});
        t.flagged.push_back(e.flags >= 0);
    }
    static void face(Target& t, std::int64_t id, RawFace&& f, const FlatLoops& loops) {
        Face& out = t.def->faces.append_unsorted(id);
        out.loops.assign_flat(loops.uses, loops.ends, loops.count);
        take_face(out, id, std::move(f));
    }
    static void instance(Target& t, RawInstance&& ri) {
        take_instance(t.def->instances.emplace_back(), std::move(ri));
    }

    static void settle_edges(FlatMap<std::int64_t, Edge>& edges, std::vector<bool>& flagged) {
        if (!edges.settled()) {
            struct Entry {
                std::int64_t id;
                Edge edge;
                bool flagged;
            };
            std::vector<Entry> all;
            all.reserve(edges.size());
            std::size_t i = 0;
            for (const auto& [id, e] : edges) all.push_back({id, e, flagged[i++]});
            std::stable_sort(all.begin(), all.end(),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; });
            edges.clear();
            for (std::size_t a = 0; a < all.size();) {
                std::size_t b = a + 1;
                while (b < all.size() && all[b].id == all[a].id) ++b;
                Edge kept = all[b - 1].edge;
                for (std::size_t j = b - 1; !all[b - 1].flagged && j-- > a;) {
                    if (!all[j].flagged) continue;
                    kept.soft = all[j].edge.soft;
                    kept.flag_bit4 = all[j].edge.flag_bit4;
                    kept.hidden = all[j].edge.hidden;
                    break;
                }
                edges.try_emplace(kept.id, kept);
                a = b;
            }
        }
        std::vector<bool>().swap(flagged);
    }
    static void settle(Target& t) {
        t.def->vertices.settle();
        settle_edges(t.def->edges, t.flagged);
        t.def->faces.settle();
    }
    void flush() {
        for (Pending& p : pending) {
            settle(p.target);
            if (!p.id) continue;
            p.def.id = *p.id;
            model.definitions.append_unsorted(*p.id, std::move(p.def));
        }
        pending.clear();
    }
    void finish() {
        settle(root_target);
        model.definitions.settle();
    }
};

// Bytes passed between two hand-backs of "model.dat": a few megabytes, so that a large
// model's records grow into the memory its bytes held without a system call per record.
constexpr std::uint64_t kReleaseStep = 8u << 20;

template <class Store>
class RecordWalk {
public:
    using Target = typename Store::Target;

    RecordWalk(View model, RawParsed& raw, Store& store, const ReleaseBelow& release)
        : b_(model), raw_(raw), store_(store), units_(model), release_(release) {}

    void run(const Header& top) {
        frames_.clear();
        targets_.clear();
        frames_.push_back({top.offset, top.offset + 6 + top.length, 0, 0, kNone, -1, 0, true, false});
        while (!frames_.empty()) {
            Frame& f = frames_.back();
            auto r = rec_at(b_, f.pos, f.end);
            if (!r) {
                close_frame();
                continue;
            }
            f.pos = r->end();
            visit(*r);
            if (release_ && !frames_.empty() && frames_.back().pos >= released_ + kReleaseStep) {
                released_ = frames_.back().pos;
                release_(released_);
            }
        }
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};

    struct Frame {
        std::uint64_t pos;
        std::uint64_t end;
        std::size_t base;     // targets_[base, base + ngeom) collect this frame's geometry units
        std::size_t ngeom;
        std::size_t restore;  // targets_ size to go back to when the frame ends, or kNone
        int def;              // pending definition whose direct children these are, or -1
        std::uint16_t parent;
        bool top;      // the frame holding the top-level record itself
        bool in_unit;  // below a geometry unit, where the collectors' tree rules apply
    };

    void visit(const Rec& r) {
        const Frame f = frames_.back();
        const std::size_t level = frames_.size();
        if (f.def >= 0)
            apply_definition_child(store_.fields(static_cast<std::size_t>(f.def)), r.tag, b_,
                                   r.body(), r.len);
        if (f.ngeom > 0 && is_geometry_entity(r.tag)) {
            unit(r, level, f.base, f.ngeom);
            return;
        }
        if (r.tag == 0xC832) {
            std::int64_t id;
            std::string name;
            if (units_.material_reference(r, id, name))
                raw_.material_names.append_unsorted(id, std::move(name));
        }
        if (!has_children(b_, r)) {
            // The collectors count a definition without records toward the nesting ceiling
            // too; it can only appear below a unit, where they applied.
            if (r.tag == 0x7C15 && f.in_unit && open_definitions_ >= kMaxDefinitionNesting)
                throw_definition_nesting();
            return;
        }
        if (level >= kMaxNesting) throw_nesting();
        if (r.tag == 0x7C15) {
            if (open_definitions_ >= kMaxDefinitionNesting) throw_definition_nesting();
            const auto id = units_.entity_id(r);
            const int def = static_cast<int>(store_.pending.size());
            Target& target = store_.open(id);
            Store::reserve(target, units_.count_units(r));
            ++open_definitions_;
            // The enclosing frame's targets and this one, on top of the stack.
            const std::size_t mark = targets_.size();
            for (std::size_t i = 0; i < f.ngeom; ++i) targets_.push_back(targets_[f.base + i]);
            targets_.push_back(&target);
            frames_.push_back(
                {r.body(), r.end(), mark, f.ngeom + 1, mark, def, r.tag, false, f.in_unit});
            return;
        }
        if (f.top && r.tag == 0xF601) {
            const std::size_t mark = targets_.size();
            targets_.push_back(&store_.root());
            Store::reserve(store_.root(), units_.count_units(r));
            frames_.push_back({r.body(), r.end(), mark, 1, mark, -1, r.tag, false, false});
            return;
        }
        if (r.tag == 0x993A) layer_table(r);
        frames_.push_back(
            {r.body(), r.end(), f.base, f.ngeom, kNone, -1, r.tag, false, f.in_unit});
    }

    // A geometry unit, into each of the ngeom innermost targets.
    void unit(const Rec& r, std::size_t level, std::size_t base, std::size_t ngeom) {
        Target** targets = targets_.data() + base;
        bool walk_below = false;
        switch (r.tag) {
            case 0xC409: {
                std::int64_t id;
                std::array<double, 3> p;
                if (units_.vertex(r, level, id, p, walk_below))
                    for (std::size_t i = 0; i < ngeom; ++i) Store::vertex(*targets[i], id, p);
                break;
            }
            case 0xB80B: {
                std::int64_t id;
                EdgeRecord e;
                if (units_.edge(r, level, id, e, walk_below))
                    for (std::size_t i = 0; i < ngeom; ++i) Store::edge(*targets[i], id, e);
                break;
            }
            case 0xAC0D: {
                std::int64_t id;
                RawFace face;
                if (units_.face(r, level, id, face, walk_below)) {
                    const FlatLoops loops = units_.face_loops();
                    for (std::size_t i = 0; i + 1 < ngeom; ++i)
                        Store::face(*targets[i], id, RawFace(face), loops);
                    Store::face(*targets[ngeom - 1], id, std::move(face), loops);
                }
                break;
            }
            default: {
                RawInstance inst;
                units_.instance(r, level, inst, walk_below);
                for (std::size_t i = 0; i + 1 < ngeom; ++i)
                    Store::instance(*targets[i], RawInstance(inst));
                Store::instance(*targets[ngeom - 1], std::move(inst));
                break;
            }
        }
        // The unit's own subtree holds layer tables, material references or definitions:
        // they are collected as the collectors would find them there; its geometry units
        // belong to no enclosing definition.
        if (walk_below)
            frames_.push_back({r.body(), r.end(), targets_.size(), 0, kNone, -1, r.tag, false, true});
    }

    // The entries of a layer table, all of them before anything below them.
    void layer_table(const Rec& table) {
        std::uint64_t p = table.body();
        while (auto c = rec_at(b_, p, table.end())) {
            p = c->end();
            if (c->tag != 0x8C3C) continue;
            std::int64_t id;
            std::string name;
            if (units_.layer_entry(*c, id, name)) raw_.layer_names.append_unsorted(id, std::move(name));
        }
    }

    void close_frame() {
        // Definitions enter the map in pre-order once the outermost one is complete, as a walk
        // over the whole tree enters them.
        const Frame& f = frames_.back();
        if (f.def >= 0 && --open_definitions_ == 0) store_.flush();
        if (f.restore != kNone) targets_.resize(f.restore);
        frames_.pop_back();
    }

    View b_;
    RawParsed& raw_;
    Store& store_;
    UnitDecoder units_;
    const ReleaseBelow& release_;
    std::uint64_t released_ = 0;
    std::vector<Frame> frames_;
    std::vector<Target*> targets_;
    std::size_t open_definitions_ = 0;
};

template <class Store>
void walk(View model, RawParsed& raw, Store& store, const ParseOptions& options,
          const ReleaseBelow& release) {
    std::vector<Header> records;
    auto list = [&](std::uint64_t begin, std::uint64_t end) {
        records.clear();
        std::uint64_t p = begin;
        while (auto r = rec_at(model, p, end)) {
            records.push_back({r->at, r->len});
            p = r->end();
        }
    };
    list(0, model.size);
    if (records.size() == 1 && model[records[0].offset] == 0xF4 &&
        model[records[0].offset + 1] == 0x01) {
        const Header wrapper = records[0];
        list(wrapper.offset + 6, wrapper.offset + 6 + wrapper.length);
    }
    const std::uint64_t n = records.size();
    RecordWalk<Store> walker(model, raw, store, release);
    for (std::uint64_t k = 1; k <= n; ++k) {
        const Header& h = records[k - 1];
        std::optional<std::string> tag;
        try {
            tag = tag_text(tag16(model, h.offset));
            walker.run(h);
        } catch (const SkpParseError&) {
            throw;
        } catch (const std::exception&) {
            throw SkpParseError("Failed while processing top-level record", ParseStage::tlv_walk,
                                k - 1, n, tag.value_or(std::string()), h.offset, std::nullopt,
                                std::current_exception());
        }
        if ((k - 1) % 500 == 0 || k == n) emit_progress(options, ParseStage::tlv_walk, k, n);
    }
    store.finish();
    raw.layer_names.settle();
    raw.material_names.settle();
}

}  // namespace

void walk_model_dat(View model, RawParsed& raw, const ParseOptions& options,
                    const ReleaseBelow& release) {
    RawStore store{raw};
    walk(model, raw, store, options, release);
}

void walk_model_dat(View model, RawParsed& raw, SkpModel& out, const ParseOptions& options,
                    const ReleaseBelow& release) {
    ModelStore store{out};
    walk(model, raw, store, options, release);
}

}  // namespace velmora::detail
