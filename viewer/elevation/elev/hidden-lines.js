// Raster hidden-line removal for one slice: feature edges per geometry (outlines and folds, never
// the diagonals of flat faces), a depth buffer seen from the cut plane, its 3 x 3 widening, and
// the visible runs of every feature edge. Millimetres in the slice frame (h right, v up, d into
// the view). Flat numeric tables throughout: models have millions of triangles.
import { normalizeSlice, project } from './slices.js';

const M = 73244475; // 0x45D9F3B
const COS_FOLD = Math.cos(20 * Math.PI / 180);
const MAX_CELLS = 160000000;
export const LINES_PER_CHUNK = 65536;
const MAX_LAYERS = 65536;

export function hash(a, b, c = 0) {
  let h = Math.imul((a ^ (a >>> 16)) >>> 0, M) >>> 0;
  h = Math.imul((h ^ b) >>> 0, M) >>> 0;
  return (h ^ c ^ (h >>> 16)) >>> 0;
}

export function tableSize(n) {
  let s = 16;
  while (s < 1.6 * n) s *= 2;
  return s;
}

// Representative vertex of every vertex: the first one with the same coordinates rounded to
// 1e-8 and stored as 32-bit floats (-0 as +0, so both hash alike).
function weld(pos) {
  const n = pos.length / 3;
  const rounded = new Float32Array(n * 3);
  for (let i = 0; i < n * 3; i++) {
    const v = Math.fround(Math.round(pos[i] * 1e8) / 1e8);
    rounded[i] = v === 0 ? 0 : v;
  }
  const bits = new Uint32Array(rounded.buffer);
  const size = tableSize(n), mask = size - 1;
  const table = new Uint32Array(size);
  const rep = new Uint32Array(n);
  for (let i = 0; i < n; i++) {
    const x = bits[i * 3], y = bits[i * 3 + 1], z = bits[i * 3 + 2];
    let slot = hash(x, y, z) & mask;
    for (;;) {
      const held = table[slot];
      if (held === 0) { table[slot] = i + 1; rep[i] = i; break; }
      const j = held - 1;
      if (bits[j * 3] === x && bits[j * 3 + 1] === y && bits[j * 3 + 2] === z) { rep[i] = j; break; }
      slot = (slot + 1) & mask;
    }
  }
  return rep;
}

export function featureEdges(geometry) {
  if (geometry.edges) return geometry.edges;
  const pos = geometry.position, idx = geometry.index;
  const vertexCount = pos.length / 3;
  const corners = idx ? idx.length : vertexCount;
  const faces = corners / 3;
  const rep = weld(pos);
  const corner = (k) => rep[idx ? idx[k] : k];

  const normals = new Float64Array(faces * 3);
  for (let f = 0; f < faces; f++) {
    const a = corner(f * 3) * 3, b = corner(f * 3 + 1) * 3, c = corner(f * 3 + 2) * 3;
    const ux = pos[b] - pos[a], uy = pos[b + 1] - pos[a + 1], uz = pos[b + 2] - pos[a + 2];
    const vx = pos[c] - pos[a], vy = pos[c + 1] - pos[a + 1], vz = pos[c + 2] - pos[a + 2];
    const nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const len = Math.hypot(nx, ny, nz);
    if (len > 0) { normals[f * 3] = nx / len; normals[f * 3 + 1] = ny / len; normals[f * 3 + 2] = nz / len; }
  }

  const size = tableSize(corners), mask = size - 1;
  const keys = new Float64Array(size);
  const first = new Int32Array(size);
  const hits = new Uint8Array(size);
  const fold = new Uint8Array(size);
  for (let f = 0; f < faces; f++) {
    const fx = normals[f * 3], fy = normals[f * 3 + 1], fz = normals[f * 3 + 2];
    // A degenerate face never hides or creates an edge.
    if (fx === 0 && fy === 0 && fz === 0) continue;
    for (let s = 0; s < 3; s++) {
      let a = corner(f * 3 + s), b = corner(f * 3 + ((s + 1) % 3));
      if (a > b) { const t = a; a = b; b = t; }
      const key = a * vertexCount + b + 1;
      if (key > Number.MAX_SAFE_INTEGER) throw new Error('Mesh too large for exact edges; split the mesh.');
      let slot = hash(a, b) & mask;
      while (keys[slot] !== 0 && keys[slot] !== key) slot = (slot + 1) & mask;
      if (keys[slot] === 0) {
        keys[slot] = key; first[slot] = f; hits[slot] = 1;
      } else {
        if (hits[slot] < 3) hits[slot]++;
        const g = first[slot] * 3;
        fold[slot] = normals[g] * fx + normals[g + 1] * fy + normals[g + 2] * fz < COS_FOLD ? 1 : 0;
      }
    }
  }
  let count = 0;
  for (let i = 0; i < size; i++) if (hits[i] === 1 || (hits[i] === 2 && fold[i])) count++;
  const edges = new Uint32Array(count * 2);
  for (let i = 0, k = 0; i < size; i++) {
    if (hits[i] === 1 || (hits[i] === 2 && fold[i])) {
      const key = keys[i] - 1;
      const a = Math.floor(key / vertexCount);
      edges[k++] = a; edges[k++] = key - a * vertexCount;
    }
  }
  geometry.edges = edges;
  return edges;
}

