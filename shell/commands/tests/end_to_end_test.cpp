// The real converter, the IFC stand-in and the crush stand-in through the command handler,
// their outputs checked by the glTF validator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include "moxilyn/child.h"
#include "moxilyn/commands.h"
#include "recording_sink.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace moxilyn;
using moxtest::read_file;
using moxtest::RecordingSink;
using moxtest::ScratchDir;
using moxtest::write_file;

namespace {

// Samples, the check script and node_modules are all looked up under this root; the tests write
// their own files into scratch folders instead.
const fs::path kRepo = REPO_ROOT;
const fs::path kCheckScript = kRepo / "shell/commands/tests/check_glb.mjs";

// The real readers are installed by scripts/install-deps.sh (npm ci): without them the checks fail.
constexpr const char* kNoNodeModules =
    "node_modules/gltf-validator or node_modules/web-ifc is missing: run scripts/install-deps.sh";

// Looks just for the two folders, not whether the packages load. A broken install passes here and
// shows up later as error text in the comparison made on check().
bool have_node_modules() {
    return fs::exists(kRepo / "node_modules/gltf-validator") &&
           fs::exists(kRepo / "node_modules/web-ifc");
}

// The host the program really has, with a chosen environment for the lookups.
HostContext host_with_env(std::map<std::string, std::string> env) {
    // Starts from the real host so that its folders, such as build_dir, still lead to the built
    // programs. The environment lookup alone is replaced, so variables set in the developer's
    // shell do not steer a lookup made through host.env.
    HostContext host = current_host();
    host.env = moxtest::env_of(std::move(env));
    return host;
}

// Runs check_glb.mjs under node and returns what it printed, standard output first and then
// standard error, without the trailing newlines. The exit status is not looked at: callers compare
// the whole text with "errors 0" or "ok", so a stray warning on standard error fails the check
// too.
std::string check(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kCheckScript.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = run_collected("node", argv);
    // A node that cannot be started becomes ordinary text, so the caller's comparison fails and
    // prints the reason.
    if (run.spawn_error) return "node: " + *run.spawn_error;
    std::string out = run.out + run.err;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A GLB starts with a 12-byte header, and the first chunk, which glTF requires to be the JSON one,
// opens with its length in bytes 12 to 15, lowest byte first. Bytes 10 02 00 00 in hex give 16 + 2
// * 256 = 528.
uint32_t json_chunk_length(const fs::path& glb) {
    const std::string b = read_file(glb);
    if (b.size() < 16) return 0;
    // Each char goes through uint8_t first, because a signed char of 0x80 or more would turn
    // negative and smear ones over the higher bytes. The top byte is widened to uint32_t so that
    // the shift by 24 cannot run into the sign bit of an int.
    return static_cast<uint8_t>(b[12]) | static_cast<uint8_t>(b[13]) << 8 |
           static_cast<uint8_t>(b[14]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[15])) << 24;
}

// A newline ends a line rather than starting a new one: "a\nb\n" gives "a" and "b" with no empty
// third entry, while "a\n\nb" keeps the empty line in the middle.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t nl = s.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (nl == std::string::npos) nl = s.size();
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Replaces a leading elapsed time with a fixed mark, so "[  0.3s] DONE" becomes "[t] DONE" and two
// runs can be compared. A line without that prefix comes back unchanged.
std::string without_times(std::string line) {
    return std::regex_replace(line, std::regex(R"(^\[ *[0-9]+\.[0-9]s\] )"), "[t] ");
}

// A small IFC4 file: two walls sharing one extruded rectangle, placed 3 m apart.
const char* const kWallsIfc = R"(ISO-10303-21;
HEADER;
FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');
FILE_NAME('walls.ifc','2026-01-01T00:00:00',(''),(''),'test','test','');
FILE_SCHEMA(('IFC4'));
ENDSEC;
DATA;
#1=IFCPERSON($,$,'tester',$,$,$,$,$);
#2=IFCORGANIZATION($,'org',$,$,$);
#3=IFCPERSONANDORGANIZATION(#1,#2,$);
#4=IFCAPPLICATION(#2,'1','test','test');
#5=IFCOWNERHISTORY(#3,#2,#4,.ADDED.,$,$,$,0);
#6=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);
#7=IFCUNITASSIGNMENT((#6));
#8=IFCCARTESIANPOINT((0.,0.,0.));
#9=IFCDIRECTION((0.,0.,1.));
#10=IFCDIRECTION((1.,0.,0.));
#11=IFCAXIS2PLACEMENT3D(#8,#9,#10);
#12=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#11,$);
#13=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',#5,'Project',$,$,$,$,(#12),#7);
#14=IFCLOCALPLACEMENT($,#11);
#15=IFCSITE('1YvctVUKr0kugbFTf53O9L',#5,'Site',$,$,#14,$,$,.ELEMENT.,$,$,$,$,$);
#16=IFCRELAGGREGATES('2YvctVUKr0kugbFTf53O9L',#5,$,$,#13,(#15));
#20=IFCCARTESIANPOINT((0.,0.));
#21=IFCDIRECTION((1.,0.));
#22=IFCAXIS2PLACEMENT2D(#20,#21);
#23=IFCRECTANGLEPROFILEDEF(.AREA.,$,#22,4.,0.2);
#24=IFCEXTRUDEDAREASOLID(#23,#11,#9,3.);
#25=IFCSHAPEREPRESENTATION(#12,'Body','SweptSolid',(#24));
#26=IFCPRODUCTDEFINITIONSHAPE($,$,(#25));
#27=IFCLOCALPLACEMENT(#14,#11);
#28=IFCWALL('3YvctVUKr0kugbFTf53O9L',#5,'Wall A',$,$,#27,#26,$,$);
#30=IFCCARTESIANPOINT((0.,3.,0.));
#31=IFCAXIS2PLACEMENT3D(#30,#9,#10);
#32=IFCLOCALPLACEMENT(#14,#31);
#33=IFCWALL('4YvctVUKr0kugbFTf53O9L',#5,'Wall B',$,$,#32,#26,$,$);
#40=IFCRELCONTAINEDINSPATIALSTRUCTURE('5YvctVUKr0kugbFTf53O9L',#5,$,$,(#28,#33),#15);
ENDSEC;
END-ISO-10303-21;
)";

