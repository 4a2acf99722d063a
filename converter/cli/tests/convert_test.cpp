// The conversion core end to end in process: model in, GLB, index text and lines out.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "capture.h"
#include "driver.h"
#include "glb.h"
#include "log.h"
#include "model_builder.h"
#include "temp_dir.h"
#include "text.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string glb_json(const Conversion& c) {
    return c.json;
}

// A text passes when utf8_clean leaves it unchanged. Newlines are taken out first, so the ends of
// output lines don't count as a difference.
bool valid_utf8(const std::string& s) {
    std::string no_nl;
    for (char ch : s) {
        if (ch != '\n') no_nl += ch;
    }
    return utf8_clean(no_nl) == no_nl;
}

using test::read_all;
using test::TempDir;

TEST(Convert, PrintsTheRunLinesInStageOrder) {
    test::Capture cap;
    SkpModel model = test::furniture_model();
    Conversion c = convert_model(model, 2);
    std::vector<std::string> lines = test::lines_without_time(cap.out());
    // The counts follow from the sample lines: Glass at 0.4 is the one value below 0.999 and falls
    // in [0.25-0.50), while the two materials at 1.0 land in the last range, which includes its
    // upper end.
    const std::vector<std::string> head = {
        "parsed: 3 definitions, 3 layers, 3 materials",
        "materials: 3 total, 0 with texture",
        "[diag] transparency stats over 3 materials:",
        "[diag]   < 0.999 : 1",
        "[diag]   == 1.0  : 2",
        "[diag]   == 0.0  : 0",
        "[diag]   [0.00-0.25): 0   [0.25-0.50): 1   [0.50-0.75): 0   [0.75-1.00]: 2",
        "[diag] sample (up to 20) name, transparency, hasTexture, textureBytes:",
        "[diag]   Oak, 1.0000, no, 0 byte(s)",
        "[diag]   Red \"lacquer\", 1.0000, no, 0 byte(s)",
        "[diag]   Glass, 0.4000, no, 0 byte(s)",
        "textures: DISABLED (d\xC3\xB9ng --textures de bat)",
        "tex-avg color: DISABLED",
        "tile sizes: 0 materials, min w=0.000, max w=0.000, min h=0.000, max h=0.000, w<=1.001: 0",
    };
    // This has to stop the test when it fails, because begin() + head.size() below would otherwise
    // run past the end of a shorter list.
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    // The hidden instance's line has no time prefix.
    EXPECT_NE(cap.out().find("\n[hidden] name=\"Hidden chair\" def=Chair"), std::string::npos);
    // Gives the index of the first line that starts with the prefix. A missing line is reported by
    // name and yields lines.size(), so the other lookups still run.
    auto find = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return i;
        ADD_FAILURE() << "no line " << prefix;
        return lines.size();
    };
    // Braced initializers are evaluated left to right, and the array lists the stages in the order
    // their lines must appear.
    std::size_t order[] = {find("[hidden] name=\"Hidden chair\""),
                           find("placements: "),
                           find("edges: DISABLED"),
                           find("core box (mm): "),
                           find("wrote 1 meshes, bin so far "),
                           find("draw calls: 2 instanced primitive(s) + 4 batch "
                                "primitive(s) = 6"),
                           find("baked 4 placement(s), 84 triangle(s); instanced 5 placement(s)")};
    // Strictly increasing positions prove the order while leaving room for other lines between the
    // stages.
    for (std::size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]);
    EXPECT_EQ(lines.back(), "baked 4 placement(s), 84 triangle(s); instanced 5 placement(s)");
    EXPECT_EQ(c.drawCalls, 6u);
}

