// Named old-file fixtures for the command-line tool: valid files of both version styles
// and damaged ones, so the fuzzer starts from the old format too.
#include "skpforge/legacy.h"

namespace velmora::forge::legacy {

namespace {

Fixture damaged(std::string name, std::string description, const Written& w,
                void (*patch)(Bytes&, const Written&)) {
    // Patching a copy lets one written file serve as the base of several fixtures. The patch is a
    // plain function pointer, so a lambda passed here cannot capture and must take its offsets
    // from w.at.
    Bytes bytes = w.bytes;
    patch(bytes, w);
    return {std::move(name), std::move(description), std::move(bytes)};
}

}  // namespace

std::vector<Fixture> fixtures() {
    const Written v8 = write(sample_model("{8.0.11}"));
    const Written v17 = write(sample_model("{17.0.1}"));
    Model foreign = sample_model("{17.0.1}");
    foreign.definitions[0].geometry.faces[0].loops[0][1].foreign_parent = true;

    std::vector<Fixture> out;
    out.push_back({"legacy_v8", "old archive file, version {8.0.11}: every class the reader reads",
                   v8.bytes});
    out.push_back(
        {"legacy_v17", "old archive file, version {17.0.1}: option masks in preambles", v17.bytes});
    // All three material records stay in the file; only the count in front of them changes.
    out.push_back(
        damaged("bad_legacy_material_count", "old file declaring one material", v17,
                [](Bytes& b, const Written& w) { patch_u32(b, w.at.at("material_count"), 1); }));
    out.push_back(
        damaged("bad_legacy_loop_count", "old file with a face of 10001 loops", v8,
                [](Bytes& b, const Written& w) { patch_u32(b, w.at.at("loop_count"), 10001); }));
    out.push_back(
        damaged("bad_legacy_unknown_class", "old file with a class no reader knows", v8,
                [](Bytes& b, const Written& w) { b.at(w.at.at("class:CFace") + 10) = 'X'; }));
    // The offsets 14 here and 10 for CFace differ by 4, as the names do in length (9 and 5
    // letters), so both patches hit the same place relative to the end of the name.
    out.push_back(
        damaged("bad_legacy_no_material", "old file without a CMaterial class record", v8,
                [](Bytes& b, const Written& w) { b.at(w.at.at("class:CMaterial") + 14) = 'X'; }));
    out.push_back({"bad_legacy_foreign_loop", "old file whose edge use names another loop",
                   write(foreign).bytes});
    Bytes cut = v17.bytes;
    // def_entities marks the first definition's entity count. The 40 bytes kept are that 4-byte
    // count and 36 bytes of the first face, so the file ends before the face's plane is complete.
    cut.resize(v17.at.at("def_entities") + 40);
    out.push_back({"bad_legacy_truncated", "old file cut inside its definitions", std::move(cut)});
    return out;
}

}  // namespace velmora::forge::legacy
