// The walk streams over each top-level record instead of building its whole tree: the
// root geometry record of a large model holds nearly all of "model.dat", and a tree of it
// costs several times its bytes. Only the records a collector handles as a unit (a layer
// table, a material reference, a vertex, edge, face or instance) are built into trees, one
// at a time, and given to the same collectors in the same pre-order, so the result equals
// running the collectors over the whole tree.
#include "walk.h"

#include <deque>
#include <string>

#include "collect_detail.h"
#include "tlv_detail.h"
#include "velmora/collectors.h"

namespace velmora::detail {

namespace {

bool is_geometry_entity(std::uint16_t tag) {
    return tag == 0xC409 || tag == 0xB80B || tag == 0xAC0D || tag == 0x6419;
}

struct PendingDefinition {
    std::optional<std::int64_t> id;
    RawDefinition def;
};

class RecordWalk {
public:
    RecordWalk(const Bytes& model, RawParsed& raw) : b_(model), raw_(raw) {}

    void run(const Header& top) {
        frames_.clear();
        targets_.clear();
        frames_.push_back({top.offset, top.offset + 6 + top.length, 0, nullptr, true});
        while (!frames_.empty()) {
            Frame& f = frames_.back();
            auto r = rec_at(b_, f.pos, f.end);
            if (!r) {
                close_frame();
                continue;
            }
            f.pos = r->end();
            visit(*r);
        }
    }

private:
    struct Frame {
        std::uint64_t pos;
        std::uint64_t end;
        std::size_t ngeom;            // geometry targets that collect this frame's records
        PendingDefinition* def;       // set when these records are a definition's children
        bool top;                     // the frame holding the top-level record itself
    };

    void visit(const Rec& r) {
        Frame& f = frames_.back();
        const std::size_t ngeom = f.ngeom;
        if (f.def) apply_definition_child(f.def->def, r.tag, b_, r.body(), r.len);
        const bool unit = r.tag == 0x993A || r.tag == 0xC832 || (ngeom > 0 && is_geometry_entity(r.tag));
        if (unit) {
            collect_unit(r, ngeom);
            return;
        }
        if (!has_children(b_, r)) return;  // a childless definition has no id: dropped
        if (frames_.size() >= kMaxNesting) throw_nesting();
        if (r.tag == 0x7C15) {
            if (open_definitions_ >= kMaxDefinitionNesting) throw_definition_nesting();
            PendingDefinition& pd = pending_.emplace_back();
            pd.id = entity_id_at(b_, r);
            ++open_definitions_;
            targets_.resize(ngeom);
            targets_.push_back(&pd.def.geometry);
            frames_.push_back({r.body(), r.end(), ngeom + 1, &pd, false});
            return;
        }
        std::size_t child_geom = ngeom;
        if (f.top && r.tag == 0xF601) {
            targets_.resize(0);
            targets_.push_back(&raw_.root.geometry);
            child_geom = 1;
        }
        frames_.push_back({r.body(), r.end(), child_geom, nullptr, false});
    }

    void collect_unit(const Rec& r, std::size_t ngeom) {
        std::vector<TlvNode> tree = parse_tree(b_, r.at, r.end(), kMaxNesting - frames_.size() + 1);
        for (std::size_t i = 0; i < ngeom; ++i) collect_geometry(tree, *targets_[i]);
        collect_layers(tree, raw_.layer_names);
        collect_material_ids(tree, raw_.material_names);
        collect_definitions_to(tree, [&](std::int64_t id, RawDefinition&& def) {
            if (open_definitions_ > 0)
                pending_.push_back({id, std::move(def)});
            else
                raw_.definitions.insert_or_assign(id, std::move(def));
        }, open_definitions_);
    }

    void close_frame() {
        if (frames_.back().def) {
            // Definitions enter the map in pre-order once the outermost one is complete, as
            // a walk over the whole tree enters them.
            if (--open_definitions_ == 0) {
                for (PendingDefinition& pd : pending_)
                    if (pd.id) raw_.definitions.insert_or_assign(*pd.id, std::move(pd.def));
                pending_.clear();
            }
        }
        frames_.pop_back();
    }

    const Bytes& b_;
    RawParsed& raw_;
    std::vector<Frame> frames_;
    std::vector<GeometryBuilder*> targets_;
    std::deque<PendingDefinition> pending_;  // stable addresses while being filled
    std::size_t open_definitions_ = 0;
};

}  // namespace

void walk_model_dat(const Bytes& model, RawParsed& raw, const ParseOptions& options) {
    std::vector<Header> records = headers(model, 0, model.size());
    if (records.size() == 1 && model[records[0].offset] == 0xF4 &&
        model[records[0].offset + 1] == 0x01) {
        const Header wrapper = records[0];
        records = headers(model, wrapper.offset + 6, wrapper.offset + 6 + wrapper.length);
    }
    const std::uint64_t n = records.size();
    RecordWalk walk(model, raw);
    for (std::uint64_t k = 1; k <= n; ++k) {
        const Header& h = records[k - 1];
        std::optional<std::string> tag;
        try {
            tag = tag_at(model, h.offset);
            walk.run(h);
        } catch (const SkpParseError&) {
            throw;
        } catch (const std::exception&) {
            throw SkpParseError("Failed while processing top-level record", ParseStage::tlv_walk,
                                k - 1, n, tag.value_or(std::string()), h.offset, std::nullopt,
                                std::current_exception());
        }
        if ((k - 1) % 500 == 0 || k == n) emit_progress(options, ParseStage::tlv_walk, k, n);
    }
}

}  // namespace velmora::detail
