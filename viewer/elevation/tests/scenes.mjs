// Generated scenes for the engine tables, directly in the application frame (mm, Z up): wall
// boxes laid out as building outlines, rotated about the origin when asked.
import { prepareModel, IDENTITY } from '../qw3d-elevation-worker.js';

// 12 triangles of an axis box, outward winding.
export function boxGeometry([x0, y0, z0], [x1, y1, z1], color = [200, 200, 200]) {
  const p = [[x0, y0, z0], [x1, y0, z0], [x1, y1, z0], [x0, y1, z0], [x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]];
  const index = [0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7];
  return { position: new Float32Array(p.flat()), index: new Uint32Array(index), color };
}

// The four walls (thickness t) of a w x d outline with its corner at (x, y).
export function outline(x, y, w, d, t = 200) {
  return [[x, y, x + w, y + t], [x, y + d - t, x + w, y + d], [x, y, x + t, y + d], [x + w - t, y, x + w, y + d]];
}

// Plan rectangles [x0, y0, x1, y1] as wall boxes from z0 to z1, one geometry and placement each,
// turned by `rotation` degrees about the origin.
export function wallModel(rects, { z0 = 0, z1 = 3000, rotation = 0, color } = {}) {
  const a = rotation * Math.PI / 180, c = Math.cos(a), s = Math.sin(a);
  const matrix = [c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const geometries = rects.map(([x0, y0, x1, y1]) => boxGeometry([x0, y0, z0], [x1, y1, z1], color));
  const placements = geometries.map((_, i) => ({ geometry: i, matrix: rotation ? matrix.slice() : [...IDENTITY] }));
  return prepareModel({ geometries, placements });
}

// One geometry of loose triangles (a flat list of 9 numbers each) with an identity placement.
export function triangleModel(triangles, color = [10, 20, 30]) {
  return prepareModel({ geometries: [{ position: new Float32Array(triangles.flat()), color }], placements: [{ geometry: 0, matrix: [...IDENTITY] }] });
}
