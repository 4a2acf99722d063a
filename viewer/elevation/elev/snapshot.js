// A copy of what the viewer shows under a scene root, as elevation geometry and placements: the
// road for edited models, models without a GLB source and compressed GLBs. Triangle meshes only;
// the viewer's own additions (selection and triangle overlays, highlight meshes, edge lines) are
// left out so nothing is exported twice. The viewer's arrays are copied, never handed over.
import { multiply, linearToSrgbByte } from './model.js';

// userData marks of objects the viewer adds to the model for display.
const VIEWER_ADDITIONS = ['psOverlay', 'triOverlay', 'ifcHighlight', 'featureEdge'];

const isAddition = (o) => VIEWER_ADDITIONS.some((k) => o.userData?.[k]);

function visibleChain(o) {
  for (let p = o; p; p = p.parent) if (p.visible === false) return false;
  return true;
}

function copyPositions(attr) {
  const n = attr.count;
  const out = new Float32Array(n * 3);
  if (!attr.isInterleavedBufferAttribute && attr.itemSize === 3 && !attr.normalized && attr.array.length >= n * 3) {
    out.set(attr.array.subarray(0, n * 3));
  } else {
    for (let i = 0; i < n; i++) { out[i * 3] = attr.getX(i); out[i * 3 + 1] = attr.getY(i); out[i * 3 + 2] = attr.getZ(i); }
  }
  return out;
}

function colorOf(material) {
  const c = material.color;
  if (!c) return [128, 128, 128];
  return [linearToSrgbByte(c.r), linearToSrgbByte(c.g), linearToSrgbByte(c.b)];
}

export function snapshotElevationModel(root) {
  if (!root || typeof root.traverse !== 'function' || typeof root.updateMatrixWorld !== 'function') throw new Error('Open a model first.');
  root.updateMatrixWorld(true);
  const geometries = [], placements = [];
  const records = new Map();
  const positions = new Map();
  root.traverse((o) => {
    if (!o.isMesh || o.isLine || o.isPoints || isAddition(o) || !visibleChain(o)) return;
    const geo = o.geometry, pos = geo?.attributes?.position;
    if (!pos) return;
    const index = geo.index;
    const corners = index ? index.count : pos.count;
    const groups = Array.isArray(o.material)
      ? geo.groups.map((g) => ({ start: g.start, count: Math.min(g.count, corners - g.start), material: o.material[g.materialIndex] }))
      : [{ start: 0, count: corners, material: o.material }];
    const used = [];
    for (const g of groups) {
      if (!g.material || g.material.visible === false || g.count < 3) continue;
      const key = g.start + ':' + g.count + ':' + g.material.uuid;
      let perGeo = records.get(geo);
      if (!perGeo) { perGeo = new Map(); records.set(geo, perGeo); }
      let at = perGeo.get(key);
      if (at === undefined) {
        if (!positions.has(geo)) positions.set(geo, copyPositions(pos));
        const count = g.count - (g.count % 3);
        const idx = new Uint32Array(count);
        for (let i = 0; i < count; i++) idx[i] = index ? index.getX(g.start + i) : g.start + i;
        geometries.push({ position: positions.get(geo), index: idx, color: colorOf(g.material) });
        at = geometries.length - 1;
        perGeo.set(key, at);
      }
      used.push(at);
    }
    if (!used.length) return;
    const world = o.matrixWorld.elements;
    const matrices = [];
    if (o.isInstancedMesh) {
      const arr = o.instanceMatrix.array;
      for (let i = 0; i < o.count; i++) matrices.push(multiply(world, Array.from(arr.subarray(i * 16, i * 16 + 16))));
    } else {
      matrices.push(Array.from(world));
    }
    for (const geometry of used) for (const matrix of matrices) placements.push({ geometry, matrix: matrix.slice() });
  });
  if (!placements.length) throw new Error('The model has no visible faces to export.');
  return { geometries, placements };
}
