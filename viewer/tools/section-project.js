// Projected lines: the visible edges inside the view depth behind the cut, in plane coordinates
// (u, v) with their distances behind the plane, de-duplicated on a whole-unit grid.

export const PROJECTED_CAP = 6000000;

export function newSectionStat() {
  return {
    meshes: 0, meshHidden: 0, instTotal: 0, instSkippedAABB: 0, edgeRaw: 0, outOfBand: 0, degenerate: 0, dup: 0,
    kept: 0, noEdgeData: 0, capped: false, edgeSourceReal: 0, edgeSourceDerived: 0, meshSkippedRealEdges: 0,
  };
}

// The range [lowest, highest] of n · p + c over the corners of a box (min, max in the
// geometry's coordinates) drawn with world matrix m.
export function boxRange(min, max, m, n, c) {
  let lo = Infinity, hi = -Infinity;
  for (let k = 0; k < 8; k++) {
    const x = k & 1 ? max[0] : min[0], y = k & 2 ? max[1] : min[1], z = k & 4 ? max[2] : min[2];
    const wx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const wy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const wz = m[2] * x + m[6] * y + m[10] * z + m[14];
    const d = n[0] * wx + n[1] * wy + n[2] * wz + c;
    if (d < lo) lo = d;
    if (d > hi) hi = d;
  }
  return [lo, hi];
}

// True when the box has a part inside the band 0 <= n · p + c <= depth.
export function boxInBand(min, max, m, n, c, depth) {
  const [lo, hi] = boxRange(min, max, m, n, c);
  return !(hi < 0 || lo > depth);
}

// The part [t0, t1] of the edge (distances d1 at its start, d2 at its end) that lies in the band
// 0 <= d <= depth, or null.
export function clipToBand(d1, d2, depth) {
  let t0 = 0, t1 = 1;
  const dd = d2 - d1;
  if (Math.abs(dd) < 1e-12) {
    if (d1 < 0 || d1 > depth) return null;
    return [0, 1];
  }
  // d(t) = d1 + t dd must satisfy d >= 0 and d <= depth.
  let ta = -d1 / dd, tb = (depth - d1) / dd;
  if (dd < 0) [ta, tb] = [tb, ta];
  t0 = Math.max(t0, ta);
  t1 = Math.min(t1, tb);
  return t0 <= t1 ? [t0, t1] : null;
}

// A walk's shared state: the segments kept so far, their keys, the statistics.
export function newProjection(basis, plane, depth, stat = newSectionStat(), cap = PROJECTED_CAP) {
  return { basis, n: plane.n, c: plane.c, depth, stat, cap, keys: new Map(), out: [] };
}

// Projects the edges of one drawn copy: `edges` holds x, y, z of both ends per edge, in the
// geometry's coordinates, drawn with world matrix m. Answers false once the cap is reached.
export function projectEdges(P, edges, m, gid) {
  const { n, c, depth, stat, keys, out } = P;
  const [ux, uy, uz] = P.basis.u, [vx, vy, vz] = P.basis.v;
  for (let i = 0; i + 5 < edges.length; i += 6) {
    stat.edgeRaw++;
    const a = [0, 0, 0], b = [0, 0, 0];
    for (let k = 0; k < 3; k++) {
      const x = edges[i], y = edges[i + 1], z = edges[i + 2];
      a[k] = m[k] * x + m[4 + k] * y + m[8 + k] * z + m[12 + k];
      const X = edges[i + 3], Y = edges[i + 4], Z = edges[i + 5];
      b[k] = m[k] * X + m[4 + k] * Y + m[8 + k] * Z + m[12 + k];
    }
    const d1 = n[0] * a[0] + n[1] * a[1] + n[2] * a[2] + c;
    const d2 = n[0] * b[0] + n[1] * b[1] + n[2] * b[2] + c;
    const r = clipToBand(d1, d2, depth);
    if (!r) { stat.outOfBand++; continue; }
    const [t0, t1] = r;
    const p = (t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
    const q0 = t0 === 0 ? a : p(t0), q1 = t1 === 1 ? b : p(t1);
    const u0 = q0[0] * ux + q0[1] * uy + q0[2] * uz, v0 = q0[0] * vx + q0[1] * vy + q0[2] * vz;
    const u1 = q1[0] * ux + q1[1] * uy + q1[2] * uz, v1 = q1[0] * vx + q1[1] * vy + q1[2] * vz;
    const k0 = Math.round(u0) + ',' + Math.round(v0), k1 = Math.round(u1) + ',' + Math.round(v1);
    if (k0 === k1) { stat.degenerate++; continue; }
    const key = k0 < k1 ? k0 + '|' + k1 : k1 + '|' + k0;
    const da = d1 + (d2 - d1) * t0, db = d1 + (d2 - d1) * t1;
    const seen = keys.get(key);
    if (seen !== undefined) {
      stat.dup++;
      // Of two edges drawn on one line the nearer is the one seen (a slab's top outline, not its
      // bottom one), which hidden-line removal must test.
      const o = out[seen];
      if (da + db < o.da + o.db) out[seen] = { a: [u0, v0], b: [u1, v1], gid: o.gid, da, db };
      continue;
    }
    keys.set(key, out.length);
    out.push({ a: [u0, v0], b: [u1, v1], gid, da, db });
    stat.kept = out.length;
    if (out.length >= P.cap) { stat.capped = true; return false; }
  }
  return true;
}
