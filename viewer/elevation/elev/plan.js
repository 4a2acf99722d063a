// The plan step: a horizontal cut at one level, the separate buildings ("blocks") found in the
// cut on a coarse grid, each block's main wall direction, and suggested slices around it.
// Lengths are millimetres in the application frame (Z up), angles degrees.
import { normalizeSlice } from './slices.js';

const MAX_PLAN_CELLS = 32000000;
const DEG = 180 / Math.PI;

function fail(message) { throw new Error(message); }

// Liang-Barsky clip of one segment to [x0, x1] x [y0, y1]; null when nothing is left.
export function clipSegment(ax, ay, bx, by, [x0, y0, x1, y1]) {
  const dx = bx - ax, dy = by - ay;
  const p = [-dx, dx, -dy, dy], q = [ax - x0, x1 - ax, ay - y0, y1 - ay];
  let lo = 0, hi = 1;
  for (let i = 0; i < 4; i++) {
    if (p[i] === 0) { if (q[i] < 0) return null; continue; }
    const t = q[i] / p[i];
    if (p[i] < 0) { if (t > lo) lo = t; } else if (t < hi) hi = t;
  }
  if (lo > hi) return null;
  return [ax + lo * dx, ay + lo * dy, ax + hi * dx, ay + hi * dy];
}

// Cut segments at `height`: one per triangle with exactly two crossing edges, at least 1 mm.
function cutSegments(model, height, crop) {
  const out = [];
  const w = new Float64Array(9);
  for (const p of model.placements) {
    let zmin = Infinity, zmax = -Infinity;
    for (let i = 2; i < 24; i += 3) { zmin = Math.min(zmin, p.corners[i]); zmax = Math.max(zmax, p.corners[i]); }
    if (height < zmin || height > zmax) continue;
    const g = model.geometries[p.geometry];
    const pos = g.position, idx = g.index, m = p.matrix;
    const tris = (idx ? idx.length : pos.length / 3) / 3;
    for (let t = 0; t < tris; t++) {
      for (let k = 0; k < 3; k++) {
        const v = idx ? idx[t * 3 + k] : t * 3 + k;
        const x = pos[v * 3], y = pos[v * 3 + 1], z = pos[v * 3 + 2];
        w[k * 3] = m[0] * x + m[4] * y + m[8] * z + m[12];
        w[k * 3 + 1] = m[1] * x + m[5] * y + m[9] * z + m[13];
        w[k * 3 + 2] = m[2] * x + m[6] * y + m[10] * z + m[14];
      }
      let n = 0, sx = 0, sy = 0, ex = 0, ey = 0;
      for (let k = 0; k < 3; k++) {
        const a = k * 3, b = ((k + 1) % 3) * 3;
        const za = w[a + 2], zb = w[b + 2];
        if ((za <= height && height < zb) || (zb <= height && height < za)) {
          const f = (height - za) / (zb - za);
          const cx = w[a] + f * (w[b] - w[a]), cy = w[a + 1] + f * (w[b + 1] - w[a + 1]);
          if (n === 0) { sx = cx; sy = cy; } else { ex = cx; ey = cy; }
          n++;
        }
      }
      if (n !== 2 || Math.hypot(ex - sx, ey - sy) < 1) continue;
      if (crop) {
        const c = clipSegment(sx, sy, ex, ey, crop);
        if (c) out.push(c[0], c[1], c[2], c[3]);
      } else {
        out.push(sx, sy, ex, ey);
      }
    }
  }
  return out;
}

function blockId(i) { return i < 26 ? String.fromCharCode(65 + i) : 'B' + (i + 1); }

// Main wall direction: the one-degree bin (mod 90) with the largest summed segment length.
function blockRotation(segments, [x0, y0, x1, y1]) {
  const bins = new Float64Array(90);
  for (let i = 0; i < segments.length; i += 4) {
    const ax = segments[i], ay = segments[i + 1], bx = segments[i + 2], by = segments[i + 3];
    const mx = (ax + bx) / 2, my = (ay + by) / 2;
    if (mx < x0 || mx > x1 || my < y0 || my > y1) continue;
    const dx = bx - ax, dy = by - ay;
    const bin = ((Math.round(Math.atan2(dy, dx) * DEG) % 90) + 90) % 90;
    bins[bin] += Math.hypot(dx, dy);
  }
  let best = 0;
  for (let b = 1; b < 90; b++) if (bins[b] > bins[best]) best = b;
  return best > 45 ? best - 90 : best;
}

