// Geometry arithmetic of the IFC scene: the worker's interleaved vertices split into positions
// and normals, and copies of geometries transformed by their placements and merged into one
// vertex and index list. Each copy gets its own vertices: welding joins equal positions within a
// copy, never across copies, so every merged vertex belongs to exactly one object.

// Six floats per vertex (position, normal) -> {positions, normals}.
export function splitVertices(vertices) {
  const n = Math.floor(vertices.length / 6);
  const positions = new Float32Array(n * 3), normals = new Float32Array(n * 3);
  for (let v = 0; v < n; v++) {
    positions[3 * v] = vertices[6 * v]; positions[3 * v + 1] = vertices[6 * v + 1]; positions[3 * v + 2] = vertices[6 * v + 2];
    normals[3 * v] = vertices[6 * v + 3]; normals[3 * v + 1] = vertices[6 * v + 4]; normals[3 * v + 2] = vertices[6 * v + 5];
  }
  return { positions, normals };
}

// Equal positions (the same float bits) of one geometry joined: remap[v] is the welded vertex of
// v, unique[w] the first source vertex of welded vertex w.
export function weldMap(positions) {
  const n = positions.length / 3;
  const bits = new Uint32Array(positions.buffer, positions.byteOffset, n * 3);
  let size = 16;
  while (size < n * 2) size *= 2;
  const table = new Int32Array(size).fill(-1);
  const remap = new Uint32Array(n);
  const unique = [];
  for (let v = 0; v < n; v++) {
    const a = bits[3 * v], b = bits[3 * v + 1], c = bits[3 * v + 2];
    let h = (Math.imul(a, 73856093) ^ Math.imul(b, 19349663) ^ Math.imul(c, 83492791)) & (size - 1);
    for (;;) {
      const w = table[h];
      if (w < 0) { table[h] = unique.length; remap[v] = unique.length; unique.push(v); break; }
      const u = unique[w];
      if (bits[3 * u] === a && bits[3 * u + 1] === b && bits[3 * u + 2] === c) { remap[v] = w; break; }
      h = (h + 1) & (size - 1);
    }
  }
  return { remap, unique: Uint32Array.from(unique) };
}

// Rows of the inverse transpose of a column-major 4x4 matrix's linear part (null when singular).
export function normalMatrix(m) {
  const a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
  const A = e * i - f * h, B = f * g - d * i, C = d * h - e * g;
  const det = a * A + b * B + c * C;
  if (!Number.isFinite(det) || Math.abs(det) < 1e-30) return null;
  const s = 1 / det;
  return [A * s, B * s, C * s, (c * h - b * i) * s, (a * i - c * g) * s, (b * g - a * h) * s,
    (b * f - c * e) * s, (c * d - a * f) * s, (a * e - b * d) * s];
}

// copies: [{geometry: {positions, normals, index}, matrix (16, column-major), id}];
// options: {normals: keep and transform normals, weld: join equal positions within each copy}.
// Answers {positions, normals (or null), index, ranges: [{start, count, id}]}: ranges are the
// consecutive index ranges of the copies, in copy order.
export function mergeCopies(copies, { normals: withNormals = true, weld = false } = {}) {
  const welds = new Map();
  const weldOf = (g) => { if (!welds.has(g)) welds.set(g, weldMap(g.positions)); return welds.get(g); };
  let vCount = 0, iCount = 0;
  for (const c of copies) {
    vCount += weld ? weldOf(c.geometry).unique.length : c.geometry.positions.length / 3;
    iCount += c.geometry.index.length;
  }
  const positions = new Float32Array(vCount * 3);
  const normals = withNormals ? new Float32Array(vCount * 3) : null;
  const index = new Uint32Array(iCount);
  const ranges = [];
  let vAt = 0, iAt = 0;
  for (const c of copies) {
    const g = c.geometry, m = c.matrix;
    const w = weld ? weldOf(g) : null;
    const count = w ? w.unique.length : g.positions.length / 3;
    const nm = normals ? normalMatrix(m) : null;
    for (let k = 0; k < count; k++) {
      const v = w ? w.unique[k] : k;
      const x = g.positions[3 * v], y = g.positions[3 * v + 1], z = g.positions[3 * v + 2];
      const o = 3 * (vAt + k);
      positions[o] = m[0] * x + m[4] * y + m[8] * z + m[12];
      positions[o + 1] = m[1] * x + m[5] * y + m[9] * z + m[13];
      positions[o + 2] = m[2] * x + m[6] * y + m[10] * z + m[14];
      if (normals) {
        const nx = g.normals[3 * v], ny = g.normals[3 * v + 1], nz = g.normals[3 * v + 2];
        let tx = nx, ty = ny, tz = nz;
        if (nm) { tx = nm[0] * nx + nm[1] * ny + nm[2] * nz; ty = nm[3] * nx + nm[4] * ny + nm[5] * nz; tz = nm[6] * nx + nm[7] * ny + nm[8] * nz; }
        const len = Math.hypot(tx, ty, tz) || 1;
        normals[o] = tx / len; normals[o + 1] = ty / len; normals[o + 2] = tz / len;
      }
    }
    for (let t = 0; t < g.index.length; t++) index[iAt + t] = vAt + (w ? w.remap[g.index[t]] : g.index[t]);
    ranges.push({ start: iAt, count: g.index.length, id: c.id });
    vAt += count;
    iAt += g.index.length;
  }
  return { positions, normals, index, ranges };
}
