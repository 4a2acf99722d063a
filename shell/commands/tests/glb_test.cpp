/*
 * Checks probe_glb and crushed_paths against small files built in a scratch folder. The first test
 * writes byte strings whose GLB header claims a JSON length, then compares the JSON answer field
 * by field and twice as exact text. The second gives a source, its crushed copy and its index
 * chosen modification times, and expects either the two paths or null. Its steps share the same
 * files, so later checks start from the times and files that earlier ones left behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "command_set.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace moxilyn;
using moxtest::ScratchDir;
using moxtest::write_file;

namespace {

// A GLB header claiming a JSON chunk of json_len bytes, then filler up to size bytes.
std::string glb_bytes(uint32_t json_len, size_t size, const std::string& after_header = "") {
    // The fixed part is 20 bytes: magic, version, total size, JSON length and chunk type, 4 bytes
    // each. Padding only grows the string, so a size below 20 still gives 20 bytes, and a shorter
    // file has to be cut with substr.
    std::string b = "glTF";
    auto u32 = [&](uint32_t v) {
        // Lowest byte first, as GLB requires: 1000 (0x3E8) becomes E8 03 00 00.
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    u32(2);
    u32(static_cast<uint32_t>(size));
    u32(json_len);
    b += "JSON";
    b += after_header;
    if (b.size() < size) b.resize(size, ' ');
    return b;
}

nlohmann::json probe(const fs::path& p) {
    return nlohmann::json::parse(probe_glb(p).text);
}

TEST(ProbeGlb, TableOfFiles) {
    ScratchDir dir;
    const double MiB = 1048576.0;
    const std::string mark = R"({"asset":{"generator":"Quenwick 3D ifc2glb","version":"2.0"}})";
    struct Case {
        const char* claim;
        std::string bytes;
        bool ok, needs_crush;
        double json_mb;
    };
    // Lengths are claims only, so a 64-byte file can stand for 20 MiB of JSON. In the late-mark
    // case the mark starts at offset 20 + 4100 = 4120, beyond the first 4096 bytes.
    const std::vector<Case> cases = {
        {"10 bytes: not ok, only the size", std::string(10, 'g'), false, false, 0},
        {"a 100-byte text file", std::string(100, 't'), false, false, 0},
        {"16 bytes of a valid header but under 20 bytes", glb_bytes(8, 16).substr(0, 16), false,
         false, 0},
        {"a small GLB", glb_bytes(1000, 2000), true, false, 1000 / MiB},
        {"exactly 20 MiB of JSON is not crushed", glb_bytes(20971520, 64), true, false, 20.0},
        {"one byte more is crushed", glb_bytes(20971521, 64), true, true, 20971521 / MiB},
        {"the IFC converter's mark within 4096 bytes is never crushed",
         glb_bytes(20971521, 64, mark), true, false, 20971521 / MiB},
        {"a mark past the first 4096 bytes does not count",
         glb_bytes(20971521, 5000, std::string(4100, ' ') + mark), true, true, 20971521 / MiB},
        {"a JSON length with the high bit set is read unsigned", glb_bytes(0x80000000u, 64), true,
         true, 2048.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        write_file(dir / "f.glb", c.bytes);
        const auto got = probe(dir / "f.glb");
        const double total = static_cast<double>(c.bytes.size()) / MiB;
        EXPECT_EQ(got["ok"], c.ok);
        EXPECT_EQ(got["needs_crush"], c.needs_crush);
        EXPECT_DOUBLE_EQ(got["json_mb"].get<double>(), c.json_mb);
        EXPECT_DOUBLE_EQ(got["total_mb"].get<double>(), total);
        // The binary share is total minus claimed JSON with no clamp at zero, so the 64-byte files
        // claiming 20 MiB expect about -19.9999.
        EXPECT_DOUBLE_EQ(got["bin_mb"].get<double>(), c.ok ? total - c.json_mb : 0.0);
    }
    EXPECT_EQ(probe_glb(dir / "missing.glb").text,
              R"({"ok":false,"json_mb":0.0,"bin_mb":0.0,"needs_crush":false,"total_mb":0.0})");
    // A bare header is the smallest accepted file: 20 / 1048576 gives 1.9073486328125e-05.
    // Comparing text also fixes the key order, which the parsed checks above cannot see.
    write_file(dir / "small.glb", glb_bytes(0, 20));
    EXPECT_EQ(probe_glb(dir / "small.glb").text,
              R"({"ok":true,"json_mb":0.0,"bin_mb":1.9073486328125e-05,"needs_crush":false,)"
              R"("total_mb":1.9073486328125e-05})");
}

void set_mtime(const fs::path& p, time_t sec) {
    // Access and modification time are both set to whole seconds, so the one-second differences in
    // the table are exact.
    timespec times[2] = {{sec, 0}, {sec, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

TEST(CrushedPaths, AnswersOnlyUpToDateCopies) {
    ScratchDir dir;
    const fs::path src = dir / "m/house.glb", crushed = dir / "m/house.crushed.glb",
                   index = dir / "m/house.index.json";
    write_file(src, "s");
    write_file(crushed, "c");
    write_file(index, "i");
    // The crushed copy comes first and the index second; callers get an array, so position carries
    // the meaning.
    const std::string both = nlohmann::json::array({crushed.string(), index.string()}).dump();
    struct Case {
        const char* claim;
        time_t src, crushed, index;
        bool found;
    };
    for (const Case& c : std::vector<Case>{{"both newer", 100, 200, 200, true},
                                           {"equal times pass", 100, 100, 100, true},
                                           {"crushed copy one second older", 100, 99, 200, false},
                                           {"index older", 100, 200, 99, false}}) {
        SCOPED_TRACE(c.claim);
        set_mtime(src, c.src);
        set_mtime(crushed, c.crushed);
        set_mtime(index, c.index);
        EXPECT_EQ(crushed_paths(src).text, c.found ? both : "null");
    }
    fs::remove(index);
    EXPECT_EQ(crushed_paths(src).text, "null");
    EXPECT_EQ(crushed_paths(dir / "m/none.glb").text, "null");
    EXPECT_EQ(crushed_paths("/").text, "null");
    // A source that is itself a crushed copy looks for ".crushed" twice.
    write_file(dir / "m/house.crushed.crushed.glb", "cc");
    // Both new files carry the current time, far later than the 200 seconds the last table row
    // left on their source, so they count as up to date.
    write_file(dir / "m/house.crushed.index.json", "ci");
    EXPECT_EQ(crushed_paths(crushed).text,
              nlohmann::json::array({(dir / "m/house.crushed.crushed.glb").string(),
                                     (dir / "m/house.crushed.index.json").string()})
                  .dump());
    // A bare name has an empty parent: the side files are bare names too.
    const fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process, so it is put back after the relative
    // lookup.
    fs::current_path(dir / "m");
    set_mtime("house.glb", 1);
    EXPECT_EQ(crushed_paths("house.crushed.glb").text,
              R"(["house.crushed.crushed.glb","house.crushed.index.json"])");
    fs::current_path(cwd);
}

}  // namespace
