/*
 * Walks the model's instance tree depth first and reports counts, depths, names, properties and
 * heights as text lines. Probe::run fills the tallies and Probe::report only reads them, so run
 * has to come first. A Frame on an explicit stack stands for one open instance; once its children
 * are done, finish adds its subtree totals to the parent's, or stores a ProbeBranch if it was
 * placed directly in the root. Hidden instances are left out together with what they contain, and
 * exceeding a walk limit throws WalkLimitError.
 */
#include "treeprobe.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "velmora/number_text.h"
#include "velmora/units.h"

namespace velmora {

namespace {

// The count starts at 1 for the instance itself, so one with two leaf children ends at 3. The
// range starts inverted so that the first height replaces both ends.
struct ProbeSub {
    std::uint64_t subtreeIns = 1;
    double zmin = 1e300;
    double zmax = -1e300;
};

// What remains of a top-level instance for report() after its Frame is gone.
struct ProbeBranch {
    std::string name;
    std::string line;
    std::uint64_t subtreeIns = 0;
    std::vector<std::string> lines;  // the first kShownChildLines CHILD lines
    std::uint64_t childCount = 0;    // all CHILD lines
};

// Only this many CHILD lines of a branch are ever printed; the rest are only counted.
constexpr std::size_t kShownChildLines = 60;

// Bytes below 0x20 dropped, a backslash before a quotation mark or a backslash.
std::string esc(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and
        // would be dropped as well.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// "%.9g" whatever the locale.
std::string num(double v) {
    return format_general(v, 9);
}

// The result refers to the instance, the definition or scratch, so it must be copied before
// scratch is used again. With both names empty, definition 42 gives "def_42".
const std::string& display_name(const Instance& ins, const Definition& d, std::string& scratch) {
    if (!ins.name.empty()) return ins.name;
    if (!d.name.empty()) return d.name;
    scratch = "def_" + std::to_string(d.id);
    return scratch;
}

// One instance being probed; its definition's instances are walked from `next` on.
struct Frame {
    const Definition* def = nullptr;
    std::size_t next = 0;
    int depth = 0;  // depth of the instances of def
    std::string path;
    std::string layer;
    // The parent frame's xf multiplied by the instance's own transform.
    Xf xf;
    // The instance owning the frame (absent for the root).
    const Instance* ins = nullptr;
    std::string name;  // display name
    std::uint64_t ownFaces = 0;
    std::uint64_t childIns = 0;
    ProbeSub sub;
    std::string rootLine;                 // top-level instances only
    std::vector<std::string> childLines;  // top-level instances only
    std::uint64_t childCount = 0;
    bool onPath = false;  // def's id was added to the path set
};

// Keeps a reference to the Walk, which must outlive the probe.
struct Probe {
    explicit Probe(const Walk& walk) : w(walk) {}
    const Walk& w;
    std::uint64_t visited = 0, named = 0, unnamed = 0, withProperties = 0, propertyPairs = 0;
    std::uint64_t ownGeometry = 0, pureGroups = 0, emptyInstances = 0;
    std::map<int, std::uint64_t> depths;
    std::map<std::string, std::uint64_t> keys;
    std::vector<std::string> examples;
    // Only the ten deepest paths are ever printed: keep just those.
    struct Deeper {
        // Deepest first, ties in alphabetical order; the last entry is therefore the one to drop
        // when the set grows too large.
        bool operator()(const std::pair<int, std::string>& a,
                        const std::pair<int, std::string>& b) const {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        }
    };
    // A multiset, because sibling instances with equal names produce equal paths.
    std::multiset<std::pair<int, std::string>, Deeper> paths;
    std::vector<ProbeBranch> branches;
    // Lowest subtree height divided by 3000 mm and rounded down, mapped to the number of
    // instances.
    std::map<std::int64_t, std::uint64_t> bins;

    // A finished instance: fold it into its parent, or close its branch at the top level.
    void finish(Frame& f, Frame& parent, bool topLevel) {
        // Called once for each counted instance, after its subtree is complete, so the bins add up
        // to `visited`.
        if (!topLevel) {
            parent.sub.subtreeIns += f.sub.subtreeIns;
            parent.sub.zmin = std::min(parent.sub.zmin, f.sub.zmin);
            parent.sub.zmax = std::max(parent.sub.zmax, f.sub.zmax);
            // parent is a top-level instance
            if (parent.ins && parent.depth == 1 && parent.childCount++ < kShownChildLines) {
                // The condition has already raised childCount, so the 61st and later children are
                // counted without building a line.
                std::string line = "CHILD name=\"" + esc(f.ins->name) + "\" def=\"" +
                                   esc(f.def->name) + "\" layer=\"" + esc(f.layer) +
                                   "\" ownFaces=" + std::to_string(f.ownFaces) +
                                   " childIns=" + std::to_string(f.childIns) +
                                   " subtreeIns=" + std::to_string(f.sub.subtreeIns) +
                                   " z=" + num(f.sub.zmin) + ".." + num(f.sub.zmax) + " mm" +
                                   " dz=" + std::to_string(std::llround(f.sub.zmax - f.sub.zmin));
                parent.childLines.push_back(std::move(line));
            }
        } else {
            // Completes the line begun in run(), where the subtree totals were not yet known.
            f.rootLine += " subtreeIns=" + std::to_string(f.sub.subtreeIns) +
                          " z=" + num(f.sub.zmin) + ".." + num(f.sub.zmax) + " mm";
            // Only the first 200 lines and the child lines of branches of 1000 instances
            // or more are printed; a file with many top-level instances keeps no more.
            if (branches.size() >= 200) f.rootLine.clear();
            if (f.sub.subtreeIns < 1000) f.childLines.clear();
            branches.push_back(ProbeBranch{f.name, std::move(f.rootLine), f.sub.subtreeIns,
                                           std::move(f.childLines), f.childCount});
        }
        // Clamped so that an absurd height cannot overflow the conversion.
        const double bin = std::clamp(std::floor(f.sub.zmin / 3000), -1e15, 1e15);
        // A zmin of 4500 falls in bin 1 and -100 in bin -1; plain truncation would put -100 in bin
        // 0 with the heights just above zero.
        bins[static_cast<std::int64_t>(bin)] += 1;
    }

    // Each turn either closes the top frame, when its instances are used up, or takes that frame's
    // next instance. The explicit stack keeps deep nesting off the call stack.
    void run() {
        std::unordered_set<std::int64_t> onPath;
        // The first frame is the root definition. It is no instance itself, so it is never counted
        // or passed to finish as a child.
        std::vector<Frame> stack(1);
        stack[0].def = &w.model.root();
        std::string scratch;
        while (!stack.empty()) {
            if (stack.back().next >= stack.back().def->instances.size()) {
                Frame done = std::move(stack.back());
                stack.pop_back();
                // Frees the definition for use elsewhere in the tree; only the root frame has the
                // flag unset.
                if (done.onPath) onPath.erase(done.def->id);
                // The size is read after the pop: 1 means that just the root is left, so the
                // closed instance was top-level.
                if (!stack.empty()) finish(done, stack.back(), stack.size() == 1);
                continue;
            }
            // Both `top` and `layer` may refer into the stack, so neither may be used after the
            // push_back at the end of the loop.
            Frame& top = stack.back();
            // Advanced before any `continue`; otherwise a skipped instance would be taken again
            // forever.
            const Instance& ins = top.def->instances[top.next++];
            // An instance without a layer inherits the one in effect for its parent, and that
            // decides whether it is hidden.
            const std::string& layer = ins.layer.empty() ? top.layer : ins.layer;
            if (ins.hidden && !w.options.keepHidden) continue;
            if (!layer.empty() && w.hiddenLayers.count(layer)) continue;
            if (!ins.definition_id) continue;
            auto found = w.model.definitions.find(*ins.definition_id);
            if (found == w.model.definitions.end()) continue;
            const Definition& D = found->second;

            // The stack size equals the level of the instance about to be entered, 1 for
            // top-level. With maxDepth 3, a fourth level throws.
            if (stack.size() > w.options.maxDepth)
                throw WalkLimitError("tree probe stopped: instances nested deeper than " +
                                     std::to_string(w.options.maxDepth) + " levels (definition " +
                                     std::to_string(D.id) + ")");
            // Tested before counting, so exactly maxInstances instances are still accepted.
            if (visited >= w.options.maxInstances)
                throw WalkLimitError("tree probe stopped: more than " +
                                     std::to_string(w.options.maxInstances) +
                                     " instances (components placed inside each other too often)");

            Frame f;
            f.def = &D;
            f.depth = top.depth + 1;
            f.layer = layer;
            f.ins = &ins;
            ++visited;
            // Counts the instance at its own depth, 0 for top-level; f.depth is already that of
            // its children.
            ++depths[top.depth];
            f.xf = xf_mul(top.xf, xf_from(ins.transform));
            // Height of the instance's origin in millimetres, not of its geometry: 10 inches give
            // 254. A value that is not finite counts as 0 to keep NaN and infinity out of the
            // subtree ranges.
            double z = f.xf.t[2] * kMillimetresPerInch;
            if (!std::isfinite(z)) z = 0;
            f.sub.zmin = std::min(z, f.sub.zmin);
            f.sub.zmax = std::max(z, f.sub.zmax);

            if (ins.name.empty())
                ++unnamed;
            else
                ++named;
            if (!ins.properties.empty()) ++withProperties;
            for (const auto& [k, v] : ins.properties) {
                ++propertyPairs;
                ++keys[k];
                if (examples.size() < 10)
                    examples.push_back("instance \"" + esc(ins.name) + "\" key=\"" + esc(k) +
                                       "\" value=\"" + esc(v) + "\"");
            }
            // Both are direct contents of the definition. childIns includes hidden children that
            // the walk skips, so it can exceed what subtreeIns suggests.
            f.ownFaces = D.faces.size();
            f.childIns = D.instances.size();
            if (f.ownFaces > 0)
                ++ownGeometry;
            else if (f.childIns > 0)
                ++pureGroups;
            else
                ++emptyInstances;

            f.name = display_name(ins, D, scratch);
            f.path = top.path.empty() ? f.name : top.path + " / " + f.name;
            paths.emplace(top.depth, f.path);
            // Removes the shallowest path, or the alphabetically last among equals, so that ten
            // remain.
            if (paths.size() > 10) paths.erase(std::prev(paths.end()));

            const bool topLevel = stack.size() == 1;
            if (topLevel)
                f.rootLine = "ROOT-CHILD name=\"" + esc(ins.name) + "\" def=\"" + esc(D.name) +
                             "\" layer=\"" + esc(layer) +
                             "\" ownFaces=" + std::to_string(f.ownFaces) +
                             " childIns=" + std::to_string(f.childIns);
            // A definition already open further up would contain itself without end. The repeated
            // instance is counted and finished as a leaf: if A holds B and B holds A, the inner A
            // is not entered. The same definition placed side by side is walked each time.
            if (onPath.count(D.id)) {
                finish(f, top, topLevel);
                continue;
            }
            onPath.insert(D.id);
            f.onPath = true;
            stack.push_back(std::move(f));
        }
    }

    std::vector<std::string> report() const {
        std::vector<std::string> out;
        auto line = [&](const std::string& s) { out.push_back("[treeprobe] " + s); };
        char buf[256];
        // snprintf cuts the text at the buffer's 255 characters, so lines with names from the
        // model go through `line` instead. Counts are cast to size_t to match %zu.
        auto fmt = [&](const char* f, auto... a) {
            std::snprintf(buf, sizeof buf, f, a...);
            line(buf);
        };
        // Stays -1 in the report when no instance was visited.
        int maxDepth = -1;
        for (const auto& [d, n] : depths) {
            fmt("depth %d: %zu instance", d, std::size_t(n));
            maxDepth = std::max(maxDepth, d);
        }
        fmt("do sau LON NHAT = %d", maxDepth);
        fmt("instance co hinh hoc rieng (ownFaces>0)        : %zu", std::size_t(ownGeometry));
        fmt("instance NHOM TO CHUC THUAN TUY (ownFaces==0 && childIns>0) : %zu",
            std::size_t(pureGroups));
        fmt("instance rong (ownFaces==0 && childIns==0)     : %zu", std::size_t(emptyInstances));
        fmt("tong instance duyet duoc                       : %zu", std::size_t(visited));
        fmt("instance CO ten rieng (ins.name khong rong)  : %zu", std::size_t(named));
        fmt("instance KHONG ten -> phai muon ten dinh nghia: %zu", std::size_t(unnamed));
        std::size_t withGuid = 0;
        std::set<std::string> guids;
        // Covers every definition in the model, including those that no visited instance places.
        for (const auto& [id, d] : w.model.definitions)
            if (!d.guid.empty()) {
                ++withGuid;
                guids.insert(d.guid);
            }
        fmt("dinh nghia co guid khong rong: %zu / %zu", withGuid, w.model.definitions.size());
        fmt("so guid KHAC NHAU: %zu", guids.size());
        fmt("instance co properties khong rong: %zu", std::size_t(withProperties));
        fmt("tong so cap key/value: %zu", std::size_t(propertyPairs));
        line("cac KEY khac nhau (toi da 40, kem so lan xuat hien):");
        std::size_t k = 0;
        // The map is sorted by key, so the 40 shown are the alphabetically first, not the most
        // frequent.
        for (const auto& [key, n] : keys) {
            if (k++ == 40) break;
            line("  \"" + esc(key) + "\" x" + std::to_string(n));
        }
        for (const auto& e : examples) line("10 vi du dau tien: " + e);
        for (std::size_t i = 0; i < branches.size() && i < 200; ++i) line(branches[i].line);
        if (branches.size() > 200) fmt("... (con %zu dong nua)", branches.size() - 200);
        // Goes through all branches, also those past the 200 whose own line was cleared.
        for (const auto& b : branches) {
            if (b.subtreeIns < 1000) continue;
            line("=== NHANH \"" + esc(b.name) + "\" (subtreeIns=" + std::to_string(b.subtreeIns) +
                 ") ===");
            for (const std::string& child : b.lines) line("  " + child);
            // With 75 children, 60 lines are printed and this reports the other 15.
            if (b.childCount > kShownChildLines)
                fmt("... (con %zu con nua)", std::size_t(b.childCount - kShownChildLines));
        }
        std::size_t shown = 0;
        // Runs from the lowest bin upwards and stops after 60; bin 1 is printed as 3000 .. 6000.
        for (const auto& [bin, n] : bins) {
            if (shown++ == 60) break;
            fmt("ZBIN %lld .. %lld mm : %zu", static_cast<long long>(bin) * 3000,
                (static_cast<long long>(bin) + 1) * 3000, std::size_t(n));
        }
        for (const auto& [d, p] : paths) line("PATH SAU: " + esc(p));
        return out;
    }
};

}  // namespace

std::vector<std::string> tree_probe_report(const Walk& w) {
    Probe p(w);
    p.run();
    return p.report();
}

// Without a log sink the walk is not run at all. The report is complete before its first line is
// logged, so a WalkLimitError leaves no partial report.
void run_tree_probe(const Walk& w) {
    if (!w.log.line) return;
    for (const std::string& l : tree_probe_report(w)) w.log.line(l);
}

}  // namespace velmora