function triangleCount(g) { return (g.index ? g.index.length : g.position.length / 3) / 3; }

// Placements whose projected corner box overlaps [hlo, hhi] x [0, depth], in placement order.
function candidates(model, s) {
  const out = [];
  for (const p of model.placements) {
    let hmin = Infinity, hmax = -Infinity, dmin = Infinity, dmax = -Infinity;
    const c = p.corners;
    for (let i = 0; i < 24; i += 3) {
      const h = s.ny * c[i] - s.nx * c[i + 1], d = s.nx * c[i] + s.ny * c[i + 1] - s.offset;
      if (h < hmin) hmin = h; if (h > hmax) hmax = h;
      if (d < dmin) dmin = d; if (d > dmax) dmax = d;
    }
    if (hmax >= s.hlo && hmin <= s.hhi && dmax >= 0 && dmin <= s.depth) out.push(p);
  }
  return out;
}

// Parameter range [t0, t1] of the segment a->b inside lo <= a + t(b - a) <= hi, narrowed from
// `r`; null when empty.
function clipAxis(r, a, b, lo, hi) {
  const d = b - a;
  if (d === 0) return a < lo || a > hi ? null : r;
  let t0 = (lo - a) / d, t1 = (hi - a) / d;
  if (t0 > t1) { const t = t0; t0 = t1; t1 = t; }
  const n0 = Math.max(r[0], t0), n1 = Math.min(r[1], t1);
  return n0 > n1 ? null : [n0, n1];
}

class LineStore {
  constructor() { this.chunks = []; this.total = 0; }
  add(h0, v0, h1, v1, layer) {
    let c = this.chunks[this.chunks.length - 1];
    if (!c || c.count === LINES_PER_CHUNK) {
      c = { coords: new Float64Array(LINES_PER_CHUNK * 4), layers: new Uint16Array(LINES_PER_CHUNK), count: 0 };
      this.chunks.push(c);
    }
    const k = c.count++;
    c.coords[k * 4] = h0; c.coords[k * 4 + 1] = v0; c.coords[k * 4 + 2] = h1; c.coords[k * 4 + 3] = v1;
    c.layers[k] = layer;
    this.total++;
  }
}