export function sectionPlan(model, options = {}) {
  const height = options.height ?? Math.max(0, 0.25 * model.bounds[5]);
  const cell = options.cell ?? 500;
  if (typeof height !== 'number' || !Number.isFinite(height) || typeof cell !== 'number' || !Number.isFinite(cell) || cell <= 0) {
    fail('Plan level and cell size must be valid.');
  }
  let crop = null;
  if (options.bounds !== undefined && options.bounds !== null) {
    const b = options.bounds;
    if (!b || b.length !== 4 || ![0, 1, 2, 3].every((i) => typeof b[i] === 'number' && Number.isFinite(b[i])) || !(b[2] > b[0]) || !(b[3] > b[1])) {
      fail('Invalid block region.');
    }
    crop = [b[0], b[1], b[2], b[3]];
  }
  const segments = cutSegments(model, height, crop);
  if (segments.length === 0) fail('This level does not cut through the building. Change the level.');
  let minx = Infinity, miny = Infinity, maxx = -Infinity, maxy = -Infinity;
  for (let i = 0; i < segments.length; i += 2) {
    minx = Math.min(minx, segments[i]); maxx = Math.max(maxx, segments[i]);
    miny = Math.min(miny, segments[i + 1]); maxy = Math.max(maxy, segments[i + 1]);
  }
  const W = Math.ceil((maxx - minx) / cell) + 3, H = Math.ceil((maxy - miny) / cell) + 3;
  if (W * H > MAX_PLAN_CELLS) fail('Plan too large. Select a block region or increase the cell size.');
  const ox = minx - cell, oy = miny - cell;

  const wall = new Uint8Array(W * H);
  for (let i = 0; i < segments.length; i += 4) {
    const ax = segments[i], ay = segments[i + 1], bx = segments[i + 2], by = segments[i + 3];
    const steps = Math.max(1, Math.ceil(Math.hypot(bx - ax, by - ay) / (cell * 0.5)));
    for (let k = 0; k <= steps; k++) {
      const t = k / steps;
      const col = Math.floor((ax + t * (bx - ax) - ox) / cell), row = Math.floor((ay + t * (by - ay) - oy) / cell);
      if (col >= 0 && col < W && row >= 0 && row < H) wall[row * W + col] = 1;
    }
  }
  // Each wall cell joins its 8 neighbours: at cell 500 this bridges openings and shell layers up
  // to about 1 m apart before the plan is split into buildings.
  const joined = new Uint8Array(W * H);
  for (let row = 0; row < H; row++) {
    for (let col = 0; col < W; col++) {
      if (!wall[row * W + col]) continue;
      for (let r = Math.max(0, row - 1); r <= Math.min(H - 1, row + 1); r++) {
        for (let c = Math.max(0, col - 1); c <= Math.min(W - 1, col + 1); c++) joined[r * W + c] = 1;
      }
    }
  }
  const labels = new Int32Array(W * H);
  const queue = new Int32Array(W * H);
  const comps = [];
  for (let start = 0; start < W * H; start++) {
    if (!joined[start] || labels[start]) continue;
    const label = comps.length + 1;
    const comp = { label, cells: 0, minc: Infinity, maxc: -Infinity, minr: Infinity, maxr: -Infinity };
    let head = 0, tail = 0;
    queue[tail++] = start; labels[start] = label;
    while (head < tail) {
      const at = queue[head++];
      const row = (at / W) | 0, col = at - row * W;
      if (wall[at]) {
        comp.cells++;
        comp.minc = Math.min(comp.minc, col); comp.maxc = Math.max(comp.maxc, col);
        comp.minr = Math.min(comp.minr, row); comp.maxr = Math.max(comp.maxr, row);
      }
      if (col > 0 && joined[at - 1] && !labels[at - 1]) { labels[at - 1] = label; queue[tail++] = at - 1; }
      if (col < W - 1 && joined[at + 1] && !labels[at + 1]) { labels[at + 1] = label; queue[tail++] = at + 1; }
      if (row > 0 && joined[at - W] && !labels[at - W]) { labels[at - W] = label; queue[tail++] = at - W; }
      if (row < H - 1 && joined[at + W] && !labels[at + W]) { labels[at + W] = label; queue[tail++] = at + W; }
    }
    comps.push(comp);
  }
  const largest = comps.reduce((m, c) => Math.max(m, c.cells), 0);
  const minCells = Math.max(12, 0.03 * largest);
  const kept = comps.filter((c) => c.cells >= minCells && c.maxc - c.minc >= 4 && c.maxr - c.minr >= 4)
    .sort((a, b) => a.minr - b.minr || a.minc - b.minc);
  if (kept.length === 0) fail('No large enough block found. Select a region or change the level.');

  const points = new Map(kept.map((c) => [c.label, []]));
  for (let at = 0; at < W * H; at++) {
    if (!wall[at]) continue;
    const list = points.get(labels[at]);
    if (!list) continue;
    const row = (at / W) | 0, col = at - row * W;
    list.push([ox + (col + 0.5) * cell, oy + (row + 0.5) * cell]);
  }
  const blocks = kept.map((c, i) => {
    const id = blockId(i);
    const bounds = [ox + c.minc * cell, oy + c.minr * cell, ox + (c.maxc + 1) * cell, oy + (c.maxr + 1) * cell];
    const rotation = blockRotation(segments, bounds);
    return { id, name: 'Block ' + id, bounds, cells: c.cells, rotation, slices: suggestSlices(points.get(c.label), id, cell, rotation) };
  });
  return { height, cell, bounds: [minx, miny, maxx, maxy], segments: Float64Array.from(segments), blocks };
}

