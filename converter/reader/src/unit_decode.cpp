/*
 * Decodes vertices, edges, faces, instances and id-with-name entries straight from the buffer,
 * without building node trees. The entity methods walk the records below theirs once in pre-order;
 * the callback only notes where wanted records lie, and values are read after the walk. Depth and
 * parent tag separate a record's own attributes from those of entities nested in it. The level
 * stack and the scratch lists are shared by the methods and refilled on each use, so one decoder
 * works on one record at a time.
 */
#include "unit_decode.h"

#include <algorithm>
#include <utility>

namespace velmora::detail {

namespace {

// Follows side, 1327 and 1527 inward. A missing step, or a payload other than 72 bytes (nine
// doubles), counts as absent and is no error.
std::optional<std::array<double, 9>> uv_side(View b, std::uint64_t begin, std::uint64_t end,
                                             std::uint16_t side) {
    auto s = flat_first(b, begin, end, side);
    if (!s) return std::nullopt;
    auto nested = flat_first(b, s->body(), s->end(), 0x1327);
    if (!nested) return std::nullopt;
    auto values = flat_first(b, nested->body(), nested->end(), 0x1527);
    if (!values || values->len != 72) return std::nullopt;
    std::array<double, 9> out;
    for (std::size_t i = 0; i < 9; ++i) out[i] = f64(b, values->body() + 8 * i);
    return out;
}

// dc_id of the payload of r.
std::int64_t wrapped_id(View b, const Rec& r) {
    // The wrapped form is accepted only if the inner record fits; r.len > 5 also keeps r.len - 6
    // from wrapping around. DE 05 02 00 00 00 34 12 gives 0x1234, or 4660. Anything else is read
    // whole as the integer.
    if (r.len > 5 && b[r.body()] == 0xDE && b[r.body() + 1] == 0x05) {
        std::uint64_t nested = le32(b, r.body() + 2);
        if (nested <= r.len - 6) return varint(b, r.body() + 6, nested);
    }
    return varint(b, r.body(), r.len);
}

bool attribute_tag(std::uint16_t tag) {
    return tag == 0xD107 || tag == 0xD207 || tag == 0xDC05 || tag == 0xD307;
}

}  // namespace

void uv_sets(View b, std::uint64_t begin, std::uint64_t end,
             BoxedOptional<std::array<double, 9>>& front, BoxedOptional<std::array<double, 9>>& back) {
    // Cleared first, so a path that breaks at any step leaves both sides absent instead of stale.
    front.reset();
    back.reset();
    // Each step narrows the range to the payload of its first match, so the order of the tags is
    // the path itself.
    for (std::uint16_t step : {std::uint16_t{0xDD05}, std::uint16_t{0xB136}, std::uint16_t{0xB236},
                               std::uint16_t{0x1027}}) {
        auto r = flat_first(b, begin, end, step);
        if (!r) return;
        begin = r->body();
        end = r->end();
    }
    front = uv_side(b, begin, end, 0x1127);
    back = uv_side(b, begin, end, 0x1227);
}

// Pairs each B636 text with the next AD38 text in pre-order, even across nested ranges. A second
// B636 before a value replaces the first, a value with no name pending is dropped, and a repeated
// name keeps its last value. Entries already in the map stay unless overwritten; ends is only
// scratch space.
void properties_of(View b, std::uint64_t begin, std::uint64_t end,
                   std::map<std::string, std::string>& properties, std::vector<std::uint64_t>& ends) {
    std::string pending;
    // Ends of the enclosing ranges; a nested range ends where its record ends, so walking on
    // after it is just continuing at that end in the enclosing range.
    ends.clear();
    ends.push_back(end);
    std::uint64_t p = begin;
    while (!ends.empty()) {
        auto r = rec_at(b, p, ends.back());
        if (!r) {
            p = ends.back();
            ends.pop_back();
            continue;
        }
        switch (r->tag) {
            case 0xB636:
                pending = text(b, r->body(), r->len);
                break;
            case 0xAD38:
                if (!pending.empty()) {
                    properties[pending] = text(b, r->body(), r->len);
                    pending.clear();
                }
                break;
            case 0xDD05: case 0xB036: case 0xB136: case 0xB236:
            case 0xB336: case 0xB536: case 0xA438:
                // Wrappers are entered: continue skips the step to r->end() below, which would
                // jump over their content.
                ends.push_back(r->end());
                p = r->body();
                continue;
            default:
                break;
        }
        p = r->end();
    }
}

// Calls visit for the records below r with their depth, 1 for direct children, and the tag of
// their parent. level is the nesting of r itself, so level + depth is that of the visited record;
// one at the limit that still has children throws. walk_below reports whether a 993A, C832 or 7C15
// was met.
template <class Visit>
void UnitDecoder::scan(const Rec& r, std::size_t level, bool& walk_below, Visit&& visit) {
    walk_below = false;
    stack_.clear();
    if (!has_children(b_, r)) return;
    if (level >= kMaxNesting) throw_nesting();
    stack_.push_back({r.body(), r.end(), r.tag});
    while (!stack_.empty()) {
        Level& lv = stack_.back();
        auto c = rec_at(b_, lv.p, lv.end);
        if (!c) {
            stack_.pop_back();
            continue;
        }
        // The cursor moves past c before anything is pushed: the push may reallocate the stack and
        // leave lv dangling, and this level must resume behind c. Depth and parent are copied out
        // for the same reason.
        lv.p = c->end();
        const std::size_t depth = stack_.size();
        const std::uint16_t parent = lv.tag;
        if (c->tag == 0x993A || c->tag == 0xC832 || c->tag == 0x7C15) walk_below = true;
        visit(*c, depth, parent);
        if (has_children(b_, *c)) {
            if (level + depth >= kMaxNesting) throw_nesting();
            stack_.push_back({c->body(), c->end(), c->tag});
        }
    }
}

// The same walk without the nesting limit. Its levels live on the heap, so deep input costs memory
// and not call stack.
template <class Visit>
void UnitDecoder::scan_unchecked(const Rec& r, Visit&& visit) {
    stack_.clear();
    if (!has_children(b_, r)) return;
    stack_.push_back({r.body(), r.end(), r.tag});
    while (!stack_.empty()) {
        Level& lv = stack_.back();
        auto c = rec_at(b_, lv.p, lv.end);
        if (!c) {
            stack_.pop_back();
            continue;
        }
        lv.p = c->end();
        visit(*c);
        if (has_children(b_, *c)) stack_.push_back({c->body(), c->end(), c->tag});
    }
}

// The length test comes first because it guards both byte reads, the inner length and the
// subtraction.
bool UnitDecoder::carries_id(const Rec& c) const {
    if (c.tag == 0xDE05) return c.len > 0;
    return c.tag == 0xDC05 && c.len > 5 && b_[c.body()] == 0xDE && b_[c.body() + 1] == 0x05 &&
           le32(b_, c.body() + 2) <= c.len - 6;
}

// A given direct must have passed carries_id, since the inner header is read here without another
// check; + 6 steps over that header.
std::optional<std::int64_t> UnitDecoder::entity_id(const Rec& r, const std::optional<Rec>& direct) {
    if (!direct) return entity_id(r);
    if (direct->tag == 0xDE05) return varint(b_, direct->body(), direct->len);
    return varint(b_, direct->body() + 6, le32(b_, direct->body() + 2));
}

// Counts outermost units only: the continue statements skip the push, so a unit inside another one
// is not counted.
UnitCounts UnitDecoder::count_units(const Rec& r) {
    UnitCounts n;
    stack_.clear();
    if (!has_children(b_, r)) return n;
    stack_.push_back({r.body(), r.end(), r.tag});
    while (!stack_.empty()) {
        Level& lv = stack_.back();
        auto c = rec_at(b_, lv.p, lv.end);
        if (!c) {
            stack_.pop_back();
            continue;
        }
        lv.p = c->end();
        switch (c->tag) {
            case 0xC409: ++n.vertices; continue;
            case 0xB80B: ++n.edges; continue;
            case 0xAC0D: ++n.faces; continue;
            case 0x6419: ++n.instances; continue;
            default: break;
        }
        // Deeper than the walk goes is refused there; nothing to size for it.
        if (stack_.size() < kMaxNesting && has_children(b_, *c))
            stack_.push_back({c->body(), c->end(), c->tag});
    }
    return n;
}

// A record that has children carries no text of its own and gives an empty string.
std::string UnitDecoder::payload_text(const Rec& r) const {
    return has_children(b_, r) ? std::string() : text(b_, r.body(), r.len);
}

// The position is the first C509 at any depth, while a direct child is preferred for the id.
// Without an id or 24 bytes of position (three doubles) it returns false and leaves id and p
// untouched.
bool UnitDecoder::vertex(const Rec& r, std::size_t level, std::int64_t& id,
                         std::array<double, 3>& p, bool& walk_below) {
    std::optional<Rec> pos, direct;
    scan(r, level, walk_below, [&](const Rec& c, std::size_t depth, std::uint16_t) {
        if (!pos && c.tag == 0xC509) pos = c;
        if (depth == 1 && !direct && carries_id(c)) direct = c;
    });
    auto found = entity_id(r, direct);
    if (!found || !pos || pos->len <= 23) return false;
    id = *found;
    p = {f64(b_, pos->body()), f64(b_, pos->body() + 8), f64(b_, pos->body() + 16)};
    return true;
}

bool UnitDecoder::edge(const Rec& r, std::size_t level, std::int64_t& id, EdgeRecord& e,
                       bool& walk_below) {
    std::optional<Rec> start, end, flags, direct;
    scan(r, level, walk_below, [&](const Rec& c, std::size_t depth, std::uint16_t parent) {
        if (depth == 1 && !direct && carries_id(c)) direct = c;
        if (c.tag == 0xB90B) {
            if (!start) start = c;
        } else if (c.tag == 0xBA0B) {
            if (!end) end = c;
        } else if (depth == 2 && parent == 0xD007 && c.tag == 0xD307 && c.len > 0) {
            // The last D307 wins here, while start and end keep the first record met at any depth.
            flags = c;
        }
    });
    auto found = entity_id(r, direct);
    if (!found) return false;
    id = *found;
    e.start.reset();
    e.end.reset();
    if (start && start->len > 0) e.start = varint(b_, start->body(), start->len);
    if (end && end->len > 0) e.end = varint(b_, end->body(), end->len);
    // The stored byte is 0 to 255, so -1 can stand for absent.
    e.flags = flags ? b_[flags->body()] : -1;
    return true;
}

// The loops are left in face_uses_ and face_ends_, not in f: loops of four and three uses give the
// ends 4 and 7. Read them only after a true return and before the next face is decoded.
bool UnitDecoder::face(const Rec& r, std::size_t level, std::int64_t& id, RawFace& f,
                       bool& walk_below) {
    std::optional<Rec> normal, holder, direct;
    std::uint64_t holder_end = 0;
    attrs_.clear();
    backs_.clear();
    loops_.clear();
    uses_.clear();
    open_loops_.clear();
    scan(r, level, walk_below, [&](const Rec& c, std::size_t depth, std::uint16_t parent) {
        if (depth == 1 && !direct && carries_id(c)) direct = c;
        // The loops are the 9411 records below the first AE0D, each with the A00F edge uses
        // below it, nested loops' uses included: all met in this one pass, in pre-order.
        if (holder && c.at < holder_end) {
            while (!open_loops_.empty() && open_loops_.back().second <= c.at) open_loops_.pop_back();
            if (c.tag == 0x9411) {
                // Pre-order puts nested loops on top, so loops that ended before c can be popped
                // from the back alone.
                open_loops_.emplace_back(static_cast<std::uint32_t>(loops_.size()), c.end());
                loops_.push_back(c);
            } else if (c.tag == 0xA00F) {
                // A use inside loop 1, itself nested in loop 0, is recorded for both.
                for (const auto& open : open_loops_) uses_.emplace_back(open.first, c);
            }
        }
        if (c.tag == 0xAD0D) {
            if (!normal) normal = c;
        } else if (c.tag == 0xAE0D) {
            if (!holder) {
                holder = c;
                holder_end = c.end();
            }
        } else if (depth == 2 && parent == 0xD007 && attribute_tag(c.tag)) {
            attrs_.push_back(c);
        } else if (depth == 1 && c.tag == 0xAF0D && c.len > 0) {
            backs_.push_back(c);
        }
    });
    auto found = entity_id(r, direct);
    if (!found) return false;
    id = *found;
    f = RawFace{};
    if (normal && normal->len > 23)
        f.normal = {f64(b_, normal->body()), f64(b_, normal->body() + 8),
                    f64(b_, normal->body() + 16)};
    face_uses_.clear();
    face_ends_.clear();
    if (!loops_.empty()) {
        // Uses by loop, each loop's in pre-order; only nested loops interleave them.
        if (!std::is_sorted(uses_.begin(), uses_.end(),
                            [](const auto& a, const auto& b) { return a.first < b.first; }))
            std::stable_sort(uses_.begin(), uses_.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        // u runs on across the loops, since sorting has made each loop's uses one consecutive
        // stretch.
        std::size_t u = 0;
        for (std::uint32_t l = 0; l < loops_.size(); ++l) {
            const std::size_t before = face_uses_.size();
            for (; u < uses_.size() && uses_[u].first == l; ++u) {
                const Rec& use = uses_[u].second;
                std::optional<Rec> edge, orientation;
                std::uint64_t p = use.body();
                while (auto x = rec_at(b_, p, use.end())) {
                    // The last A10F and A20F count, and a use lacking either one is left out.
                    if (x->tag == 0xA10F) edge = x;
                    if (x->tag == 0xA20F) orientation = x;
                    p = x->end();
                }
                if (edge && orientation)
                    face_uses_.push_back({varint(b_, edge->body(), edge->len),
                                          varint(b_, orientation->body(), orientation->len)});
            }
            // Loops without uses are left out.
            if (face_uses_.size() != before)
                face_ends_.push_back(static_cast<std::uint32_t>(face_uses_.size()));
        }
    }
    // Attributes apply in file order, so later ones override earlier ones. A further DC05 replaces
    // both UV sides, even with absent ones.
    for (const Rec& c : attrs_) {
        if (c.tag == 0xD107 && c.len > 0) {
            f.front_material = varint(b_, c.body(), c.len);
        } else if (c.tag == 0xDC05) {
            uv_sets(b_, c.body(), c.end(), f.front_uv, f.back_uv);
        } else if (c.tag == 0xD307 && c.len > 0) {
            f.hidden = (b_[c.body()] & 1) != 0;
        }
    }
    for (const Rec& c : backs_) f.back_material = varint(b_, c.body(), c.len);
    return true;
}

// Nothing is reported as failure: parts that are missing or of unfit length keep the defaults of
// RawInstance. For the four named parts the first record at any depth counts.
void UnitDecoder::instance(const Rec& r, std::size_t level, RawInstance& inst, bool& walk_below) {
    std::optional<Rec> guid, definition, name, transform;
    attrs_.clear();
    scan(r, level, walk_below, [&](const Rec& c, std::size_t depth, std::uint16_t parent) {
        switch (c.tag) {
            case 0x6819:
                if (!guid) guid = c;
                break;
            case 0x6719:
                if (!definition) definition = c;
                break;
            case 0x6519:
                if (!name) name = c;
                break;
            case 0x6619:
                if (!transform) transform = c;
                break;
            default:
                if (depth == 2 && parent == 0xD007 && attribute_tag(c.tag)) attrs_.push_back(c);
                break;
        }
    });
    inst = RawInstance{};
    inst.offset = static_cast<std::int64_t>(r.at);
    if (guid && guid->len == 16) inst.guid = hex_text(b_, guid->body(), 16);
    if (definition && definition->len > 0)
        inst.definition_id = varint(b_, definition->body(), definition->len);
    if (name) inst.name = text(b_, name->body(), name->len);
    // 104 bytes are 13 doubles; bytes beyond them are ignored.
    if (transform && transform->len >= 104) {
        inst.transform.resize(13);
        for (std::size_t i = 0; i < 13; ++i) inst.transform[i] = f64(b_, transform->body() + 8 * i);
    }
    for (const Rec& c : attrs_) {
        if (c.tag == 0xD107 && c.len > 0) {
            inst.material_id = varint(b_, c.body(), c.len);
        } else if (c.tag == 0xD207 && c.len > 0) {
            // The unsigned cast keeps ids with the top bit set positive: eight FF bytes print as
            // 18446744073709551615, not -1.
            inst.layer = std::to_string(static_cast<std::uint64_t>(varint(b_, c.body(), c.len)));
        } else if (c.tag == 0xDC05) {
            // Several DC05 records add to the same map.
            properties_of(b_, c.body(), c.end(), inst.properties, ends_);
        } else if (c.tag == 0xD307 && c.len > 0) {
            inst.hidden = (b_[c.body()] & 1) != 0;
        }
    }
}

// Finds the first DC05 and the first text_tag record at any depth, in either order. It returns
// false, with id and out untouched, when one is missing or the DC05 is empty; an empty text still
// succeeds.
bool UnitDecoder::id_and_text(const Rec& r, std::uint16_t text_tag, std::int64_t& id,
                              std::string& out) {
    std::optional<Rec> wrapper, named;
    scan_unchecked(r, [&](const Rec& c) {
        if (c.tag == 0xDC05) {
            if (!wrapper) wrapper = c;
        } else if (c.tag == text_tag) {
            if (!named) named = c;
        }
    });
    if (!wrapper || !named || wrapper->len == 0) return false;
    id = wrapped_id(b_, *wrapper);
    out = payload_text(*named);
    return true;
}

// 8D3C is a container tag, so the name is empty when its payload starts with a complete record.
bool UnitDecoder::layer_entry(const Rec& r, std::int64_t& id, std::string& name) {
    return id_and_text(r, 0x8D3C, id, name);
}

// CC32 is no container tag, so its payload is taken whole as the name.
bool UnitDecoder::material_reference(const Rec& r, std::int64_t& id, std::string& name) {
    return id_and_text(r, 0xCC32, id, name);
}

}  // namespace velmora::detail
