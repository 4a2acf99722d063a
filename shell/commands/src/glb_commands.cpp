// probe_glb, crushed_paths and crush_glb.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "command_set.h"
#include "moxilyn/child.h"
#include "moxilyn/text.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace moxilyn {

namespace {

// Bytes in one MiB, as a double so that sizes keep their fraction.
constexpr double kMiB = 1048576.0;
// A JSON chunk above 20 MiB makes the page's loader slow enough to be worth a crushed copy.
constexpr double kCrushThresholdMb = 20.0;
// GLBs of the IFC converter carry this generator: never crushed.
constexpr std::string_view kIfcGeneratorMark = "Quenwick 3D ifc2glb";
// Only this much of the file's start is searched, which keeps the check cheap on large files; a
// mark further in is not found.
constexpr size_t kMarkWindow = 4096;

// Every field is present even when ok is false, so the page can read them without checking first.
nlohmann::ordered_json probe_record(bool ok, double json_mb, double bin_mb, bool needs_crush,
                                    double total_mb) {
    nlohmann::ordered_json r;
    r["ok"] = ok;
    r["json_mb"] = json_mb;
    r["bin_mb"] = bin_mb;
    r["needs_crush"] = needs_crush;
    r["total_mb"] = total_mb;
    return r;
}

// False on a read error and also when the file ends before n bytes; buf is then only partly
// filled.
bool read_exact(int fd, unsigned char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// The mark within the first bytes of one read; a file that cannot be read is crushed.
bool carries_ifc_mark(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string buf(kMarkWindow, '\0');
    ssize_t n;
    do {
        n = ::read(fd, buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return false;
    // After a short read the rest of buf is still zero bytes, which cannot match the mark. The
    // window may also end inside a multi-byte character or hold binary data, hence the lossy
    // conversion before the search.
    return utf8_lossy(buf).find(kIfcGeneratorMark) != std::string::npos;
}

struct SidePaths {
    fs::path crushed, index;
};

// The crushed copy and the index file beside the source; nullopt without a usable stem or
// parent (error names which).
std::optional<SidePaths> side_paths(const std::string& source, std::string* error) {
    const PathPieces pieces = split_path(source);
    const auto stem = stem_of(pieces.name);
    if (!stem) {
        if (error) *error = "No file stem";
        return std::nullopt;
    }
    if (!is_valid_utf8(*stem)) {
        if (error) *error = "Bad stem";
        return std::nullopt;
    }
    if (!pieces.parent) {
        if (error) *error = "No parent";
        return std::nullopt;
    }
    // A stem of "house" gives "house.crushed.glb" and "house.index.json" in the source's folder.
    return SidePaths{join(*pieces.parent, *stem + ".crushed.glb"),
                     join(*pieces.parent, *stem + ".index.json")};
}

std::optional<struct timespec> modified(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return st.st_mtim;
}

// Compares seconds first and nanoseconds only on a tie; equal times count as not earlier.
bool not_earlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

struct Interpreter {
    fs::path program;
    std::vector<std::string> prefix;  // arguments before the script ("-3" for the launcher)
};

// Really starts the interpreter and waits for it: a failed import ends Python with a non-zero
// status, so one run shows both that the program starts and that numpy is there.
bool imports_numpy(const Interpreter& cand) {
    std::vector<std::string> args = cand.prefix;
    args.push_back("-c");
    args.push_back("import numpy");
    const CollectedRun run = run_collected(cand.program, args);
    return !run.spawn_error && run.status.success();
}

// The order is the preference: the environment variable, the virtual environments of the source
// tree, then the common command names. A candidate that fails the import, even the one named by
// the variable, gives way to the next. Nothing is remembered, so each call tries again.
std::optional<Interpreter> find_python(const HostContext& host) {
    std::vector<Interpreter> candidates;
    if (auto v = host.env ? host.env("MOXILYN_PYTHON") : std::nullopt; v && is_valid_utf8(*v))
        candidates.push_back({*v, {}});
    for (const char* venv : {"../../.venv/Scripts/python.exe", "../../.venv/bin/python"}) {
        // Only these full paths are tested for existence; the bare names below are settled by
        // trying to run them.
        const fs::path p = host.build_dir / venv;
        if (exists_at(p)) candidates.push_back({p, {}});
    }
    candidates.push_back({"py", {"-3"}});
    candidates.push_back({"python", {}});
    candidates.push_back({"python3", {}});
    for (const auto& c : candidates) {
        if (imports_numpy(c)) return c;
    }
    return std::nullopt;
}

}  // namespace

// A file that is missing, unreadable or no GLB is not a command error: the answer is still a
// success whose record has ok set to false. The total size is filled in as soon as stat works.
CommandResult probe_glb(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ok_json(probe_record(false, 0, 0, false, 0));
    const double total_mb = static_cast<double>(st.st_size) / kMiB;

    unsigned char header[16];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool read_ok = fd >= 0 && read_exact(fd, header, sizeof header);
    if (fd >= 0) ::close(fd);
    // 20 bytes are the 12-byte GLB header plus the 8-byte header of the first chunk, the least a
    // file with a JSON chunk can have.
    if (!read_ok || st.st_size < 20 || std::memcmp(header, "glTF", 4) != 0)
        return ok_json(probe_record(false, 0, 0, false, total_mb));

    // The first chunk's length, stored little-endian at offset 12. The bytes 00 00 40 01 give
    // 0x01400000 = 20971520, exactly 20 MiB, which is not above the threshold, so no crush is
    // asked for.
    const uint32_t json_len =
        static_cast<uint32_t>(header[12]) | static_cast<uint32_t>(header[13]) << 8 |
        static_cast<uint32_t>(header[14]) << 16 | static_cast<uint32_t>(header[15]) << 24;
    const double json_mb = json_len / kMiB;
    // The file is opened a second time for the mark only when the JSON chunk is over the
    // threshold.
    const bool needs_crush = json_mb > kCrushThresholdMb && !carries_ifc_mark(path);
    // bin_mb is simply the rest of the file, so it includes the headers.
    return ok_json(probe_record(true, json_mb, total_mb - json_mb, needs_crush, total_mb));
}

// Null means there is no usable pair: a file is missing, a time cannot be read, or either one is
// older than the source. Both are checked because the page gets them together.
CommandResult crushed_paths(const std::string& path) {
    const auto side = side_paths(path, nullptr);
    if (!side || !exists_at(side->crushed) || !exists_at(side->index)) return ok_null();
    const auto source_time = modified(path);
    const auto crushed_time = modified(side->crushed);
    const auto index_time = modified(side->index);
    if (!source_time || !crushed_time || !index_time) return ok_null();
    if (!not_earlier(*crushed_time, *source_time) || !not_earlier(*index_time, *source_time))
        return ok_null();
    return ok_json(
        nlohmann::ordered_json::array({path_text(side->crushed), path_text(side->index)}));
}

// The script receives only the source path. The paths in the answer come from side_paths, so the
// names the script writes and the names built there must stay the same.
CommandResult crush_glb(const std::string& path, EventSink& events, const HostContext& host) {
    const auto python = find_python(host);
    if (!python) {
        return fail(
            "No Python found that can import numpy. Tried: MOXILYN_PYTHON, "
            ".venv/Scripts/python.exe, .venv/bin/python, py -3, python, python3");
    }
    const fs::path script = host.build_dir / "../../brenholt/sorvane.py";
    if (!exists_at(script)) return fail("Script not found: " + path_text(script));

    const auto start = std::chrono::steady_clock::now();
    // The prefix has to precede the script: the launcher takes "-3" as its own option only in that
    // place.
    std::vector<std::string> args = python->prefix;
    args.push_back(script.native());
    args.push_back(path);
    const StreamedRun run = run_streamed(python->program, args, "crush://progress", events, false);
    if (auto error = streamed_run_failure(run, "Python", "sorvane.py")) return fail(*error);

    std::string error;
    const auto side = side_paths(path, &error);
    if (!side) return fail(error);
    nlohmann::ordered_json out;
    out["glb"] = path_text(side->crushed);
    out["index"] = path_text(side->index);
    out["seconds"] = seconds_since(start);
    return ok_json(out);
}

}  // namespace moxilyn
