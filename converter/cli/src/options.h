// The converter's command line: the option loop and the default index path.
#pragma once

#include <cstdint>
#include <filesystem>

namespace velmora {

inline constexpr const char* kUsage =
    "usage: ductrel input.skp output.glb [--index path] [--batch-threshold N] [--textures] "
    "[--tex-avg-color] [--edges] [--keep-hidden] [--treeprobe] [--quiet]\n";

struct RunArgs {
    std::filesystem::path input;
    std::filesystem::path output;
    std::filesystem::path index;  // filled with the default when not given
    std::int32_t batch_threshold = 8;
};

// Runs the option loop over argv[1..argc-1] (argv[0] is the program), setting the g_ flags.
// Expects argc >= 1 and non-null entries. Returns false when the input or output path is
// missing and no tree probe was asked for (the caller prints kUsage, exit 2). Never throws
// on any argument text.
bool parse_command_line(int argc, char** argv, RunArgs& args);

// The output path without its extension, followed by ".index.json".
std::filesystem::path default_index_path(const std::filesystem::path& output);

}  // namespace velmora