export function computeElevation(model, slice, progress) {
  const started = Date.now();
  const s = normalizeSlice(slice);
  const res = s.resolution, hlo = s.hlo, hhi = s.hhi, depth = s.depth, bottom = s.bottom, top = s.top;
  const cands = candidates(model, s);
  let scratch = new Float64Array(0);
  const projected = (p) => {
    const g = model.geometries[p.geometry];
    scratch = project(g.position, p.matrix, s, scratch);
    return scratch;
  };
  // The six tests of a triangle (three corners) or an edge (two).
  const inside = (pr, a, b, c) => {
    const ha = pr[a], hb = pr[b], hc = c < 0 ? ha : pr[c];
    const va = pr[a + 1], vb = pr[b + 1], vc = c < 0 ? va : pr[c + 1];
    const da = pr[a + 2], db = pr[b + 2], dc = c < 0 ? da : pr[c + 2];
    return Math.max(da, db, dc) >= 0 && Math.min(da, db, dc) <= depth && Math.max(ha, hb, hc) >= hlo
      && Math.min(ha, hb, hc) <= hhi && Math.min(va, vb, vc) > bottom && Math.max(va, vb, vc) < top;
  };

  let triangles = 0, vlo = Infinity, vhi = -Infinity;
  for (const p of cands) {
    const g = model.geometries[p.geometry], idx = g.index, pr = projected(p), n = triangleCount(g);
    for (let t = 0; t < n; t++) {
      const a = (idx ? idx[t * 3] : t * 3) * 3, b = (idx ? idx[t * 3 + 1] : t * 3 + 1) * 3, c = (idx ? idx[t * 3 + 2] : t * 3 + 2) * 3;
      if (!inside(pr, a, b, c)) continue;
      triangles++;
      vlo = Math.min(vlo, pr[a + 1], pr[b + 1], pr[c + 1]);
      vhi = Math.max(vhi, pr[a + 1], pr[b + 1], pr[c + 1]);
    }
  }
  if (triangles === 0) throw new Error('The slice range hits no faces. Adjust position or depth.');

  const width = Math.trunc((hhi - hlo) / res) + 2, height = Math.trunc((vhi - vlo) / res) + 2;
  const cells = width * height;
  if (!(cells <= MAX_CELLS) || !Number.isSafeInteger(cells)) {
    throw new Error('Depth buffer ' + width + ' × ' + height + ' exceeds 160 million cells. Narrow the range or increase mm/px; nothing was exported.');
  }
  progress?.({ phase: 'depth', triangles, width, height });

  const zbuf = new Float32Array(cells).fill(Infinity);
  for (const p of cands) {
    const g = model.geometries[p.geometry], idx = g.index, pr = projected(p), n = triangleCount(g);
    for (let t = 0; t < n; t++) {
      const a = (idx ? idx[t * 3] : t * 3) * 3, b = (idx ? idx[t * 3 + 1] : t * 3 + 1) * 3, c = (idx ? idx[t * 3 + 2] : t * 3 + 2) * 3;
      if (!inside(pr, a, b, c)) continue;
      rasterise(zbuf, width, height, (pr[a] - hlo) / res, (pr[a + 1] - vlo) / res, pr[a + 2],
        (pr[b] - hlo) / res, (pr[b + 1] - vlo) / res, pr[b + 2], (pr[c] - hlo) / res, (pr[c + 1] - vlo) / res, pr[c + 2], depth);
    }
  }
  const zmax = widen(zbuf, width, height);

  const store = new LineStore();
  const layerOf = new Map(), colors = [];
  let edgesUsed = 0;
  const tolerance = 3 * res + 30;
  // Samples outside these ranges are never visible: the edge is clipped to them first, so an
  // edge ending at a stray far vertex costs no more samples than one crossing the grid.
  const vMin = vlo - res, vMax = vlo + height * res;
  for (let ci = 0; ci < cands.length; ci++) {
    const p = cands[ci];
    const g = model.geometries[p.geometry];
    const key = (g.color[0] << 16) | (g.color[1] << 8) | g.color[2];
    let layer = layerOf.get(key);
    if (layer === undefined) {
      if (colors.length === MAX_LAYERS) throw new Error('The drawing has more than 65,536 material colours; hide some materials and export again.');
      layer = colors.length; layerOf.set(key, layer); colors.push(g.color.slice());
    }
    const edges = featureEdges(g);
    const pr = projected(p);
    for (let e = 0; e < edges.length; e += 2) {
      const a = edges[e] * 3, b = edges[e + 1] * 3;
      if (!inside(pr, a, b, -1)) continue;
      edgesUsed++;
      const h0 = pr[a], v0 = pr[a + 1], d0 = pr[a + 2], h1 = pr[b], v1 = pr[b + 1], d1 = pr[b + 2];
      let r = [0, 1];
      r = clipAxis(r, h0, h1, hlo, hhi);
      if (r) r = clipAxis(r, d0, d1, -1, depth);
      if (r) r = clipAxis(r, v0, v1, vMin, vMax);
      if (!r) continue;
      const t0 = r[0], t1 = r[1];
      const len = Math.hypot((h1 - h0) * (t1 - t0), (v1 - v0) * (t1 - t0));
      const n = Math.max(2, Math.trunc(len / (res / 2)) + 1);
      let runStart = -1, runEnd = -1;
      for (let k = 0; k <= n; k++) {
        const t = t0 + (t1 - t0) * (k / n);
        const h = h0 + (h1 - h0) * t, v = v0 + (v1 - v0) * t, d = d0 + (d1 - d0) * t;
        const px = Math.trunc((h - hlo) / res), py = Math.trunc((v - vlo) / res);
        const visible = d >= -1 && d <= depth && h >= hlo && h <= hhi && px >= 0 && px < width && py >= 0 && py < height
          && d <= zmax[py * width + px] + tolerance;
        if (visible) {
          if (runStart < 0) runStart = t;
          runEnd = t;
        }
        if ((!visible || k === n) && runStart >= 0) {
          if (runEnd > runStart) {
            const ah = h0 + (h1 - h0) * runStart, av = v0 + (v1 - v0) * runStart;
            const bh = h0 + (h1 - h0) * runEnd, bv = v0 + (v1 - v0) * runEnd;
            if (Math.hypot(bh - ah, bv - av) >= 1) store.add(ah, av, bh, bv, layer);
          }
          runStart = -1;
        }
      }
    }
    if (ci % 50 === 0) progress?.({ phase: 'edges', done: ci, total: cands.length, lines: store.total });
  }
  if (store.total === 0) throw new Error('The slice has no visible lines of 1 mm or longer.');
  const used = new Set();
  for (const c of store.chunks) for (let i = 0; i < c.count; i++) used.add(c.layers[i]);
  return {
    chunks: store.chunks,
    colors,
    stats: {
      lines: store.total, layers: used.size, triangles, edges: edgesUsed, instances: cands.length,
      width, height, resolution: res, seconds: (Date.now() - started) / 1000, bounds: [hlo, vlo, hhi, vhi],
    },
  };
}

