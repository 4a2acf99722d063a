// Decoding the records the collectors handle as a unit (a vertex, edge, face or instance, a
// layer entry, a material reference, a definition's own fields) straight from the bytes of
// "model.dat": each unit's subtree is scanned once for the records it needs, with tags as
// numbers and one scratch stack reused for every unit. What each gives is what the collectors
// give on the unit's tree (collectors.h); the tests hold the two side by side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tlv_detail.h"
#include "velmora/raw.h"

namespace velmora::detail {

// An edge record's contents; flags is -1 when it carries no flag record.
struct EdgeRecord {
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    int flags = -1;
};

// The texture-coordinate sets of a face attribute block held in [begin, end) of b.
void uv_sets(View b, std::uint64_t begin, std::uint64_t end, BoxedOptional<std::array<double, 9>>& front,
             BoxedOptional<std::array<double, 9>>& back);
// The name/value pairs of an instance attribute block held in [begin, end) of b.
void properties_of(View b, std::uint64_t begin, std::uint64_t end,
                   std::map<std::string, std::string>& properties, std::vector<std::uint64_t>& ends);

// A definition's direct child (tag, payload [begin, begin + len) of b) applied to its fields:
// guid, name, kind and the two flags. Works on RawDefinition and Definition alike.
template <class Def>
void apply_definition_child(Def& def, std::uint16_t tag, View b, std::uint64_t begin,
                            std::uint64_t len) {
    switch (tag) {
        case 0x7D15:
            if (len == 16) def.guid = hex_text(b, begin, len);
            break;
        case 0x7E15:
            def.name = text(b, begin, len);
            break;
        case 0x8315:
            if (len > 0) def.kind_2 = varint(b, begin, len) == 2;
            break;
        case 0x581B: {
            if (auto f = flat_first(b, begin, begin + len, 0x5D1B); f && f->len > 0)
                def.flag_1 = varint(b, f->body(), f->len) == 1;
            if (auto f = flat_first(b, begin, begin + len, 0x5E1B); f && f->len > 0)
                def.flag_2 = varint(b, f->body(), f->len) == 1;
            break;
        }
        default:
            break;
    }
}

// A face's loops as the decoder gathers them: every use, loop after loop, and where each
// loop ends among them.
struct FlatLoops {
    const CoEdge* uses = nullptr;
    const std::uint32_t* ends = nullptr;
    std::size_t count = 0;

    std::vector<std::vector<CoEdge>> nested() const {
        std::vector<std::vector<CoEdge>> out;
        out.reserve(count);
        for (std::size_t l = 0, u = 0; l < count; u = ends[l++])
            out.emplace_back(uses + u, uses + ends[l]);
        return out;
    }
};

// How many geometry units of each kind a definition's records hold, at most.
struct UnitCounts {
    std::size_t vertices = 0;
    std::size_t edges = 0;
    std::size_t faces = 0;
    std::size_t instances = 0;
};

class UnitDecoder {
public:
    explicit UnitDecoder(View b) : b_(b) {}

    // The four geometry units. `level` is the unit's nesting level (a top-level record is 1):
    // a record below it that has children at level kMaxNesting or deeper throws, as building
    // the unit's tree would. Each returns false when the unit gives nothing (no entity id),
    // and tells through walk_below whether its subtree holds records of the other collectors
    // (layer tables, material references, definitions), which the walk must then go through.
    bool vertex(const Rec& r, std::size_t level, std::int64_t& id, std::array<double, 3>& p,
                bool& walk_below);
    bool edge(const Rec& r, std::size_t level, std::int64_t& id, EdgeRecord& e, bool& walk_below);
    // A face's loops are not put into f: they stay in face_loops() until the next face.
    bool face(const Rec& r, std::size_t level, std::int64_t& id, RawFace& f, bool& walk_below);
    FlatLoops face_loops() const {
        return {face_uses_.data(), face_ends_.data(), face_ends_.size()};
    }
    void instance(const Rec& r, std::size_t level, RawInstance& inst, bool& walk_below);

    // The geometry units below r that a definition opened at r collects (a unit's own subtree
    // is not counted: its units belong to none of the definitions around it), so that its
    // records are sized once rather than grown. An upper bound: units without an id count too.
    UnitCounts count_units(const Rec& r);

    // A layer table's entry (8C3C): its id and name, when it has both.
    bool layer_entry(const Rec& r, std::int64_t& id, std::string& name);
    // A material reference (C832): its id and name or folder key, when it has both.
    bool material_reference(const Rec& r, std::int64_t& id, std::string& name);

    std::optional<std::int64_t> entity_id(const Rec& r) { return entity_id_at(b_, r, stack_); }
    // entity_id when the scan of r's records met `direct`, the first direct child that carries
    // an id (DE05, or DC05 wrapping DE05), or none.
    std::optional<std::int64_t> entity_id(const Rec& r, const std::optional<Rec>& direct);
    bool carries_id(const Rec& c) const;

private:
    template <class Visit>
    void scan(const Rec& r, std::size_t level, bool& walk_below, Visit&& visit);
    template <class Visit>
    void scan_unchecked(const Rec& r, Visit&& visit);
    bool id_and_text(const Rec& r, std::uint16_t text_tag, std::int64_t& id, std::string& out);
    // The text of a record as its tree node holds it: empty for a container with children.
    std::string payload_text(const Rec& r) const;

    View b_;
    LevelStack stack_;
    std::vector<Rec> attrs_;  // a unit's attribute records in order
    std::vector<Rec> backs_;  // a face's back-material records
    std::vector<Rec> loops_;
    std::vector<std::pair<std::uint32_t, Rec>> uses_;  // (loop, edge use)
    std::vector<std::pair<std::uint32_t, std::uint64_t>> open_loops_;  // (loop, its end)
    std::vector<std::uint64_t> ends_;
    std::vector<CoEdge> face_uses_;
    std::vector<std::uint32_t> face_ends_;
};

}  // namespace velmora::detail
