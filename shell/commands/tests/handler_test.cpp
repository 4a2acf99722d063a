/*
 * Drives the command handler with command names and raw argument text, and compares status and
 * answer text exactly. The main test walks one table of rows against a single scratch folder and
 * host, then looks at the files and events left behind. Rows that write run for real, so their
 * order matters where one row relies on a file made by another. The other tests cover calls that
 * carry a bytes payload instead of JSON arguments, and which known commands count as long running.
 */
#include <gtest/gtest.h>

#include "moxilyn/commands.h"
#include "recording_sink.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace moxilyn;
using moxtest::read_file;
using moxtest::ScratchDir;
using moxtest::write_file;

namespace {

// The three statuses differ in cause: not_found means the name is unknown, while error means a
// known command refused its arguments or failed at its work. An ok answer may still report failure
// in its text, as probe_glb does for a missing file.
constexpr auto OK = CommandStatus::ok;
constexpr auto ERR = CommandStatus::error;
constexpr auto NOT_FOUND = CommandStatus::not_found;

// One call and its expected answer. The members are plain pointers, so they must point at text
// that outlives the table, such as string literals or kZeroProbe.
struct Row {
    const char* command;
    const char* args;  // "@" is the scratch folder
    CommandStatus status;
    // A null pointer stands for kNoConverter, which the test puts in before expanding. Otherwise
    // the text must match in full. Wrong JSON kinds read "invalid type" and integers out of range
    // read "invalid value": for a byte, 1.5 is the first and 256 the second.
    const char* text;  // "@" is the scratch folder
};

// Replaces every "@" with root, so a row cannot carry a literal "@" in its arguments or answer.
// Text without one comes back unchanged.
std::string expand(std::string s, const std::string& root) {
    // The search resumes after the inserted root, so an "@" inside root itself is not expanded
    // again and the loop ends. With root "/tmp/x", "@/a" becomes "/tmp/x/a" and the next search
    // starts at index 6.
    for (size_t p = s.find('@'); p != std::string::npos; p = s.find('@', p + root.size()))
        s.replace(p, 1, root);
    return s;
}

// The folder named here must agree with the build/bin path given to HostContext in the test below;
// changing one without the other breaks the convert_skp rows that get past decoding.
const std::string kNoConverter = "ductrel not found. Tried: @/build/bin/ductrel";
// A missing file is an ok answer with zeros, not an error. The row using this also passes an
// unknown key, "extra", which is ignored.
const char* const kZeroProbe =
    R"({"ok":false,"json_mb":0.0,"bin_mb":0.0,"needs_crush":false,"total_mb":0.0})";

// (command, argument text) -> exact answer. Every row runs against the same scratch folder;
// no converter, Python or Node is reachable, so nothing outside it is started.
const std::vector<Row> kRows = {
    // Names are compared exactly.
    {"probe_glbx", "{}", NOT_FOUND, "Command probe_glbx not found"},
    {"Probe_GLB", "{}", NOT_FOUND, "Command Probe_GLB not found"},
    {" probe_glb", "{}", NOT_FOUND, "Command  probe_glb not found"},
    {"", "{}", NOT_FOUND, "Command  not found"},

    // text: a JSON string only; required keys absent or null.
    {"probe_glb", "{}", ERR,
     "invalid args `path` for command `probe_glb`: command probe_glb missing required key path"},
    {"probe_glb", R"({"path":null})", ERR,
     "invalid args `path` for command `probe_glb`: invalid type: null, expected a string"},
    {"probe_glb", R"({"path":5})", ERR,
     "invalid args `path` for command `probe_glb`: invalid type: integer `5`, expected a string"},
    {"probe_glb", R"({"path":true})", ERR,
     "invalid args `path` for command `probe_glb`: invalid type: boolean `true`, expected a "
     "string"},
    {"probe_glb", R"({"path":["a"]})", ERR,
     "invalid args `path` for command `probe_glb`: invalid type: sequence, expected a string"},
    {"probe_glb", R"({"path":{"p":1}})", ERR,
     "invalid args `path` for command `probe_glb`: invalid type: map, expected a string"},
    {"probe_glb", R"({"Path":"@/x.glb"})", ERR,
     "invalid args `path` for command `probe_glb`: command probe_glb missing required key path"},
    {"probe_glb", R"({"path":"@/missing.glb","extra":[1,2]})", OK, kZeroProbe},
    // Argument text that is no object at all.
    {"probe_glb", "[1]", ERR,
     "invalid args `path` for command `probe_glb`: invalid type: sequence, expected a map of "
     "arguments"},
    {"probe_glb", "{nope", ERR,
     "invalid args `path` for command `probe_glb`: the arguments are not valid JSON"},
    {"probe_glb", "", ERR,
     "invalid args `path` for command `probe_glb`: command probe_glb missing required key path"},

    // ConvertSkpArgs: keys decoded in table order, the first bad one reported.
    {"convert_skp", "{}", ERR,
     "invalid args `path` for command `convert_skp`: command convert_skp missing required key "
     "path"},
    {"convert_skp", R"({"textures":"yes"})", ERR,
     "invalid args `path` for command `convert_skp`: command convert_skp missing required key "
     "path"},
    {"convert_skp", R"({"path":"@/h.skp","outputPath":7})", ERR,
     "invalid args `outputPath` for command `convert_skp`: invalid type: integer `7`, expected a "
     "string"},
    {"convert_skp", R"({"path":"@/h.skp","textures":"yes"})", ERR,
     "invalid args `textures` for command `convert_skp`: invalid type: string \"yes\", expected "
     "a boolean"},
    {"convert_skp", R"({"path":"@/h.skp","textures":1})", ERR,
     "invalid args `textures` for command `convert_skp`: invalid type: integer `1`, expected a "
     "boolean"},
    {"convert_skp", R"({"path":"@/h.skp","edges":0,"textures":"x"})", ERR,
     "invalid args `textures` for command `convert_skp`: invalid type: string \"x\", expected a "
     "boolean"},
    {"convert_skp", R"({"path":"@/h.skp","keepHidden":"no"})", ERR,
     "invalid args `keepHidden` for command `convert_skp`: invalid type: string \"no\", expected "
     "a boolean"},
    {"convert_skp", R"({"path":"@/h.skp","batchThreshold":2.5})", ERR,
     "invalid args `batchThreshold` for command `convert_skp`: invalid type: floating point "
     "`2.5`, expected i32"},
    {"convert_skp", R"({"path":"@/h.skp","batchThreshold":2.0})", ERR,
     "invalid args `batchThreshold` for command `convert_skp`: invalid type: floating point "
     "`2.0`, expected i32"},
    {"convert_skp", R"({"path":"@/h.skp","batchThreshold":1e3})", ERR,
     "invalid args `batchThreshold` for command `convert_skp`: invalid type: floating point "
     "`1000.0`, expected i32"},
    {"convert_skp", R"({"path":"@/h.skp","batchThreshold":"8"})", ERR,
     "invalid args `batchThreshold` for command `convert_skp`: invalid type: string \"8\", "
     "expected i32"},
    {"convert_skp", R"({"path":"@/h.skp","batchThreshold":2147483648})", ERR,
     "invalid args `batchThreshold` for command `convert_skp`: invalid value: integer "
     "`2147483648`, expected i32"},
    {"convert_skp", R"({"path":"@/h.skp","batchThreshold":-2147483649})", ERR,
     "invalid args `batchThreshold` for command `convert_skp`: invalid value: integer "
     "`-2147483649`, expected i32"},
    // In range, null or absent values decode; the run then stops at the missing converter.
    {"convert_skp", R"({"path":"@/h.skp","batchThreshold":-2147483648})", ERR, nullptr},
    {"convert_skp", R"({"path":"@/h.skp","batchThreshold":2147483647,"outputPath":null})", ERR,
     nullptr},
    {"convert_skp", R"({"path":"@/h.skp","edges":true,"keepHidden":null,"textures":null})", ERR,
     nullptr},

    // TextFileArgs.
    {"write_text_file", R"({"path":"@/t.txt"})", ERR,
     "invalid args `contents` for command `write_text_file`: command write_text_file missing "
     "required key contents"},
    {"write_text_file", R"({"contents":"x"})", ERR,
     "invalid args `path` for command `write_text_file`: command write_text_file missing "
     "required key path"},
    {"append_text_file", R"({"path":"@/t.txt","contents":[104,105]})", ERR,
     "invalid args `contents` for command `append_text_file`: invalid type: sequence, expected a "
     "string"},
    {"read_text_file", R"({"path":"@/missing.txt"})", ERR,
     "No such file or directory (os error 2)"},

    // BytesWriteArgs: an array of integers 0..255.
    {"write_binary_file", R"({"path":"@/b.bin","contents":[0,255]})", OK, "null"},
    {"write_binary_file", R"({"path":"@/bad.bin","contents":[256]})", ERR,
     "invalid args `contents` for command `write_binary_file`: invalid value: integer `256`, "
     "expected u8"},
    {"write_binary_file", R"({"path":"@/bad.bin","contents":[-1]})", ERR,
     "invalid args `contents` for command `write_binary_file`: invalid value: integer `-1`, "
     "expected u8"},
    {"write_binary_file", R"({"path":"@/bad.bin","contents":[1.5]})", ERR,
     "invalid args `contents` for command `write_binary_file`: invalid type: floating point "
     "`1.5`, expected u8"},
    {"write_binary_file", R"({"path":"@/bad.bin","contents":["a"]})", ERR,
     "invalid args `contents` for command `write_binary_file`: invalid type: string \"a\", "
     "expected u8"},
    {"write_binary_file", R"({"path":"@/bad.bin","contents":"AAEC"})", ERR,
     "invalid args `contents` for command `write_binary_file`: invalid type: string \"AAEC\", "
     "expected a sequence"},
    {"write_binary_file", R"({"path":"@/bad.bin","contents":null})", ERR,
     "invalid args `contents` for command `write_binary_file`: invalid type: null, expected a "
     "sequence"},
    {"write_new_elevation_file", R"({"path":"@/e/new.dxf","contents":[48]})", OK, "null"},
    {"write_new_elevation_file", R"({"path":"@/e/bad.dxf","contents":[0,300]})", ERR,
     "invalid args `contents` for command `write_new_elevation_file`: invalid value: integer "
     "`300`, expected u8"},
    // discard_elevation_file: only what write_new_elevation_file made.
    {"discard_elevation_file", R"({"path":"@/e/never.dxf"})", ERR,
     "not an elevation file written by this viewer: @/e/never.dxf"},
    {"write_new_elevation_file", R"({"path":"@/e/back.dxf","contents":[48]})", OK, "null"},
    {"discard_elevation_file", R"({"path":"@/e/back.dxf"})", OK, "null"},
    {"discard_elevation_file", R"({})", ERR,
     "invalid args `path` for command `discard_elevation_file`: command discard_elevation_file "
     "missing required key path"},

    // OutputPathsArgs: an array of strings.
    {"check_elevation_outputs", R"({"paths":[]})", OK, "null"},
    {"check_elevation_outputs", R"({"paths":["@/free.dxf"]})", OK, "null"},
    {"check_elevation_outputs", R"({"paths":"@/free.dxf"})", ERR,
     "invalid args `paths` for command `check_elevation_outputs`: invalid type: string "
     "\"@/free.dxf\", expected a sequence"},
    {"check_elevation_outputs", R"({"paths":["@/a.dxf",3]})", ERR,
     "invalid args `paths` for command `check_elevation_outputs`: invalid type: integer `3`, "
     "expected a string"},
    {"check_elevation_outputs", "{}", ERR,
     "invalid args `paths` for command `check_elevation_outputs`: command "
     "check_elevation_outputs missing required key paths"},

    // Commands without arguments accept any argument object.
    {"cancel_convert", "{}", OK, "null"},
    {"cancel_convert", R"({"path":5})", OK, "null"},
    {"cancel_convert", "[1,2]", OK, "null"},
    {"probe_config", R"({"anything":[true]})", OK,
     R"(["","",25,"","","","","","","","","","",""])"},

    // The other PathArgs commands.
    {"crushed_paths", R"({"path":"@/none.glb"})", OK, "null"},
    {"crushed_paths", R"({"path":false})", ERR,
     "invalid args `path` for command `crushed_paths`: invalid type: boolean `false`, expected "
     "a string"},
    {"crush_glb", R"({"path":1})", ERR,
     "invalid args `path` for command `crush_glb`: invalid type: integer `1`, expected a string"},
    {"convert_ifc", R"({"paths":"@/a.ifc"})", ERR,
     "invalid args `path` for command `convert_ifc`: command convert_ifc missing required key "
     "path"},
    {"convert_ifc", R"({"path":"@/a.ifc"})", ERR, "IFC converter is missing; reinstall the app"},
    {"inspect_dxf", R"({"path":"@/none.dxf"})", ERR,
     "@/none.dxf: No such file or directory (os error 2)"},
    {"inspect_dxf", R"({"path":[]})", ERR,
     "invalid args `path` for command `inspect_dxf`: invalid type: sequence, expected a string"},
};

// Rows build on each other: discarding back.dxf succeeds only because the row before it wrote that
// file through write_new_elevation_file, while never.dxf, which no row wrote, is refused. Keep
// such pairs together and in order when adding or moving rows.
TEST(Handler, TableOfCommandsArgumentsAndAnswers) {
    ScratchDir dir;
    const std::string root = dir.path().string();
    // HOME is the one environment variable supplied, and it points inside the scratch folder. The
    // converter rows need build/bin to hold no ductrel, so nothing may be created there before the
    // loop.
    HostContext host{std::nullopt, dir / "build/shell/commands", dir / "build/bin",
                     moxtest::env_of({{"HOME", root + "/home"}})};
    moxtest::RecordingSink sink;
    for (const auto& row : kRows) {
        // The trace shows the arguments before expansion, so a failing row can be found by
        // searching the table for that text.
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        // The root is pasted into the JSON text as it is, without escaping, so the scratch path
        // must not contain quotes or backslashes.
        const auto got = handle_command(row.command, expand(row.args, root), sink, host);
        EXPECT_EQ(got.status, row.status);
        // The expected text is expanded with the same root, since several answers repeat the path
        // they were given, such as the inspect_dxf error for none.dxf.
        EXPECT_EQ(got.text, expand(row.text ? row.text : kNoConverter, root));
    }
    // Refused calls touched nothing; the accepted ones wrote exactly their bytes.
    EXPECT_FALSE(fs::exists(dir / "bad.bin"));
    // The contents were [0,300], where only the second element is bad. No file at all shows that
    // the whole array is decoded before anything is written, not byte by byte.
    EXPECT_FALSE(fs::exists(dir / "e/bad.dxf"));
    // Two rows name t.txt, one lacking contents and one giving an array for it; neither may create
    // the file.
    EXPECT_FALSE(fs::exists(dir / "t.txt"));
    // The length is given because the first byte is zero: built from the pointer alone, the string
    // would be empty.
    EXPECT_EQ(read_file(dir / "b.bin"), std::string("\x00\xff", 2));
    // Byte 48 is the ASCII digit 0.
    EXPECT_EQ(read_file(dir / "e/new.dxf"), "0");
    // Holds for the whole table, including the conversions that decoded their arguments and then
    // stopped at a missing converter: they too report by return value and emit no event.
    EXPECT_TRUE(sink.entries().empty());
}

// With a bytes payload there are no keys to look up, so a command that takes arguments fails on
// the first one it decodes. Commands without arguments are unaffected.
TEST(Handler, BytesPayloadFailsAtTheFirstKey) {
    NullEventSink none;
    auto r = handle_bytes_command("write_binary_file", none);
    EXPECT_EQ(r.status, ERR);
    // The message names path although contents is the argument that holds bytes, because path is
    // decoded first.
    EXPECT_EQ(r.text,
              "invalid args `path` for command `write_binary_file`: command write_binary_file "
              "expected a value for key path but the IPC call used a bytes payload");
    // The key in the message follows the command: this one takes paths, not path.
    r = handle_bytes_command("check_elevation_outputs", none);
    EXPECT_EQ(r.text,
              "invalid args `paths` for command `check_elevation_outputs`: command "
              "check_elevation_outputs expected a value for key paths but the IPC call used a "
              "bytes payload");
    // Nothing is decoded for this command, so the payload is ignored, just as odd JSON arguments
    // are in the table.
    EXPECT_EQ(handle_bytes_command("cancel_convert", none).text, "null");
    // The name is looked up before the payload is considered, so an unknown command gives
    // not_found and not the payload error.
    EXPECT_EQ(handle_bytes_command("nope", none).status, NOT_FOUND);
}

// The fifteen names are written out by hand, so a new command has to be added here to be covered;
// the test cannot notice one that is absent from the list.
TEST(Handler, LongRunningCommandsAreTheThreeWithChildren) {
    std::vector<std::string> long_ones;
    for (const char* name :
         {"probe_glb", "crushed_paths", "crush_glb", "convert_skp", "cancel_convert", "convert_ifc",
          "inspect_dxf", "probe_config", "read_text_file", "write_text_file", "append_text_file",
          "write_binary_file", "check_elevation_outputs", "write_new_elevation_file",
          "discard_elevation_file"}) {
        // The name is streamed into the failure message because this loop sets no trace.
        EXPECT_TRUE(is_command(name)) << name;
        if (is_long_running(name)) long_ones.push_back(name);
    }
    // The vectors compare in order, and names are collected in the order of the list above, so
    // reordering that list means reordering this one. cancel_convert is not among them even though
    // it concerns a conversion.
    EXPECT_EQ(long_ones, (std::vector<std::string>{"crush_glb", "convert_skp", "convert_ifc"}));
    // Case matters here as it does in the handler, where Probe_GLB is not found.
    EXPECT_FALSE(is_command("Convert_skp"));
}

}  // namespace
