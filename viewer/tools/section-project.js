// Projected lines: the visible edges inside the view depth behind the cut, in plane coordinates
// (u, v) with their distances behind the plane, de-duplicated on a whole-unit grid.
import { TupleMap } from './tuple-map.js';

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
  return { basis, n: plane.n, c: plane.c, depth, stat, cap, keys: new TupleMap(1 << 16), out: [] };
}

// Projects the edges of one drawn copy: `edges` holds x, y, z of both ends per edge, in the
// geometry's coordinates, drawn with world matrix m. Answers false once the cap is reached.
export function projectEdges(P, edges, m, gid) {
  const { depth, stat, keys, out } = P;
  const [nx, ny, nz] = P.n, c = P.c;
  const [ux, uy, uz] = P.basis.u, [vx, vy, vz] = P.basis.v;
  // World ends are never needed, only n · p, u · p and v · p: fold the matrix into the three.
  const row = (x, y, z) => [x * m[0] + y * m[1] + z * m[2], x * m[4] + y * m[5] + z * m[6], x * m[8] + y * m[9] + z * m[10], x * m[12] + y * m[13] + z * m[14]];
  const [dX, dY, dZ, dW] = row(nx, ny, nz), [uX, uY, uZ, uW] = row(ux, uy, uz), [vX, vY, vZ, vW] = row(vx, vy, vz);
  for (let i = 0; i + 5 < edges.length; i += 6) {
    stat.edgeRaw++;
    const ax = edges[i], ay = edges[i + 1], az = edges[i + 2], bx = edges[i + 3], by = edges[i + 4], bz = edges[i + 5];
    const d1 = dX * ax + dY * ay + dZ * az + dW + c;
    const d2 = dX * bx + dY * by + dZ * bz + dW + c;
    // The part [t0, t1] inside the band 0 <= d <= depth (clipToBand, unrolled).
    let t0 = 0, t1 = 1;
    const dd = d2 - d1;
    if (Math.abs(dd) < 1e-12) {
      if (d1 < 0 || d1 > depth) { stat.outOfBand++; continue; }
    } else {
      let ta = -d1 / dd, tb = (depth - d1) / dd;
      if (dd < 0) { const t = ta; ta = tb; tb = t; }
      if (ta > t0) t0 = ta;
      if (tb < t1) t1 = tb;
      if (t0 > t1) { stat.outOfBand++; continue; }
    }
    const pu = uX * ax + uY * ay + uZ * az + uW, qu = uX * bx + uY * by + uZ * bz + uW;
    const pv = vX * ax + vY * ay + vZ * az + vW, qv = vX * bx + vY * by + vZ * bz + vW;
    const u0 = t0 === 0 ? pu : pu + (qu - pu) * t0, v0 = t0 === 0 ? pv : pv + (qv - pv) * t0;
    const u1 = t1 === 1 ? qu : pu + (qu - pu) * t1, v1 = t1 === 1 ? qv : pv + (qv - pv) * t1;
    const i0 = Math.round(u0), j0 = Math.round(v0), i1 = Math.round(u1), j1 = Math.round(v1);
    if (i0 === i1 && j0 === j1) { stat.degenerate++; continue; }
    const first = i0 < i1 || (i0 === i1 && j0 < j1);
    const da = d1 + dd * t0, db = d1 + dd * t1;
    const seen = first ? keys.getOrSet(i0, j0, i1, j1, out.length) : keys.getOrSet(i1, j1, i0, j0, out.length);
    if (seen >= 0) {
      stat.dup++;
      // Of two edges drawn on one line the nearer is the one seen (a slab's top outline, not its
      // bottom one), which hidden-line removal must test.
      const o = out[seen];
      if (da + db < o.da + o.db) {
        o.a[0] = u0; o.a[1] = v0; o.b[0] = u1; o.b[1] = v1;
        o.gid = gid; o.da = da; o.db = db;
      }
      continue;
    }
    out.push({ a: [u0, v0], b: [u1, v1], gid, da, db });
    stat.kept = out.length;
    if (out.length >= P.cap) { stat.capped = true; return false; }
  }
  return true;
}