TEST(Convert, GlbDocumentOrderNodesRootLastAndAccessorsSound) {
    test::Capture cap;
    // Settings are changed after the Capture is built, since its constructor resets them and would
    // undo an earlier assignment.
    g_edges = true;
    SkpModel model = test::furniture_model();
    Conversion c = convert_model(model, 2);
    // ordered_json keeps the keys in document order; the plain json type would sort them and make
    // the key list check meaningless.
    ordered_json j = ordered_json::parse(glb_json(c));
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"asset", "extensionsUsed", "scene", "scenes", "nodes",
                                              "meshes", "materials", "accessors", "bufferViews",
                                              "buffers"}));
    const auto& nodes = j["nodes"];
    ASSERT_EQ(nodes.size(), 3u);  // the chairs' instanced node, the batched node, the root
    EXPECT_TRUE(nodes[0].contains("extensions"));
    EXPECT_EQ(nodes[1]["name"], "batched");
    EXPECT_EQ(nodes[2]["name"], "model");
    // The root comes last, so its children have lower indices: node 2 lists 0 and 1, and the scene
    // names node 2 alone.
    EXPECT_EQ(nodes[2]["children"], (ordered_json{0, 1}));
    EXPECT_EQ(j["scenes"][0]["nodes"][0], 2);
    EXPECT_EQ(j["buffers"][0]["byteLength"], c.bin.size());
    // The batched mesh has the edge-line primitive last, with the edge material (last key).
    const auto& batched = j["meshes"][nodes[1]["mesh"].get<int>()]["primitives"];
    // Mode 1 is glTF's line list, and triangles are mode 4.
    EXPECT_EQ(batched.back()["mode"], 1);
    EXPECT_EQ(batched.back()["material"], j["materials"].size() - 1);
    // Every view lies inside the buffer on a 4-byte boundary, every accessor fits its view.
    for (const auto& v : j["bufferViews"]) {
        // glTF wants data aligned to its component size, which is 4 bytes for the floats and
        // 32-bit integers used here.
        EXPECT_EQ(v["byteOffset"].get<std::uint64_t>() % 4, 0u);
        EXPECT_LE(v["byteOffset"].get<std::uint64_t>() + v["byteLength"].get<std::uint64_t>(),
                  c.bin.size());
    }
    for (const auto& a : j["accessors"]) {
        std::string type = a["type"];
        // Types other than the three named count as four components, so a matrix type would need
        // its own case here.
        std::uint64_t comps = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : 4;
        // Equality is stricter than fitting: each accessor must fill its view with 4-byte
        // components and no padding. Ten VEC3 entries, for example, need a view of exactly 10 * 3
        // * 4 = 120 bytes. Sharing a view between accessors or using 16-bit indices would fail
        // here.
        EXPECT_EQ(a["count"].get<std::uint64_t>() * comps * 4,
                  j["bufferViews"][a["bufferView"].get<int>()]["byteLength"].get<std::uint64_t>());
        EXPECT_FALSE(a.contains("byteStride"));
    }
}

