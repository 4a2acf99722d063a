// The elevation engine. Frame: application coordinates and DXF output are both millimetres, Z
// up (the viewer's world frame; a GLB's Y up is turned on reading). The engine never uses the
// edges the viewer displays (they may have lost their colour or been cut): it computes its own
// feature edges from the triangles.
//
// Loaded as a module worker it serves the elevation protocol; imported as a plain module (the
// dialog imports normalizeSlice and multiply from here) it starts nothing.
import { serveElevation } from './elev/worker-protocol.js';

export { IDENTITY, TO_APP, multiply, compose, prepareModel } from './elev/model.js';
export { decodeGlb } from './elev/glb.js';
export { normalizeSlice, project } from './elev/slices.js';
export { sectionPlan, suggestSlices } from './elev/plan.js';
export { featureEdges, computeElevation } from './elev/hidden-lines.js';
export { writeDxf, nearestAci } from './elev/dxf.js';

if (typeof WorkerGlobalScope !== 'undefined' && globalThis instanceof WorkerGlobalScope) serveElevation(globalThis);
