// IFC4 in the STEP clear-text form (ISO 10303-21): a fixed project / site / building / storey
// "Level 0" structure and one building element per primitive, each a triangulated face set with
// a surface colour, classified by keywords in its name, on a presentation layer, with the mesh
// metadata's properties as a property set. Lines end in CR LF. Safe on any scene contents:
// indices are checked, names cannot break out of their quoted strings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/scene.h"

namespace velmora {

// The GlobalId alphabet of IFC's compressed 128-bit identifiers.
inline constexpr std::string_view IFC_BASE64 =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";

// The file text. Positions are turned from the scene's glTF axes (Y up) into IFC's Z up, a
// stored (x, y, z) becoming (x, -z, y), then multiplied by `length_scale`; the file declares
// millimetres, so a scene in metres takes 1000. `schema` is upper-cased; empty means "IFC4".
// Primitives with fewer than three position or index values are skipped. A face set is marked
// closed only when its triangles (vertices welded by position) form a closed, consistently
// oriented surface. Uses the clock for the time stamp and generate_ifc_guid for GlobalIds.
// Throws std::invalid_argument when the schema is not IFC4 (the records are IFC4's), or, naming
// the primitive's position, when a triangle index is not below its vertex count or a scaled
// coordinate is not finite.
std::string to_ifc(const Scene& scene, double length_scale, const std::string& schema);

// Builds the text with to_ifc, then writes it to `path`, creating missing folders; the target is
// replaced in one step (temporary file, checked write and close, rename) and stays as it was on
// failure. Throws what to_ifc throws, the file-system library's error for a folder that cannot
// be created, and std::runtime_error "Failed to open file for writing: ", "Failed to write file: "
// or "Failed to replace file: " followed by the path and the system's reason in parentheses.
void export_ifc(const Scene& scene, const std::filesystem::path& path, double length_scale,
                const std::string& schema);

// (entity keyword, class name) by the first keyword the lower-cased name contains: wall, door,
// window, slab/floor, column/pillar, beam/joist, roof; else IfcBuildingElementProxy.
std::pair<std::string, std::string> classify_element(const std::string& name);

// A fresh GlobalId: 22 characters of IFC_BASE64, the first from its first four (an id holds 128
// bits, so the first character carries only two). Draws from one process-wide Mersenne Twister
// seeded once from the system's random source; safe to call from several threads.
std::string generate_ifc_guid();

}  // namespace velmora