TEST(Convert, IndexKeysInOrderAndCountsAgreeWithTheArrays) {
    test::Capture cap;
    SkpModel model = test::furniture_model();
    Conversion c = convert_model(model, 2);
    ordered_json idx = ordered_json::parse(c.index.text());
    std::vector<std::string> keys, count_keys;
    for (auto& [k, v] : idx.items()) keys.push_back(k);
    for (auto& [k, v] : idx["counts"].items()) count_keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "units", "upAxis", "counts", "coreBox",
                                              "fullBox", "placements", "nodes", "defGuid", "layers",
                                              "instanceNodes", "batchRuns", "definitions"}));
    EXPECT_EQ(count_keys,
              (std::vector<std::string>{"definitions", "definitionsWithGeometry", "placements",
                                        "nodes", "orgNodes", "instanced", "baked", "bakedTriangles",
                                        "uniqueTriangles", "materials", "drawCalls", "defGuids"}));
    // The stated counts are compared with the arrays themselves, so a count that drifts from its
    // list is caught even if the model changes.
    const auto& n = idx["counts"];
    EXPECT_EQ(idx["format"], "ductrel/3");
    EXPECT_EQ(n["placements"], idx["placements"].size());
    EXPECT_EQ(n["nodes"], idx["nodes"].size());
    EXPECT_EQ(n["defGuids"], idx["defGuid"].size());
    // The material count must match the GLB's list, which includes the edge-line material, and not
    // the 3 materials in the parse line.
    EXPECT_EQ(n["materials"], ordered_json::parse(c.json)["materials"].size());
    // A placement is either instanced or baked and never both: 5 + 4 gives the 9 placements.
    EXPECT_EQ(n["instanced"].get<int>() + n["baked"].get<int>(), n["placements"].get<int>());
    EXPECT_EQ(n["instanced"],
              5);  // four turned chairs and the mirrored one; the sheared one is baked
    EXPECT_EQ(n["baked"], 4);
    EXPECT_EQ(n["drawCalls"], 6);
    // Geometry that sits directly in the model, outside a definition, gets a placement of its own
    // at the end of the list.
    EXPECT_EQ(idx["placements"].back(), (ordered_json{0, "<loose geometry>", ""}));
    EXPECT_EQ(idx["nodes"].back(), (ordered_json{-1, 8, 0, 0, "<loose geometry>", ""}));
    // A braced list of pairs that start with a string becomes a JSON object, whereas the mixed
    // lists above become arrays. The keys here are therefore strings, even though they look like
    // numbers.
    EXPECT_EQ(idx["defGuid"], (ordered_json{{"1", "{chair-guid}"}, {"2", "{table-guid}"}}));
    EXPECT_EQ(idx["layers"][2], (ordered_json{{"name", "Hidden"}, {"hidden", true}}));
    // The chair's mesh has two triangle primitives: its list appears once per primitive.
    EXPECT_EQ(idx["instanceNodes"], (ordered_json{{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}));
    // Runs are contiguous per batched primitive.
    for (const auto& runs : idx["batchRuns"]) {
        int at = 0;
        for (const auto& r : runs) {
            // In a run, element 1 is the start and element 2 the length, so each start must equal
            // the sum of the lengths before it. Runs of 12 and 24 would start at 0 and 12. A gap
            // or an overlap breaks the sum.
            EXPECT_EQ(r[1].get<int>(), at);
            at += r[2].get<int>();
        }
    }
    // A definition without a name is named after its id.
    EXPECT_EQ(idx["definitions"][2]["name"], "def_20");
    // Boxes are millimetres with y up: the highest point is the window pane, 40 inches scaled
    // by 1.5.
    EXPECT_DOUBLE_EQ(idx["fullBox"][4].get<double>(), 25.4 * 60);
}

TEST(Convert, EmptyModelWritesOnlyTheRootAndNoBuffer) {
    test::Capture cap;
    SkpModel model = test::empty_model();
    Conversion c = convert_model(model, 8);
    // glTF doesn't allow a buffer of zero length, so with no binary data the buffers key has to be
    // left out as well.
    EXPECT_EQ(c.bin.size(), 0u);
    ordered_json j = ordered_json::parse(c.json);
    EXPECT_EQ(j["nodes"].size(), 1u);
    EXPECT_FALSE(j.contains("meshes") || j.contains("accessors") || j.contains("bufferViews") ||
                 j.contains("buffers"));
    // glTF forbids empty arrays at the top level, so a list without entries must be omitted.
    // Searching the raw text covers nested lists too.
    EXPECT_EQ(c.json.find("[]"), std::string::npos);
    ordered_json idx = ordered_json::parse(c.index.text());
    // A box holds the three minimums and then the three maximums. With nothing to enclose it stays
    // inside out, each minimum above its maximum, and a reader can tell it is empty by that. The
    // values are finite because JSON has no infinity.
    EXPECT_EQ(idx["coreBox"],
              (ordered_json{2.54e301, 2.54e301, 2.54e301, -2.54e301, -2.54e301, -2.54e301}));
    EXPECT_EQ(idx["counts"]["materials"], 1);  // the edge-line material
}

