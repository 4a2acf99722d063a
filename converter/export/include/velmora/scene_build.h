// Scene building: a parsed .skp (raw records) -> the exporters' Scene (see scene.h).
//
//   velmora::Scene s = velmora::build_scene(velmora::read_file(p), options);
//
// The walk composes placement transforms, resolves layers and colours, triangulates every
// face and groups triangles by colour and sidedness into one mesh per group, baked to world
// space in metres and glTF axes. SkpFile::build_scene (skp.h) is defined here too.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/errors.h"
#include "velmora/raw.h"
#include "velmora/scene.h"

namespace velmora {

// Most nested placements on one path from the top; deeper files are refused.
inline constexpr std::size_t kMaxSceneDepth = 256;
// Most scene nodes (instances) one build may expand; placements multiply along a path,
// so a small file can otherwise ask for an unbounded tree.
inline constexpr std::uint64_t kMaxSceneNodes = 5'000'000;
// Most mesh vertices of one scene (about 32 bytes each in memory).
inline constexpr std::uint64_t kMaxSceneVertices = 50'000'000;

// Parses the bytes with full_parse, then returns build_scene_raw of the result.
// Safe on untrusted bytes. Throws whatever full_parse or build_scene_raw throws.
Scene build_scene(std::vector<std::uint8_t> bytes, const ParseOptions& options);

// Builds the scene of a parsed model; the raw records are read and left unchanged.
// Logs (info) "Building scene: N definitions available" and "Scene build complete: ..."; logs
// (warning) an unresolvable layer reference; reports progress (stage build_scene) every 500th
// instance node.
// Throws SkpParseError (stage build_scene) "Recursive component definition" with the definition
// id when a definition places itself, "Component nesting too deep" when a path passes
// kMaxSceneDepth, "Too many component instances" past kMaxSceneNodes, "Scene geometry too large"
// past kMaxSceneVertices, "Face vertex not found" when a face names a vertex its geometry lacks,
// and "Non-finite vertex coordinate", "Non-finite face normal", "Non-finite texture coordinate",
// "Non-finite transform value" for NaN or infinite input, "Vertex position out of range" when a
// placed vertex overflows single precision. Safe on untrusted records.
Scene build_scene_raw(RawParsed&& raw, const ParseOptions& options);

}  // namespace velmora
