/*
 * Runs the lookups of the converter, the node program and the elevation runner against real folder
 * trees and compares the path or error text they give. Each table row gets its own scratch folder,
 * which is filled first; the row's "@" texts can be turned into real paths only once that folder
 * exists. A host context then carries the program folder, the two build folders and a fixed
 * environment into the lookup, so the machine's own variables and installed programs play no part.
 * The last test is the exception: it asks for the real host of the running test program and checks
 * its folders.
 */
#include "moxilyn/locate.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace fs = std::filesystem;
using moxilyn::HostContext;
using moxilyn::locate_converter;
using moxilyn::locate_node;
using moxtest::env_of;
using moxtest::ScratchDir;
using moxtest::write_file;

namespace {

// One case of the converter lookup: what lies where, and what must come out.
struct ConverterCase {
    const char* claim;
    // A name absent from this map is an unset variable to the lookup, since env_of answers nothing
    // for it.
    std::map<std::string, std::string> env;  // "@" is replaced by the scratch folder
    std::vector<std::string> files;          // scratch-relative; a trailing "/" makes a folder
    // When false, the host gets no program folder at all, although lay_out still creates "prog" on
    // disk.
    bool program_dir_known;
    const char* want_path;   // scratch-relative, or an absolute/unchanged text; nullptr: error
    const char* want_error;  // with "@" for the scratch folder
};

// Replaces every "@", so one error text can hold several paths. With root /tmp/t, "@/prog/node"
// becomes "/tmp/t/prog/node", while "." and "node" come back as they are. Other bytes are copied
// one by one, so text that is not UTF-8 survives.
std::string expand(const std::string& s, const fs::path& root) {
    std::string out;
    for (char c : s) {
        if (c == '@')
            out += root.string();
        else
            out += c;
    }
    return out;
}

// The scratch folder's "prog" folder and the case's files (small scripts) and folders.
void lay_out(const ScratchDir& dir, const std::vector<std::string>& files) {
    // Made even for rows without files, so a known program folder exists and only its contents
    // vary.
    fs::create_directories(dir / "prog");
    for (const auto& f : files) {
        // Entries must not be empty, because back() needs a last character. Parent folders need no
        // entry of their own: write_file creates them. The scripts get no execute permission, so a
        // row that expects one to be found also shows that the lookup does not ask for it.
        if (f.back() == '/')
            fs::create_directories(dir / f);
        else
            write_file(dir / f, "#!/bin/sh\n");
    }
}

TEST(LocateConverter, TableOfCandidates) {
    // The order tried is the variable, the plain name beside the program, the suffixed name there,
    // then the build folder. Rows about precedence also lay out a later candidate, so a changed
    // order gives a different path. A folder satisfies the variable and the program-folder
    // candidates but not the build one.
    const std::vector<ConverterCase> cases = {
        {"with nothing anywhere the error names both program-folder candidates then the build's",
         {},
         {},
         true,
         nullptr,
         "ductrel not found. Tried: @/prog/ductrel, @/prog/ductrel-x86_64-unknown-linux-gnu, "
         "@/build/bin/ductrel"},
        {"without a program folder only the build candidate is listed",
         {},
         {},
         false,
         nullptr,
         "ductrel not found. Tried: @/build/bin/ductrel"},
        {"a missing MOXILYN_DUCTREL is listed first and the search goes on",
         {{"MOXILYN_DUCTREL", "@/nowhere/ductrel"}},
         {},
         true,
         nullptr,
         "ductrel not found. Tried: @/nowhere/ductrel, @/prog/ductrel, "
         "@/prog/ductrel-x86_64-unknown-linux-gnu, @/build/bin/ductrel"},
        {"MOXILYN_DUCTREL naming an existing file wins over everything",
         {{"MOXILYN_DUCTREL", "@/custom/conv"}},
         {"custom/conv", "prog/ductrel", "build/bin/ductrel"},
         true,
         "@/custom/conv",
         nullptr},
        {"MOXILYN_DUCTREL naming a folder is returned (existence test)",
         {{"MOXILYN_DUCTREL", "@/custom/"}},
         {"custom/"},
         true,
         "@/custom/",
         nullptr},
        {"MOXILYN_DUCTREL is returned unchanged, not made absolute",
         {{"MOXILYN_DUCTREL", "."}},
         {},
         true,
         ".",
         nullptr},
        {"MOXILYN_DUCTREL that is not UTF-8 counts as unset and is not listed",
         {{"MOXILYN_DUCTREL", "@/\xff"}},
         {},
         false,
         nullptr,
         "ductrel not found. Tried: @/build/bin/ductrel"},
        {"beside the program wins over the build folder",
         {},
         {"prog/ductrel", "build/bin/ductrel"},
         true,
         "@/prog/ductrel",
         nullptr},
        {"the plain name wins over the target-suffixed name",
         {},
         {"prog/ductrel", "prog/ductrel-x86_64-unknown-linux-gnu"},
         true,
         "@/prog/ductrel",
         nullptr},
        {"the target-suffixed name beside the program is found",
         {},
         {"prog/ductrel-x86_64-unknown-linux-gnu", "build/bin/ductrel"},
         true,
         "@/prog/ductrel-x86_64-unknown-linux-gnu",
         nullptr},
        {"a folder named ductrel beside the program is returned",
         {},
         {"prog/ductrel/"},
         true,
         "@/prog/ductrel",
         nullptr},
        {"the build folder's converter is found last",
         {},
         {"build/bin/ductrel"},
         true,
         "@/build/bin/ductrel",
         nullptr},
        {"a folder named ductrel in the build folder is skipped (file test)",
         {},
         {"build/bin/ductrel/"},
         true,
         nullptr,
         "ductrel not found. Tried: @/prog/ductrel, @/prog/ductrel-x86_64-unknown-linux-gnu, "
         "@/build/bin/ductrel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        // Made anew inside the loop and removed at the end of each pass, so one row's files cannot
        // satisfy the next row.
        ScratchDir dir;
        lay_out(dir, c.files);
        std::map<std::string, std::string> env;
        for (const auto& [k, v] : c.env) env[k] = expand(v, dir.path());
        HostContext host{c.program_dir_known ? std::optional(dir / "prog") : std::nullopt,
                         dir / "build/shell/commands", dir / "build/bin", env_of(env)};
        auto got = locate_converter(host);
        if (c.want_path) {
            // A failed ASSERT leaves the whole test, so later rows do not run; it also keeps the
            // next line from reading an empty optional.
            ASSERT_TRUE(got.path) << got.error;
            // Compared as text, so the exact spelling counts, such as the trailing slash of
            // "@/custom/".
            EXPECT_EQ(got.path->string(), expand(c.want_path, dir.path()));
        } else {
            EXPECT_FALSE(got.path);
            // A row with a null want_path must set want_error, because expand builds a string from
            // it.
            EXPECT_EQ(got.error, expand(c.want_error, dir.path()));
        }
    }
}

// Has no error column: when no candidate is found, this lookup falls back to the bare name "node".
struct NodeCase {
    const char* claim;
    std::map<std::string, std::string> env;
    std::vector<std::string> files;
    bool program_dir_known;
    const char* want;
};

TEST(LocateNode, TableOfCandidates) {
    // Here a set variable ends the search without any check that its path exists, and a folder in
    // a candidate's place does not count, unlike beside the program in the converter's table.
    const std::vector<NodeCase> cases = {
        {"with neither variable nor file the bare name is returned", {}, {}, true, "node"},
        {"QW3D_NODE naming a missing path is returned unchanged",
         {{"QW3D_NODE", "/no/such/node"}},
         {"prog/node"},
         true,
         "/no/such/node"},
        {"QW3D_NODE is taken raw, even when not UTF-8",
         {{"QW3D_NODE", "/x/\xfe"}},
         {},
         true,
         "/x/\xfe"},
        {"node beside the program wins",
         {},
         {"prog/node", "prog/resources/node"},
         true,
         "@/prog/node"},
        {"the suffixed name comes second",
         {},
         {"prog/node-x86_64-unknown-linux-gnu", "prog/resources/node"},
         true,
         "@/prog/node-x86_64-unknown-linux-gnu"},
        {"resources/node comes third",
         {},
         {"prog/resources/node", "prog/resources/node-x86_64-unknown-linux-gnu"},
         true,
         "@/prog/resources/node"},
        {"resources with the suffixed name comes fourth",
         {},
         {"prog/resources/node-x86_64-unknown-linux-gnu"},
         true,
         "@/prog/resources/node-x86_64-unknown-linux-gnu"},
        {"a folder named node is not a file", {}, {"prog/node/"}, true, "node"},
        {"without a program folder its files are skipped", {}, {"prog/node"}, false, "node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        ScratchDir dir;
        lay_out(dir, c.files);
        // The environment goes in unexpanded, so a "@" in a variable of this table would reach the
        // lookup literally; only the wanted path is expanded.
        HostContext host{c.program_dir_known ? std::optional(dir / "prog") : std::nullopt,
                         dir / "build", dir / "build/bin", env_of(c.env)};
        EXPECT_EQ(locate_node(host).string(), expand(c.want, dir.path()));
    }
}

// Exactly one of want_path and want_error is set in each row.
struct RunnerCase {
    const char* claim;
    std::map<std::string, std::string> env;
    std::vector<std::string> files;
    bool program_dir_known;
    const char* want_path;   // nullptr: the error
    const char* want_error;
};

TEST(LocateElevationRunner, TableOfCandidates) {
    // Stands for a search that ran out of candidates. A variable that is set but does not name a
    // file gives the other text and stops the search at once, where the converter's lookup would
    // go on.
    const char* kMissing = "QW3D elevation runner is missing; reinstall the app resources";
    const std::vector<RunnerCase> cases = {
        {"nothing anywhere", {}, {}, true, nullptr, kMissing},
        {"the variable naming a file wins over everything",
         {{"QW3D_ELEVATION_RUNNER", "@/mine.mjs"}},
         {"mine.mjs", "prog/tools_ai/qw3d_elevations.mjs"},
         true,
         "@/mine.mjs",
         nullptr},
        {"the variable naming a folder fails, whatever else there is",
         {{"QW3D_ELEVATION_RUNNER", "@/prog"}},
         {"prog/tools_ai/qw3d_elevations.mjs"},
         true,
         nullptr,
         "QW3D_ELEVATION_RUNNER does not point to a file"},
        {"the variable naming nothing fails",
         {{"QW3D_ELEVATION_RUNNER", "@/none.mjs"}},
         {},
         true,
         nullptr,
         "QW3D_ELEVATION_RUNNER does not point to a file"},
        {"resources/tools_ai comes first beside the program",
         {},
         {"prog/resources/tools_ai/qw3d_elevations.mjs", "prog/tools_ai/qw3d_elevations.mjs"},
         true,
         "@/prog/resources/tools_ai/qw3d_elevations.mjs",
         nullptr},
        {"then tools_ai beside the program",
         {},
         {"prog/tools_ai/qw3d_elevations.mjs", "tools_ai/qw3d_elevations.mjs"},
         true,
         "@/prog/tools_ai/qw3d_elevations.mjs",
         nullptr},
        {"then ../../tools_ai below the build directory",
         {},
         {"tools_ai/qw3d_elevations.mjs"},
         true,
         "@/build/x/../../tools_ai/qw3d_elevations.mjs",
         nullptr},
        {"a folder of the script's name is skipped",
         {},
         {"prog/tools_ai/qw3d_elevations.mjs/"},
         true,
         nullptr,
         kMissing},
        {"without a program folder only the build candidate counts",
         {},
         {"prog/tools_ai/qw3d_elevations.mjs"},
         false,
         nullptr,
         kMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        ScratchDir dir;
        lay_out(dir, c.files);
        // The system walks "build/x/../../tools_ai" step by step, so "build/x" must exist for the
        // ".." parts to lead back to the scratch folder. Without it the script would not be found
        // even though it is there. The wanted path keeps the ".." parts, as the result is not
        // normalized.
        fs::create_directories(dir / "build/x");
        std::map<std::string, std::string> env;
        for (const auto& [k, v] : c.env) env[k] = expand(v, dir.path());
        HostContext host{c.program_dir_known ? std::optional(dir / "prog") : std::nullopt,
                         dir / "build/x", dir / "build/bin", env_of(env)};
        const auto r = moxilyn::locate_elevation_runner(host);
        if (c.want_path) {
            ASSERT_TRUE(r.path) << r.error;
            EXPECT_EQ(r.path->string(), expand(c.want_path, dir.path()));
        } else {
            EXPECT_FALSE(r.path);
            // Compared without expand, since neither error text names a path.
            EXPECT_EQ(r.error, c.want_error);
        }
    }
}

// Needs the source tree on disk at the place the build knew.
TEST(LocateConverter, CurrentHostUsesTheBuildFolders) {
    auto host = moxilyn::current_host();
    ASSERT_TRUE(host.program_dir);
    // Two levels above the build directory must be the source root, the same climb the runner's
    // "../../tools_ai" candidate relies on.
    EXPECT_TRUE(fs::exists(host.build_dir / "../../shell/commands/CMakeLists.txt"));
    // Only the last path part is checked; a trailing slash would make it empty and fail the test.
    EXPECT_EQ(host.build_bin_dir.filename(), "bin");
}

}  // namespace