TEST(EndToEnd, ConvertSkpRunsTheRealConverterWithOneEventPerLine) {
    ScratchDir dir;
    // The converter's outputs land beside the source, so the sample is copied first and the
    // repository's samples folder stays untouched.
    fs::copy_file(kRepo / "samples/house.skp", dir / "house.skp");
    RecordingSink sink;
    const auto host = host_with_env({});
    // Fails early with the locator's own message, and makes it valid to dereference the path for
    // the direct run below.
    ASSERT_TRUE(locate_converter(host).path) << locate_converter(host).error;
    const auto r = handle_command(
        "convert_skp",
        nlohmann::json{{"path", (dir / "house.skp").string()}, {"edges", true}}.dump(), sink, host);
    ASSERT_EQ(r.status, CommandStatus::ok) << r.text;
    const auto reply = nlohmann::json::parse(r.text);
    EXPECT_EQ(reply["glb"], (dir / "house.glb").string());
    EXPECT_GE(reply["seconds"].get<double>(), 0.0);
    ASSERT_TRUE(fs::exists(dir / "house.glb"));
    ASSERT_TRUE(fs::exists(dir / "house.index.json"));

    // The same run by hand gives the same lines (timings aside), one event each.
    const auto direct = run_collected(*locate_converter(host).path,
                                      {(dir / "house.skp").string(), (dir / "again.glb").string(),
                                       "--textures", "--edges", "--batch-threshold", "2"});
    ASSERT_TRUE(direct.status.success());
    std::vector<std::string> want, got;
    for (const auto& l : split_lines(direct.out)) want.push_back(without_times(l));
    for (const auto& l : sink.lines("convert://progress")) got.push_back(without_times(l));
    // The direct run writes again.glb and the command writes house.glb, so the names in the
    // printed lines are brought together before comparing. The search restarts after each
    // replacement and ends because "house" does not contain "again".
    for (auto& l : want) {
        for (size_t p; (p = l.find("again")) != std::string::npos;) l.replace(p, 5, "house");
    }
    // Comparing whole vectors pins the number and order of the events as well as their text: two
    // lines merged into one event would fail here.
    EXPECT_EQ(got, want);
    // An empty list must stop the test, since back() is called on it next.
    ASSERT_FALSE(got.empty());
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(got.back().rfind("[t] DONE", 0), 0u) << got.back();

    const auto probe = nlohmann::json::parse(
        handle_command("probe_glb", nlohmann::json{{"path", reply["glb"]}}.dump(), sink, host)
            .text);
    EXPECT_EQ(probe["ok"], true);
    EXPECT_EQ(probe["needs_crush"], false);
    // Asserted this late so that the checks on the command itself still run when the Node packages
    // are not installed.
    ASSERT_TRUE(have_node_modules()) << kNoNodeModules;
    EXPECT_EQ(check({"validate", (dir / "house.glb").string()}), "errors 0");
    EXPECT_EQ(check({"index", (dir / "house.glb").string(), (dir / "house.index.json").string()}),
              "ok");
}