TEST(Convert, TextFromTheFileReachesOutputAndIndexAsValidUtf8) {
    test::Capture cap;
    SkpModel model = test::furniture_model();
    // The invalid byte and the control character after it must come out as a single U+FFFD, as the
    // expected sample line below shows.
    model.materials[0].name = "Oak\xFF\x01 wood";
    // The literal is split because a hex escape takes every hex digit that follows, and the 'a' of
    // "air" would be read as part of it. C3 opens a two-byte sequence that the 'a' doesn't
    // complete.
    model.definitions[10].name =
        "Ch\xC3"
        "air\n";
    // A tab inside the name, and a three-byte sequence cut off after two bytes at the very end of
    // the string.
    model.root().instances[0].name = "Tab\tle\xE2\x82";
    Conversion c = convert_model(model, 2);
    EXPECT_TRUE(valid_utf8(cap.out()));
    EXPECT_TRUE(valid_utf8(c.index.text()));
    EXPECT_NE(cap.out().find("[diag]   Oak\xEF\xBF\xBD wood, 1.0000"), std::string::npos);
    // The index needs this check as well as the UTF-8 one, since a raw control character in a
    // string is valid UTF-8 but invalid JSON.
    EXPECT_TRUE(ordered_json::accept(c.index.text()));
}

TEST(Convert, EveryIdOfATexturedMaterialFindsItsTextureAndAlphaClass) {
    test::Capture cap;
    g_embed_textures = true;
    SkpModel model =
        test::textured_model();  // the wall's top face names the brick by its second id
    Conversion c = convert_model(model, 2);
    ordered_json j = ordered_json::parse(c.json);
    ASSERT_EQ(j["materials"].size(), 4u);  // brick, leaves, frosted, edge lines
    // The contains result adds 0 or 1, so this counts the materials with a base colour texture.
    // The edge-line material is the one without.
    int textured = 0;
    for (const auto& m : j["materials"])
        textured += m["pbrMetallicRoughness"].contains("baseColorTexture");
    EXPECT_EQ(textured, 3);
    // The two kinds of transparency must stay apart: leaves are cut out by a threshold, frosted is
    // blended. The indices rely on the material order given above.
    EXPECT_EQ(j["materials"][1]["alphaMode"], "MASK");
    EXPECT_EQ(j["materials"][2]["alphaMode"], "BLEND");
    EXPECT_EQ(j["images"].size(), 3u);
    // One sampler serves all three images, with repeat wrapping and linear, mipmapped filtering.
    // The explicit array call keeps the single object wrapped in a list.
    EXPECT_EQ(
        j["samplers"],
        (ordered_json::array(
            {{{"wrapS", 10497}, {"wrapT", 10497}, {"magFilter", 9729}, {"minFilter", 9987}}})));
    // Every triangle primitive carries texture coordinates with --textures.
    for (const auto& mesh : j["meshes"])
        for (const auto& p : mesh["primitives"])
            if (p["mode"] == 4) {
                EXPECT_TRUE(p["attributes"].contains("TEXCOORD_0"));
            }
}

TEST(Convert, WithoutTexturesNoImageSamplerOrTexcoordIsWritten) {
    test::Capture cap;
    SkpModel model = test::textured_model();
    Conversion c = convert_model(model, 2);
    ordered_json j = ordered_json::parse(c.json);
    // Textures are off after the reset in Capture, so leaving the setting alone is what this test
    // depends on.
    EXPECT_FALSE(j.contains("images") || j.contains("samplers") || j.contains("textures"));
    EXPECT_EQ(c.json.find("TEXCOORD_0"), std::string::npos);
    EXPECT_EQ(c.json.find("baseColorTexture"), std::string::npos);
}

TEST(Convert, HostileNumbersAndNamesStillGiveValidDocumentsAndLines) {
    test::Capture cap;
    // Edges and textures are both on, so the bad values also pass through those parts of the
    // conversion.
    g_edges = true;
    g_embed_textures = true;
    SkpModel model = test::hostile_model();
    Conversion c = convert_model(model, 2);
    EXPECT_TRUE(ordered_json::accept(c.json));
    ASSERT_TRUE(ordered_json::accept(c.index.text()));
    EXPECT_TRUE(valid_utf8(cap.out()));
    EXPECT_TRUE(valid_utf8(c.index.text()));
    // The parser rejects a bare nan but accepts one inside a string, hence the text search. It
    // matches substrings, so a name such as "info" in the hostile model would fail the test.
    for (const char* bad : {"nan", "inf", "NaN", "Infinity"}) {
        EXPECT_EQ(c.json.find(bad), std::string::npos) << bad;
        EXPECT_EQ(c.index.text().find(bad), std::string::npos) << bad;
    }
    ordered_json idx = ordered_json::parse(c.index.text());
    EXPECT_EQ(idx["placements"][0][1], "box\xEF\xBF\xBD");
    EXPECT_EQ(idx["layers"][0]["name"], "L\xEF\xBF\xBD");
}

