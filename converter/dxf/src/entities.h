// The ENTITIES section: every primitive as 3DFACE records or as one polyface mesh.
#pragma once

#include "dxf_lines.h"
#include "velmora/scene.h"

namespace velmora {

enum class MeshMode { kFaces, kPolyface };

// Appends the whole section, 0=SECTION 2=ENTITIES through 0=ENDSEC, taking handles from
// `handles` record by record. Throws std::invalid_argument naming the primitive and vertex
// when a written coordinate times `scale` is not finite.
void write_entities(DxfText& out, const Scene& scene, double scale, MeshMode mode,
                    HandleAllocator& handles);

}  // namespace velmora
