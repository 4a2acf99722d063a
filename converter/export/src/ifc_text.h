// Internals of the IFC writer, visible to its tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "velmora/scene.h"

namespace velmora::ifc_detail {

// A name made safe inside a quoted STEP string: apostrophes and backslashes doubled, control
// characters turned into blanks, every run of non-ASCII characters written in the \X2\ form
// (UTF-16 code units in hex, closed by \X0\; a malformed UTF-8 byte as U+FFFD), blanks, tabs and
// line ends cut from both ends; "Unnamed" when nothing is left.
std::string sanitize_name(const std::string& name);

// to_ifc with the time (seconds since 1970, UTC) and the GlobalId source given.
std::string build_ifc(const Scene& scene, double length_scale, const std::string& schema,
                      std::int64_t seconds, const std::function<std::string()>& next_guid);

// True when the triangles, with vertices welded by equal position, form a closed surface in
// which every edge is used once in each direction.
bool is_closed_surface(const GlbPrimitive& p);

}  // namespace velmora::ifc_detail