TEST(EndToEnd, CrushStandInWritesAValidSmallerCopyThatKeepsItsIndex) {
    ScratchDir dir;
    fs::copy_file(kRepo / "samples/house.skp", dir / "house.skp");
    RecordingSink sink;
    const auto host = host_with_env({{"MOXILYN_PYTHON", "/usr/bin/python3"}});
    // The rest of the test crushes this output, so a failed conversion stops it here.
    ASSERT_EQ(
        handle_command("convert_skp", nlohmann::json{{"path", (dir / "house.skp").string()}}.dump(),
                       sink, host)
            .status,
        CommandStatus::ok);
    const std::string glb = (dir / "house.glb").string();
    // Before the crush there is no crushed copy to report, so the answer is null. The same request
    // after the crush returns both paths, which ties the answer to what the crush wrote.
    EXPECT_EQ(
        handle_command("crushed_paths", nlohmann::json{{"path", glb}}.dump(), sink, host).text,
        "null");
    const auto r = handle_command("crush_glb", nlohmann::json{{"path", glb}}.dump(), sink, host);
    ASSERT_EQ(r.status, CommandStatus::ok) << r.text;
    const auto reply = nlohmann::json::parse(r.text);
    EXPECT_EQ(reply["glb"], (dir / "house.crushed.glb").string());
    // The crushed copy gets no index of its own: the reply names the one written by convert_skp,
    // which is why the last check below reads that index against the crushed file.
    EXPECT_EQ(reply["index"], (dir / "house.index.json").string());
    // The number must be written with a fraction: a plain 2 would parse as an integer and fail,
    // where 2.0 passes.
    EXPECT_TRUE(reply["seconds"].is_number_float());
    const auto progress = sink.lines("crush://progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().rfind("PROGRESS ", 0), 0u);
    EXPECT_EQ(progress.back(), "PROGRESS 100 done");
    // Compares the JSON chunks, not the file sizes, so it is the description of the scene that has
    // to shrink.
    EXPECT_LT(json_chunk_length(dir / "house.crushed.glb"), json_chunk_length(dir / "house.glb"));
    EXPECT_EQ(
        handle_command("crushed_paths", nlohmann::json{{"path", glb}}.dump(), sink, host).text,
        nlohmann::json::array({reply["glb"], reply["index"]}).dump());
    ASSERT_TRUE(have_node_modules()) << kNoNodeModules;
    EXPECT_EQ(check({"validate", (dir / "house.crushed.glb").string()}), "errors 0");
    // Being valid on its own is not enough: the copy is also compared with its source, and then
    // with the index made for that source.
    EXPECT_EQ(check({"same-structure", glb, (dir / "house.crushed.glb").string()}), "ok");
    EXPECT_EQ(
        check({"index", (dir / "house.crushed.glb").string(), (dir / "house.index.json").string()}),
        "ok");
}

// Runs fn with PATH set to one folder, restoring it afterwards.
template <typename Fn>
auto with_path(const fs::path& folder, Fn fn) {
    // getenv returns a pointer into the environment, which setenv may change, so the old value is
    // copied before PATH is replaced. An unset PATH gives null, which a std::string cannot be
    // built from, hence the empty string.
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", folder.c_str(), 1);
    // The result is held in a variable so that PATH is put back before returning; fn therefore has
    // to return a value.
    auto result = fn();
    ::setenv("PATH", saved.c_str(), 1);
    return result;
}

TEST(EndToEnd, CrushFindsItsInterpreterAndReportsFailures) {
    ScratchDir dir;
    fs::create_directories(dir / "bin");
    // This input is refused by the script itself, so seeing its "bad magic" message proves that an
    // interpreter was found and the script really ran, without needing a full crush.
    write_file(dir / "not.glb", "plain text, longer than a GLB header");
    NullEventSink none;
    const std::string args = nlohmann::json{{"path", (dir / "not.glb").string()}}.dump();

    // Left with its ".." parts, because the launcher's record is compared as text with the path
    // the command passes on.
    const std::string script = (current_host().build_dir / "../../brenholt/sorvane.py").string();
    const std::string not_glb = "sorvane.py failed (exit code: 1): " + (dir / "not.glb").string() +
                                ": not a GLB file (bad magic)\n";
    // /bin/false exits with failure whatever its arguments, so the interpreter named by the
    // variable is passed over and the search goes on to the others.
    auto host = host_with_env({{"MOXILYN_PYTHON", "/bin/false"}});

    // When only the launcher passes, the script runs as "py -3 <script> <source>".
    write_file(dir / "bin/py",
               "#!/bin/sh\necho \"$@\" >> " + (dir / "py.args").string() +
                   "\n[ \"$1\" = -3 ] || exit 9\nshift\nexec /usr/bin/python3 \"$@\"\n");
    fs::permissions(dir / "bin/py", fs::perms::owner_all);
    // PATH holds just the scratch bin folder here, so the fake launcher is the one interpreter to
    // be found there. It records its arguments, drops the -3 and hands over to the real python3 by
    // absolute path.
    auto r = with_path(dir / "bin", [&] { return handle_command("crush_glb", args, none, host); });
    EXPECT_EQ(r.text, not_glb);
    // The two recorded lines show the order: first a trial import of numpy, then the script with
    // the source file, both through "py -3".
    EXPECT_EQ(read_file(dir / "py.args"),
              "-3 -c import numpy\n-3 " + script + " " + (dir / "not.glb").string() + "\n");
    fs::remove(dir / "bin/py");

    // An interpreter that cannot import numpy is passed over; python3 on the path is found.
    fs::create_symlink("/usr/bin/python3", dir / "bin/python3");
    r = with_path(dir / "bin", [&] { return handle_command("crush_glb", args, none, host); });
    EXPECT_EQ(r.text, not_glb);
    // A crush that fails leaves no output behind under the name a finished one would have.
    EXPECT_FALSE(fs::exists(dir / "not.crushed.glb"));

    // The script only in its build-time place.
    host.build_dir = dir / "b/shell/commands";
    // The new build_dir does not exist, so the script cannot be found there, while python3 still
    // passes its trial import. The error is therefore about the script.
    r = with_path(dir / "bin", [&] { return handle_command("crush_glb", args, none, host); });
    EXPECT_EQ(r.text,
              "Script not found: " + (dir / "b/shell/commands/../../brenholt/sorvane.py").string());

    // With neither, the interpreter error comes first.
    fs::remove(dir / "bin/python3");
    r = with_path(dir / "bin", [&] { return handle_command("crush_glb", args, none, host); });
    EXPECT_EQ(r.text,
              "No Python found that can import numpy. Tried: MOXILYN_PYTHON, "
              ".venv/Scripts/python.exe, .venv/bin/python, py -3, python, python3");
}

TEST(EndToEnd, IfcStandInConvertsASmallModelToAValidGlb) {
    ASSERT_TRUE(have_node_modules()) << kNoNodeModules;
    ScratchDir dir;
    write_file(dir / "walls.ifc", kWallsIfc);
    RecordingSink sink;
    const auto host = host_with_env({});
    const std::string args = nlohmann::json{{"path", (dir / "walls.ifc").string()}}.dump();
    auto r = handle_command("convert_ifc", args, sink, host);
    ASSERT_EQ(r.status, CommandStatus::ok) << r.text;
    auto reply = nlohmann::json::parse(r.text);
    // The extension is added to the full file name, walls.ifc to walls.ifc.glb, whereas
    // convert_skp replaces it, house.skp to house.glb.
    const fs::path out = dir / "walls.ifc.glb";
    EXPECT_EQ(reply["glb"], out.string());
    // Strictly above zero, because 0.0 is what the reply carries when an existing output is
    // reused.
    EXPECT_GT(reply["seconds"].get<double>(), 0.0);
    const auto lines = sink.lines("convert://progress");
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines)
        EXPECT_TRUE(std::regex_match(l, std::regex("PROGRESS [0-9]+ .+"))) << l;
    EXPECT_EQ(check({"validate", out.string()}), "errors 0");
    // The JSON chunk comes first in a GLB, so the converter's name is looked for near the start of
    // the file.
    EXPECT_NE(read_file(out).substr(0, 4096).find("Quenwick 3D ifc2glb"), std::string::npos);
    EXPECT_FALSE(registered_conversion());

    // Up to date: answered at once with 0 seconds, nothing run.
    const size_t events = sink.entries().size();
    r = handle_command("convert_ifc", args, sink, host);
    EXPECT_EQ(r.text, "{\"glb\":\"" + out.string() + "\",\"seconds\":0.0}");
    EXPECT_EQ(sink.entries().size(), events);
    // An empty leftover is never reused.
    write_file(out, "");
    // The emptied file is newer than the model, so going by time alone it would be reused; it is
    // the zero size that forces a new conversion.
    r = handle_command("convert_ifc", args, sink, host);
    EXPECT_EQ(r.status, CommandStatus::ok);
    EXPECT_GT(fs::file_size(out), 0u);
}

