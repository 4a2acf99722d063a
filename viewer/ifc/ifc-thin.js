// Navigation thinning of large IFC models: while the camera moves, a merged mesh draws only the
// parts that are in view, at least THIN_MIN_PX in projected radius, and one small part per
// screen cell and class.

export const THIN_MIN_PX = 1.25;
// Parts below this projected radius share their screen cell: the first one drawn keeps it.
export const THIN_SHARE_PX = 18;
// Cells are 12 px high: cell coordinates are the NDC times height / 24.
export const THIN_CELL_DIV = 24;
export const THIN_EVERY_MS = 150;
export const THIN_MIN_OBJECTS = 5000;
export const THIN_MIN_TRIANGLES = 1000000;

// Bounding sphere {x, y, z, r} of the vertices a range of the index uses (box centre, farthest
// vertex), in the mesh's coordinates.
export function partSphere(positions, index, start, count) {
  let x0 = Infinity, y0 = Infinity, z0 = Infinity, x1 = -Infinity, y1 = -Infinity, z1 = -Infinity;
  for (let k = start; k < start + count; k++) {
    const o = 3 * index[k];
    const x = positions[o], y = positions[o + 1], z = positions[o + 2];
    if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y; if (z < z0) z0 = z; if (z > z1) z1 = z;
  }
  if (!(x1 >= x0)) return { x: 0, y: 0, z: 0, r: 0 };
  const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, cz = (z0 + z1) / 2;
  let r2 = 0;
  for (let k = start; k < start + count; k++) {
    const o = 3 * index[k];
    const dx = positions[o] - cx, dy = positions[o + 1] - cy, dz = positions[o + 2] - cz;
    const d = dx * dx + dy * dy + dz * dz;
    if (d > r2) r2 = d;
  }
  return { x: cx, y: cy, z: cz, r: Math.sqrt(r2) };
}

// Projected radius in pixels of a sphere of radius r whose centre lies `depth` in front of the
// camera. view: {perspective, fov (degrees), zoom, top, bottom, near, height}.
export function projectedRadius(r, depth, view) {
  if (!view.perspective) return r * view.height * view.zoom / (view.top - view.bottom);
  const d = Math.max(depth - r, view.near);
  return r * view.height / (2 * d * Math.tan(view.fov * Math.PI / 360));
}

// One part's decision. part: {inFrustum, depth, r, ndcX, ndcY, cls}; `cells` collects the
// occupied cells of this pass. Answers whether the part stays drawn.
export function keepPart(part, view, cells) {
  if (!part.inFrustum) return false;
  const px = projectedRadius(part.r, part.depth, view);
  if (!(px >= THIN_MIN_PX)) return false;
  const cell = part.cls + '|' + Math.floor(part.ndcX * view.height / THIN_CELL_DIV) + '|' + Math.floor(part.ndcY * view.height / THIN_CELL_DIV);
  if (px < THIN_SHARE_PX && cells.has(cell)) return false;
  cells.add(cell);
  return true;
}

// Whether a model is large enough to be thinned.
export const thinningApplies = (objects, triangles) => objects > THIN_MIN_OBJECTS || triangles > THIN_MIN_TRIANGLES;