// Nearest depth per cell centre covered by the triangle (cell units; barycentric test with a
// small tolerance so shared edges leave no gaps).
function rasterise(zbuf, width, height, x0, y0, d0, x1, y1, d1, x2, y2, d2, depth) {
  const den = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
  if (Math.abs(den) < 1e-12) return;
  const pxa = Math.max(Math.floor(Math.min(x0, x1, x2)), 0), pxb = Math.min(Math.ceil(Math.max(x0, x1, x2)), width - 1);
  const pya = Math.max(Math.floor(Math.min(y0, y1, y2)), 0), pyb = Math.min(Math.ceil(Math.max(y0, y1, y2)), height - 1);
  // The barycentric weights are linear in x: stepped along each row instead of recomputed.
  const au = (y1 - y2) / den, bu = (x2 - x1) / den, aw = (y2 - y0) / den, bw = (x0 - x2) / den;
  const dx = pxa + 0.5 - x2;
  for (let py = pya; py <= pyb; py++) {
    const dy = py + 0.5 - y2;
    let u = au * dx + bu * dy, w1 = aw * dx + bw * dy;
    let at = py * width + pxa;
    for (let px = pxa; px <= pxb; px++, at++, u += au, w1 += aw) {
      const w2 = 1 - u - w1;
      if (u < -1e-6 || w1 < -1e-6 || w2 < -1e-6) continue;
      const d = u * d0 + w1 * d1 + w2 * d2;
      if (d >= 0 && d <= depth && d < zbuf[at]) zbuf[at] = d;
    }
  }
}

// Largest depth over each inner cell's 3 x 3 neighbourhood; +infinity on the border. Separable:
// rows into the output, then columns in place with two saved rows.
function widen(zbuf, width, height) {
  const out = new Float32Array(width * height).fill(Infinity);
  if (width < 3 || height < 3) return out;
  for (let y = 0; y < height; y++) {
    const r = y * width;
    for (let x = 1; x < width - 1; x++) out[r + x] = Math.max(zbuf[r + x - 1], zbuf[r + x], zbuf[r + x + 1]);
  }
  let prev = out.slice(0, width), cur = new Float32Array(width);
  for (let y = 1; y < height - 1; y++) {
    const r = y * width;
    cur.set(out.subarray(r, r + width));
    for (let x = 1; x < width - 1; x++) out[r + x] = Math.max(prev[x], cur[x], out[r + width + x]);
    const t = prev; prev = cur; cur = t;
  }
  for (let x = 0; x < width; x++) { out[x] = Infinity; out[(height - 1) * width + x] = Infinity; }
  for (let y = 0; y < height; y++) { out[y * width] = Infinity; out[y * width + width - 1] = Infinity; }
  return out;
}
