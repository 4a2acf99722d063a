// Cut lines: where the section plane meets a mesh's triangles. Works on the flat position and
// index arrays of a geometry and a world matrix (16 numbers, column-major), so it runs the same
// in the page and in Node.

export const CUT_EPS = 1e-4;
export const CUT_CAP = 2000000;
const NEAR = 1e-6;
const NEAR2 = NEAR * NEAR;

const dist2 = (a, b) => (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2;
const lerp = (a, b, t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
const sgn = (d) => (Math.abs(d) < CUT_EPS ? 0 : d > 0 ? 1 : -1);

// The cut segments of one triangle: world points p[0..2] with their signed distances d[0..2].
// Answers a list of [a, b] pairs (empty when the triangle gives no line of its own) and marks
// in `onPlane` whether the segment is a triangle edge lying in the plane (two triangles share it).
export function cutTriangle(p, d) {
  const s = [sgn(d[0]), sgn(d[1]), sgn(d[2])];
  if (s[0] === s[1] && s[1] === s[2]) return [];
  const pts = [];
  for (let i = 0; i < 3; i++) {
    const j = (i + 1) % 3;
    if (s[i] === 0 && s[j] === 0) continue;
    if (s[i] * s[j] < 0) pts.push(lerp(p[i], p[j], d[i] / (d[i] - d[j])));
    else if (s[i] === 0) pts.push(p[i]);
    else if (s[j] === 0) pts.push(p[j]);
  }
  if (pts.length < 2) return [];
  const uniq = [];
  for (const q of pts) if (!uniq.some((r) => dist2(q, r) < NEAR2)) uniq.push(q);
  const on = [0, 1, 2].filter((i) => s[i] === 0).map((i) => p[i]);
  const segs = [];
  if (on.length === 0) {
    if (uniq.length >= 2) segs.push([uniq[0], uniq[1]]);
  } else if (on.length === 1) {
    const z = on[0];
    for (const q of uniq) if (dist2(q, z) > NEAR2) segs.push([z, q]);
  } else {
    const [z1, z2] = on;
    segs.push([z1, z2]);
    segs.onPlane = true;
    const rest = uniq.find((q) => dist2(q, z1) > NEAR2 && dist2(q, z2) > NEAR2);
    if (rest) segs.push([dist2(rest, z1) <= dist2(rest, z2) ? z1 : z2, rest]);
  }
  return segs;
}

// Key of an in-plane edge, the same from either triangle that has it.
function edgeKey(a, b) {
  const k = (q) => Math.round(q[0] * 1e4) + ',' + Math.round(q[1] * 1e4) + ',' + Math.round(q[2] * 1e4);
  const ka = k(a), kb = k(b);
  return ka < kb ? ka + '|' + kb : kb + '|' + ka;
}

// Adds the cut segments {a, b, gid} of a geometry drawn with world matrix m to `out`, while
// out has fewer than `cap` segments. `gid` is a group number, or a function of the triangle
// number, or null. `shared` (a Set) keeps in-plane edges already written, so an edge that two
// triangles share is written once. Answers the number of triangles that crossed the plane.
export function cutGeometry(pos, index, m, n, c, out, { gid = null, shared = new Set(), cap = CUT_CAP } = {}) {
  const e = m;
  // The plane in the geometry's own coordinates: n · (M p + t) + c = (Mᵀ n) · p + (n · t + c).
  const lx = n[0] * e[0] + n[1] * e[1] + n[2] * e[2];
  const ly = n[0] * e[4] + n[1] * e[5] + n[2] * e[6];
  const lz = n[0] * e[8] + n[1] * e[9] + n[2] * e[10];
  const lc = n[0] * e[12] + n[1] * e[13] + n[2] * e[14] + c;
  const world = (k) => {
    const x = pos[3 * k], y = pos[3 * k + 1], z = pos[3 * k + 2];
    return [e[0] * x + e[4] * y + e[8] * z + e[12], e[1] * x + e[5] * y + e[9] * z + e[13], e[2] * x + e[6] * y + e[10] * z + e[14]];
  };
  const triCount = Math.floor((index ? index.length : pos.length / 3) / 3);
  let crossed = 0;
  for (let t = 0; t < triCount && out.length < cap; t++) {
    const i0 = index ? index[3 * t] : 3 * t, i1 = index ? index[3 * t + 1] : 3 * t + 1, i2 = index ? index[3 * t + 2] : 3 * t + 2;
    const d0 = lx * pos[3 * i0] + ly * pos[3 * i0 + 1] + lz * pos[3 * i0 + 2] + lc;
    const d1 = lx * pos[3 * i1] + ly * pos[3 * i1 + 1] + lz * pos[3 * i1 + 2] + lc;
    const d2 = lx * pos[3 * i2] + ly * pos[3 * i2 + 1] + lz * pos[3 * i2 + 2] + lc;
    // All three strictly on one side: the common case, decided without leaving the loop.
    if ((d0 >= CUT_EPS && d1 >= CUT_EPS && d2 >= CUT_EPS) || (d0 <= -CUT_EPS && d1 <= -CUT_EPS && d2 <= -CUT_EPS)) continue;
    if (Math.abs(d0) >= CUT_EPS && Math.abs(d1) >= CUT_EPS && Math.abs(d2) >= CUT_EPS) {
      // No vertex on the plane: one vertex alone on its side, the line joins its two edges'
      // crossings (in edge order, as the table takes them).
      const cross = (ia, ib, da, db) => {
        const t = da / (da - db);
        return lerp(world(ia), world(ib), t);
      };
      const pts = [];
      if ((d0 > 0) !== (d1 > 0)) pts.push(cross(i0, i1, d0, d1));
      if ((d1 > 0) !== (d2 > 0)) pts.push(cross(i1, i2, d1, d2));
      if ((d2 > 0) !== (d0 > 0)) pts.push(cross(i2, i0, d2, d0));
      crossed++;
      if (dist2(pts[0], pts[1]) > 1e-12) out.push({ a: pts[0], b: pts[1], gid: typeof gid === 'function' ? gid(t) : gid });
      continue;
    }
    const segs = cutTriangle([world(i0), world(i1), world(i2)], [d0, d1, d2]);
    if (!segs.length) continue;
    crossed++;
    const g = typeof gid === 'function' ? gid(t) : gid;
    segs.forEach(([a, b], k) => {
      if (dist2(a, b) <= 1e-12) return;
      if (k === 0 && segs.onPlane) {
        const key = edgeKey(a, b);
        if (shared.has(key)) return;
        shared.add(key);
      }
      out.push({ a, b, gid: g });
    });
  }
  return crossed;
}