TEST(EndToEnd, IfcStandInFailureRemovesTheOutput) {
    ASSERT_TRUE(have_node_modules()) << kNoNodeModules;
    ScratchDir dir;
    write_file(dir / "bad.ifc", "not an ifc\n");
    // An output that already exists, so the check below shows it being removed and not merely
    // never written.
    write_file(dir / "bad.ifc.glb", "stale");
    // Older than the input, so it is not reused.
    timespec old[2] = {{1, 0}, {1, 0}};
    ::utimensat(AT_FDCWD, (dir / "bad.ifc.glb").c_str(), old, 0);
    NullEventSink none;
    const auto r =
        handle_command("convert_ifc", nlohmann::json{{"path", (dir / "bad.ifc").string()}}.dump(),
                       none, host_with_env({}));
    // The converter's own message follows the exit code, here without the trailing newline that
    // the crush error keeps.
    EXPECT_EQ(r.text, "IFC conversion failed (exit code: 1): " + (dir / "bad.ifc").string() +
                          " is not an IFC file (no ISO-10303-21 header)");
    EXPECT_FALSE(fs::exists(dir / "bad.ifc.glb"));
    // A Node that cannot start.
    const auto r2 =
        handle_command("convert_ifc", nlohmann::json{{"path", (dir / "bad.ifc").string()}}.dump(),
                       none, host_with_env({{"QW3D_NODE", (dir / "no-node").string()}}));
    // The variable names a file that does not exist, so starting the process itself fails, and the
    // text is that of the system error.
    EXPECT_EQ(r2.text, "Failed to start IFC converter: No such file or directory (os error 2)");
    // Both paths are refused for their shape alone. "/" has no parent, while "/m/.." has one but
    // ends in "..", which does not count as a file name.
    EXPECT_EQ(handle_command("convert_ifc", R"({"path":"/"})", none, host_with_env({})).text,
              "No parent dir");
    EXPECT_EQ(handle_command("convert_ifc", R"({"path":"/m/.."})", none, host_with_env({})).text,
              "No file name");
}

}  // namespace