TEST(Convert, TreeProbeWritesNothingAndSucceeds) {
    test::Capture cap;
    TempDir d;
    g_treeprobe = true;
    SkpModel model = test::furniture_model();
    RunArgs args;
    args.output = d.path / "x.glb";
    args.index = default_index_path(args.output);
    // A probe run counts as a success although it leaves no output, and the empty folder covers
    // both the GLB and the index.
    EXPECT_EQ(run_conversion(model, args), kExitOk);
    EXPECT_TRUE(fs::is_empty(d.path));
    EXPECT_NE(cap.out().find("[treeprobe] "), std::string::npos);
}

TEST(Convert, QuietPrintsOnlyTheHiddenLines) {
    test::Capture cap;
    TempDir d;
    g_quiet = true;
    SkpModel model = test::furniture_model();
    RunArgs args;
    args.output = d.path / "x.glb";
    args.index = default_index_path(args.output);
    EXPECT_EQ(run_conversion(model, args), kExitOk);
    std::string out = cap.out();
    // The text must start with the hidden line, and the single newline checked next leaves no room
    // for another complete line.
    EXPECT_EQ(out.rfind("[hidden] name=\"Hidden chair\"", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST(Convert, WritesBothFilesAndTheLastLines) {
    test::Capture cap;
    TempDir d;
    SkpModel model = test::furniture_model();
    RunArgs args;
    args.output = d.path / "house.glb";
    args.index = default_index_path(args.output);
    // The same threshold as in the direct convert_model calls, so the final line carries the same
    // 5 instanced, 4 baked and 6 draw calls.
    args.batch_threshold = 2;
    EXPECT_EQ(run_conversion(model, args), kExitOk);
    std::string glb = read_all(args.output);
    // 28 bytes are the 12-byte GLB header plus two 8-byte chunk headers, the least a file with a
    // JSON and a binary chunk can have.
    ASSERT_GE(glb.size(), 28u);
    EXPECT_EQ(glb.substr(0, 4), "glTF");
    std::uint32_t total;
    // The total length follows the 4-byte magic and the 4-byte version. It is copied out because
    // the string's data need not be aligned for a 32-bit read.
    std::memcpy(&total, glb.data() + 8, 4);
    EXPECT_EQ(total, glb.size());
    EXPECT_EQ(read_all(args.index).substr(0, 22), "{\"format\":\"ductrel/3\",");
    auto lines = test::lines_without_time(cap.out());
    ASSERT_GE(lines.size(), 3u);
    char wrote[512];
    std::snprintf(wrote, sizeof wrote, "wrote %s (%.1f MB)", args.output.c_str(), glb.size() / 1e6);
    EXPECT_EQ(lines[lines.size() - 3], wrote);
    EXPECT_EQ(lines[lines.size() - 2], "index: " + args.index.string());
    EXPECT_EQ(lines.back(), "DONE  uniqueTris=96 placements=9 instanced=5 baked=4 drawCalls=6");
    // Exactly the GLB and the index may remain, so a leftover temporary file would fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 2);
}

TEST(Convert, OutputInMissingFolderFailsWithCannotWriteAndNoIndex) {
    test::Capture cap;
    TempDir d;
    SkpModel model = test::furniture_model();
    RunArgs args;
    args.output = d.path / "missing" / "house.glb";
    // The index path itself is writable, so the empty folder shows that a failed GLB also keeps
    // the index from being left behind.
    args.index = d.path / "house.index.json";
    EXPECT_EQ(run_conversion(model, args), kExitFailed);
    EXPECT_EQ(cap.err(), "cannot write " + args.output.string() + "\n");
    EXPECT_TRUE(fs::is_empty(d.path));
}

TEST(Convert, IndexThatCannotBeWrittenIsAFailure) {
    test::Capture cap;
    TempDir d;
    SkpModel model = test::furniture_model();
    RunArgs args;
    args.output = d.path / "house.glb";
    // The reverse case: the GLB can be written and the index cannot. The run must still fail and
    // must not print its DONE line.
    args.index = d.path / "missing" / "house.index.json";
    EXPECT_EQ(run_conversion(model, args), kExitFailed);
    EXPECT_EQ(cap.err(), "cannot write " + args.index.string() + "\n");
    EXPECT_EQ(cap.out().find("DONE"), std::string::npos);
}

TEST(Convert, FailedWriteLeavesTheOldFileInPlace) {
    test::Capture cap;
    TempDir d;
    RunArgs args;
    args.output = d.path / "grid.glb";
    args.index = default_index_path(args.output);
    { std::ofstream(args.output) << "previous good model"; }
    SkpModel model = test::grid_model(2000, 50);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Crossing the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write returns an error that the run can report.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowering just the soft limit lets an unprivileged process raise it again afterwards.
    small.rlim_cur = 4096;  // the GLB is larger: the write fails part way
    setrlimit(RLIMIT_FSIZE, &small);
    int status = run_conversion(model, args);
    // The limit covers the whole process, so it is lifted before the checks, and before the signal
    // handler returns to what it was.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(status, kExitFailed);
    EXPECT_EQ(cap.err(), "cannot write " + args.output.string() + "\n");
    EXPECT_EQ(read_all(args.output), "previous good model");
    EXPECT_FALSE(fs::exists(args.index));
    // The old GLB must be the sole entry: neither an index nor a partly written file may remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

TEST(Convert, OutputBeyondTheContainerLimitIsRefusedBeforeAnyFileIsWritten) {
    test::Capture cap;
    TempDir d;
    SkpModel model = test::furniture_model();
    Conversion c = convert_model(model, 2);
    RunArgs args;
    args.output = d.path / "big.glb";
    args.index = default_index_path(args.output);
    const std::uint64_t total = glb_pieces(c.json, c.bin.size()).total;
    try {
        // The limit is passed in, so the refusal can be tested without gigabytes of data. One byte
        // less than the total is the closest case that must fail.
        write_outputs(args, c, total - 1);
        ADD_FAILURE() << "no refusal";
    } catch (const RunFailure& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot write " + args.output.string() + ": " + std::to_string(total) +
                      " bytes do not fit a GLB file (at most " + std::to_string(total - 1) + ")\n");
    }
    // This has to precede the next call, which writes into the same folder.
    EXPECT_TRUE(fs::is_empty(d.path));
    // The limit is inclusive: a file of exactly that size is accepted.
    EXPECT_NO_THROW(write_outputs(args, c, total));
}

TEST(Convert, ExceptionsAfterTheParseEndWithStatusOneAndAMessage) {
    // Nesting deeper than the walk's ceiling: the walk throws, the run reports it.
    test::Capture cap;
    TempDir d;
    SkpModel model;
    const int depth = 1100;
    for (int i = 1; i <= depth; ++i) {
        test::DefBuilder b(i, "level");
        // Each definition places the next one, giving a chain 1 -> 2 -> ... -> 1100 in which the
        // last alone holds a box.
        if (i < depth) b.place(test::instance(i + 1, "", test::translate(1, 0, 0)));
        if (i == depth) b.box(1, 1, 1);
        model.definitions[i] = b.take();
    }
    // The root's one instance enters the chain at definition 1, and without it the walk would
    // never reach the nested levels.
    model.root().instances.push_back(test::instance(1, "", test::translate(0, 0, 0)));
    RunArgs args;
    args.output = d.path / "deep.glb";
    args.index = default_index_path(args.output);
    EXPECT_EQ(run_conversion(model, args), kExitFailed);
    // The wording is left open; the message just has to exist and end its line.
    EXPECT_FALSE(cap.err().empty());
    EXPECT_EQ(cap.err().back(), '\n');
    EXPECT_TRUE(fs::is_empty(d.path));
}

}  // namespace
}  // namespace velmora
