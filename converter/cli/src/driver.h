// The run of ductrel: command line, parse, the conversion stages in their fixed order, the two
// output files and the exit status.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "glb.h"
#include "index_file.h"
#include "options.h"
#include "velmora/model.h"

namespace velmora {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // parse failure, self-check failure, output not writable
inline constexpr int kExitUsage = 2;
inline constexpr int kExitBadCommandLine = 3;

// A failure of the run after the parse, with its complete standard-error text.
struct RunFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the conversion core produces: the glTF document, the binary chunk, the index document
// and the figures of the final line. Move-only; views into the model, which must outlive it.
struct Conversion {
    bool probe_only = false;  // --treeprobe: nothing to write
    std::string json;
    GlbOut bin;           // the binary chunk
    IndexDocument index;  // its text is made while the file is written
    std::uint64_t uniqueTris = 0, placements = 0, instanced = 0, baked = 0, drawCalls = 0;
};

// The conversion of a parsed model, reading the g_ flags: model summary, textures, definition
// geometry, placement walk, batching, GLB document and index data, every progress line up to
// the draw-call summary logged. Throws RunFailure (accessor self-check), WalkLimitError
// (nesting or placement ceiling), std::runtime_error (baked data beyond the GLB's sizes),
// std::bad_alloc.
Conversion convert_model(const SkpModel& model, std::int32_t batch_threshold);
// The same, giving back each definition's vertices, edges and faces as soon as nothing needs
// them any more (triangulated, no further slot can come of it); what the index and the log
// lines read stays.
Conversion convert_model_spending(SkpModel& model, std::int32_t batch_threshold);

// Writes the GLB and then the index file (each to a temporary name, then renamed) and logs
// the last three lines. Throws RunFailure ("cannot write ...").
// max_glb_bytes is the container's limit; tests lower it.
void write_outputs(const RunArgs& args, const Conversion& c,
                   std::uint64_t max_glb_bytes = 0xFFFFFFFFull);

// Everything after parsing: convert_model, write_outputs, the final line. Returns
// the exit status; every exception is caught and reported on g_err with status 1.
int run_conversion(SkpModel& model, const RunArgs& args);

// The whole run over UTF-8 arguments; returns the exit status. Catches every exception: a
// message on g_err and status 1.
int skp_main(int argc, char** argv);

// The program entry: status 3 when the argument array is unusable (no program name, a null
// entry), else skp_main.
int run_main(int argc, char** argv);

}  // namespace velmora
