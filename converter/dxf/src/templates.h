// The four fixed line templates of every drawing, built from the embedded template files
// during static initialisation and only read afterwards. One element per DXF line, without
// line end; group-code lines are right-aligned in three characters.
#pragma once

#include <string>
#include <vector>

namespace velmora {

// HEADER, CLASSES, VPORT and LTYPE tables, LAYER table head; ends on the lone " 70" whose
// value (the layer count) the writer supplies. Holds "__HANDSEED__" once, at line 507.
extern const std::vector<std::string> kHeaderStaticA;
// The fixed LAYER records "0" (handle 27) and "Defpoints" (28).
extern const std::vector<std::string> kHeaderStaticB;
// ENDTAB of LAYER, the remaining tables, BLOCKS with "*Model_Space" (block record 17).
extern const std::vector<std::string> kHeaderStaticC;
// The OBJECTS section and EOF.
extern const std::vector<std::string> kObjectsStatic;

inline constexpr const char* kHandseedPlaceholder = "__HANDSEED__";

}  // namespace velmora
