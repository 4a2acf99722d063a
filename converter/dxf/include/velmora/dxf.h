// The DXF writer: a scene as an AutoCAD 2000 (AC1015) drawing.
//
//   std::string text = velmora::to_dxf(scene, 1000.0, "polyface");
//   velmora::export_dxf(scene, "out/model.dxf", 1.0, "");
//
// The drawing holds fixed HEADER, CLASSES, table, BLOCKS and OBJECTS text, one LAYER record
// per layer name derived from the primitives' names (coloured with the nearest of the colour
// indices 1 to 9), and the geometry in model space: one 3DFACE per triangle, or one polyface
// mesh per primitive when `mesh_mode` is exactly "polyface". Run-time handles start at 691,
// layers first; $HANDSEED is the next free handle plus 10 (hex). Every line ends with CR LF.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/scene.h"

namespace velmora {

// The whole drawing text. Reads `scene.primitives` and `scene.materials` only; coordinates are
// the scene's times `scale` (not validated: zero and negative factors apply unchanged), with
// six decimals. A primitive with fewer than three indices writes no entity but keeps its layer;
// in the 3DFACE form a triangle naming a missing vertex is left out and takes no handle.
// Equal arguments give equal text. Thread-safe; touches no file.
// Throws std::invalid_argument naming the primitive and vertex when a written coordinate
// times `scale` is not finite (DXF has no form for it). Safe on any scene content.
std::string to_dxf(const Scene& scene, double scale, std::string_view mesh_mode);

// Writes to_dxf(scene, scale, mesh_mode) to `path`: creates the missing parent directories
// (their std::filesystem::filesystem_error passes through), then writes the text to a temporary
// file beside the target and renames it over the target, so a failure never leaves a truncated
// drawing. Throws std::runtime_error "Failed to open output file: <path>" (nothing after) when the
// file cannot be created (also when `path` is a directory), "Failed to write output file: ..."
// when a write, flush or close fails, "Failed to replace output file: ..." when the rename
// fails, and whatever to_dxf throws (before any file is touched).
void export_dxf(const Scene& scene, const std::filesystem::path& path, double scale,
                std::string_view mesh_mode);

}  // namespace velmora
