/*
 * Reads the arguments in one pass from left to right, setting the global switches and RunArgs.
 * Text that matches no option becomes the input path, then the output path; further ones are
 * ignored.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log.h"

namespace velmora {

namespace {

// atoi's reading (leading blanks, sign, digits; 0 without digits), but saturating instead of
// undefined on overflow.
std::int32_t read_threshold(const char* s) {
    errno = 0;
    // strtoll saturates at the long long limits, so the two range tests also catch longer numbers:
    // 99999999999 gives INT32_MAX.
    long long v = std::strtoll(s, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

}  // namespace

bool parse_command_line(int argc, char** argv, RunArgs& args) {
    bool have_index = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // The two options with a value match only when another argument follows; that argument is
        // taken whatever it looks like.
        bool has_value = i + 1 < argc;
        if (std::strcmp(a, "--quiet") == 0) {
            g_quiet = true;
        } else if (std::strcmp(a, "--edges") == 0) {
            g_edges = true;
        } else if (std::strcmp(a, "--textures") == 0) {
            g_embed_textures = true;
        } else if (std::strcmp(a, "--tex-avg-color") == 0) {
            g_tex_avg_color = true;
        } else if (std::strcmp(a, "--keep-hidden") == 0) {
            g_keep_hidden = true;
        } else if (std::strcmp(a, "--treeprobe") == 0) {
            g_treeprobe = true;
        } else if (has_value && std::strcmp(a, "--index") == 0) {
            args.index = argv[++i];
            have_index = true;
        } else if (has_value && std::strcmp(a, "--batch-threshold") == 0) {
            args.batch_threshold = read_threshold(argv[++i]);
        } else if (args.input.empty()) {
            args.input = a;
        } else if (args.output.empty()) {
            args.output = a;
        }
    }
    if (!g_treeprobe && (args.input.empty() || args.output.empty())) return false;
    // Has to wait for the end of the loop, since the output path may come after the options.
    if (!have_index) args.index = default_index_path(args.output);
    return true;
}

std::filesystem::path default_index_path(const std::filesystem::path& output) {
    std::filesystem::path p = output;
    // Only the last extension goes: "out/a.v2.glb" becomes "out/a.v2.index.json". The += adds no
    // path separator.
    p.replace_extension();
    p += ".index.json";
    return p;
}

}  // namespace velmora
