// Joining 2D segments into polylines by quantised end keys, Douglas–Peucker simplification and
// polyline length. Points are [u, v] or [u, v, d]; only the first two coordinates count.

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
  const q = tol > 0 ? tol : 1e-9;
  const key = (p) => Math.round(p[0] / q) + ',' + Math.round(p[1] / q);
  const keys = segs.map(([a, b]) => [key(a), key(b)]);
  const adj = new Map();
  const taken = new Uint8Array(segs.length);
  segs.forEach((_, i) => {
    // A segment shorter than the grid is a point: it joins nothing and is no line of its own.
    if (keys[i][0] === keys[i][1]) { taken[i] = 1; return; }
    for (const end of [0, 1]) {
      const k = keys[i][end];
      if (!adj.has(k)) adj.set(k, []);
      adj.get(k).push([i, end]);
    }
  });
  const walk = (i, end) => {
    const pts = [segs[i][end], segs[i][1 - end]];
    let cur = i, far = keys[i][1 - end];
    for (let steps = 0; steps < segs.length + 5; steps++) {
      const list = adj.get(far);
      if (!list || list.length !== 2) break;
      const next = list.find(([j]) => j !== cur && !taken[j]);
      if (!next) break;
      const [j, e] = next;
      taken[j] = 1;
      pts.push(segs[j][1 - e]);
      cur = j;
      far = keys[j][1 - e];
    }
    return { pts, far };
  };
  const out = [];
  for (const list of adj.values()) {
    if (list.length === 2) continue;
    for (const [i, end] of list) {
      if (taken[i]) continue;
      taken[i] = 1;
      out.push({ pts: simplifyDP(walk(i, end).pts, simpTol), closed: false, gid: null });
    }
  }
  for (let i = 0; i < segs.length; i++) {
    if (taken[i]) continue;
    taken[i] = 1;
    const start = keys[i][0];
    const { pts, far } = walk(i, 0);
    let closed = far === start;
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