// Two wings joined by a narrow connector along one axis: the longest run of narrow bins away
// from both ends. Answers null when there is none.
function profile(points, along, other, min, max, cell) {
  const n = Math.round((max - min) / cell) + 1;
  const lo = new Float64Array(n).fill(Infinity), hi = new Float64Array(n).fill(-Infinity);
  let omin = Infinity, omax = -Infinity;
  for (const p of points) {
    const b = Math.round((p[along] - min) / cell);
    lo[b] = Math.min(lo[b], p[other]); hi[b] = Math.max(hi[b], p[other]);
    omin = Math.min(omin, p[other]); omax = Math.max(omax, p[other]);
  }
  const full = omax - omin;
  let best = null, start = -1;
  for (let b = 0; b <= n; b++) {
    const narrow = b < n && lo[b] <= hi[b] && hi[b] - lo[b] < 0.55 * full;
    if (narrow) { if (start < 0) start = b; continue; }
    if (start >= 0) {
      const end = b;
      if (start > 0.12 * n && end < 0.88 * n && end - start > 0.15 * n && (!best || end - start > best.end - best.start)) {
        best = { start, end };
      }
      start = -1;
    }
  }
  if (!best) return null;
  let bridgeMin = Infinity, bridgeMax = -Infinity;
  for (let b = best.start; b < best.end; b++) { bridgeMin = Math.min(bridgeMin, lo[b]); bridgeMax = Math.max(bridgeMax, hi[b]); }
  return { ...best, n, score: (best.end - best.start) / n, bridgeMin, bridgeMax };
}

function range(points, k) {
  let lo = Infinity, hi = -Infinity;
  for (const p of points) { lo = Math.min(lo, p[k]); hi = Math.max(hi, p[k]); }
  return [lo, hi];
}

export function suggestSlices(points, block = 'A', cell = 500, rotation = 0) {
  if (rotation) {
    const c = Math.cos(rotation / DEG), s = Math.sin(rotation / DEG);
    const turned = points.map(([x, y]) => [x * c + y * s, -x * s + y * c]);
    return suggestSlices(turned, block, cell, 0).map((slice) => {
      const n = normalizeSlice(slice);
      return {
        id: slice.id, block: slice.block, angle: Math.atan2(n.ny, n.nx) * DEG + rotation,
        cut: n.offset, depth: slice.depth, lo: n.hlo, hi: n.hhi, label: slice.label, enabled: true,
      };
    });
  }
  const [xmin, xmax] = range(points, 0), [ymin, ymax] = range(points, 1);
  const margin = 2 * cell;
  const slices = [];
  const add = (axis, cut, depth, flip, lo, hi, label) => slices.push({
    id: block + (slices.length + 1), block, axis, flip, cut: Math.round(cut), depth: Math.round(Math.max(2 * cell, depth)),
    lo: Math.floor(lo - margin), hi: Math.ceil(hi + margin), label, enabled: true,
  });
  const px = profile(points, 0, 1, xmin, xmax, cell);
  const py = profile(points, 1, 0, ymin, ymax, cell);
  const useX = px && (!py || px.score >= py.score);
  const prof = useX ? px : py;
  if (prof) {
    const ax = useX ? 0 : 1, ot = 1 - ax;
    const axis = useX ? 'x' : 'y', otherAxis = useX ? 'y' : 'x';
    const [min, max] = useX ? [xmin, xmax] : [ymin, ymax];
    const [otherMin, otherMax] = useX ? [ymin, ymax] : [xmin, xmax];
    const a = min + (prof.start - 0.5) * cell, b = min + (prof.end - 0.5) * cell;
    const [l0, l1] = range(points.filter((p) => p[ax] < a), ot);
    const [r0, r1] = range(points.filter((p) => p[ax] > b), ot);
    add(axis, min - margin, a - min + 2 * margin, true, l0, l1, 'Wing 1 outer face');
    add(axis, max + margin, max - b + 2 * margin, false, r0, r1, 'Wing 2 outer face');
    add(axis, b - cell, b - a + 2 * margin, false, l0, l1, 'Wing 1 inner face');
    add(axis, a + cell, b - a + 2 * margin, true, r0, r1, 'Wing 2 inner face');
    add(otherAxis, otherMax + margin, otherMax - prof.bridgeMax + 2 * margin, false, min, max, 'Wing end and connector');
    add(otherAxis, otherMin - margin, prof.bridgeMin - otherMin + 2 * margin, true, min, max, 'Wing end and connector');
    return slices;
  }
  add('x', xmin - margin, (xmax - xmin) / 2 + margin, true, ymin, ymax, 'Outer face');
  add('x', xmax + margin, (xmax - xmin) / 2 + margin, false, ymin, ymax, 'Outer face');
  add('y', ymax + margin, (ymax - ymin) / 2 + margin, false, xmin, xmax, 'Outer face');
  add('y', ymin - margin, (ymax - ymin) / 2 + margin, true, xmin, xmax, 'Outer face');
  return slices;
}
