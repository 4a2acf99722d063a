// Joining 2D segments into polylines by quantised end keys, Douglas–Peucker simplification and
// polyline length. Points are [u, v] or [u, v, d]; only the first two coordinates count.
import { TupleMap } from './tuple-map.js';

// Douglas–Peucker, iterative: at most 4 × points + 16 ranges are looked at.
export function simplifyDP(points, tol) {
  const n = points.length;
  if (n < 3 || !(tol > 0)) return points.slice();
  const keep = new Uint8Array(n);
  keep[0] = keep[n - 1] = 1;
  const tol2 = tol * tol;
  const stack = [[0, n - 1]];
  let ranges = 0;
  const limit = 4 * n + 16;
  while (stack.length && ranges++ < limit) {
    const [i, j] = stack.pop();
    if (j - i < 2) continue;
    const [ax, ay] = points[i], [bx, by] = points[j];
    const dx = bx - ax, dy = by - ay;
    const len2 = dx * dx + dy * dy;
    let best = -1, bestD = -1;
    for (let k = i + 1; k < j; k++) {
      const px = points[k][0] - ax, py = points[k][1] - ay;
      let d;
      if (len2 > 0) { const cr = px * dy - py * dx; d = cr * cr / len2; } else d = px * px + py * py;
      if (d > bestD) { bestD = d; best = k; }
    }
    if (bestD > tol2) {
      keep[best] = 1;
      stack.push([best, j], [i, best]);
    }
  }
  const out = [];
  for (let k = 0; k < n; k++) if (keep[k]) out.push(points[k]);
  return out;
}

export function plLength(pl) {
  const p = pl.pts;
  let s = 0;
  for (let k = 1; k < p.length; k++) s += Math.hypot(p[k][0] - p[k - 1][0], p[k][1] - p[k - 1][1]);
  if (pl.closed && p.length > 2) s += Math.hypot(p[0][0] - p[p.length - 1][0], p[0][1] - p[p.length - 1][1]);
  return s;
}

const ends = (s) => (Array.isArray(s) ? s : [s.a, s.b]);

// Joins segments ({a, b} or [a, b]) into polylines {pts, closed, gid: null}. Adjacency is by
// end keys on a grid of `tol`; points keep their own coordinates, and at a junction the end
// of the earlier segment remains.
export function joinPolylines(pairs, tol, simpTol = tol) {
  const segs = pairs.map(ends);
  const n = segs.length;
  const q = tol > 0 ? tol : 1e-9;
  // Key ids in order of first appearance; key[2i + e] is the key of end e of segment i.
  const ids = new TupleMap(2 * n + 1);
  const key = new Int32Array(2 * n);
  let keyCount = 0;
  for (let i = 0; i < n; i++) {
    for (let e = 0; e < 2; e++) {
      const p = segs[i][e];
      const had = ids.getOrSet(Math.round(p[0] / q), Math.round(p[1] / q), 0, 0, keyCount);
      key[2 * i + e] = had >= 0 ? had : keyCount++;
    }
  }
  const taken = new Uint8Array(n);
  // Entries (segment, end) per key, in segment order: a segment shorter than the grid is a
  // point, joins nothing and is no line of its own.
  const count = new Int32Array(keyCount + 1);
  for (let i = 0; i < n; i++) {
    if (key[2 * i] === key[2 * i + 1]) { taken[i] = 1; continue; }
    count[key[2 * i] + 1]++;
    count[key[2 * i + 1] + 1]++;
  }
  for (let k = 0; k < keyCount; k++) count[k + 1] += count[k];
  const start = count.slice(0, keyCount);
  const fill = count.slice(0, keyCount);
  const entry = new Int32Array(count[keyCount]);
  for (let i = 0; i < n; i++) {
    if (taken[i]) continue;
    for (let e = 0; e < 2; e++) entry[fill[key[2 * i + e]]++] = 2 * i + e;
  }
  const size = (k) => (k + 1 < keyCount ? start[k + 1] : entry.length) - start[k];
  const walk = (i, end) => {
    const pts = [segs[i][end], segs[i][1 - end]];
    let cur = i, far = key[2 * i + 1 - end];
    for (let steps = 0; steps < n + 5; steps++) {
      if (size(far) !== 2) break;
      const s0 = entry[start[far]], s1 = entry[start[far] + 1];
      const next = (s0 >> 1) !== cur && !taken[s0 >> 1] ? s0 : (s1 >> 1) !== cur && !taken[s1 >> 1] ? s1 : -1;
      if (next < 0) break;
      const j = next >> 1, e = next & 1;
      taken[j] = 1;
      pts.push(segs[j][1 - e]);
      cur = j;
      far = key[2 * j + 1 - e];
    }
    return { pts, far };
  };
  const out = [];
  for (let k = 0; k < keyCount; k++) {
    if (size(k) === 2) continue;
    for (let x = start[k]; x < start[k] + size(k); x++) {
      const i = entry[x] >> 1;
      if (taken[i]) continue;
      taken[i] = 1;
      out.push({ pts: simplifyDP(walk(i, entry[x] & 1).pts, simpTol), closed: false, gid: null });
    }
  }
  for (let i = 0; i < n; i++) {
    if (taken[i]) continue;
    taken[i] = 1;
    const { pts, far } = walk(i, 0);
    let closed = far === key[2 * i];
    if (closed) pts.pop();
    // A ring of two points is one line drawn twice (two segments with the same ends).
    if (closed && pts.length === 2) closed = false;
    if (closed && pts.length > 2) {
      const ring = simplifyDP([...pts, pts[0]], simpTol);
      ring.pop();
      out.push({ pts: ring, closed, gid: null });
    } else {
      out.push({ pts: simplifyDP(pts, simpTol), closed, gid: null });
    }
  }
  return out;
}

// Joins segments {a, b, gid} per group (groups in order of first appearance); without groups
// (every gid null) all of them together.
export function joinByGroup(segments, joinTol, simpTol) {
  if (segments.every((s) => s.gid === null || s.gid === undefined)) return joinPolylines(segments, joinTol, simpTol);
  const by = new Map();
  for (const s of segments) {
    if (!by.has(s.gid)) by.set(s.gid, []);
    by.get(s.gid).push(s);
  }
  const out = [];
  for (const [gid, list] of by) for (const pl of joinPolylines(list, joinTol, simpTol)) out.push({ ...pl, gid });
  return out;
}
