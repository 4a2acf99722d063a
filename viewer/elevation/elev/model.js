// The elevation engine's model: geometries shared per triangle source, placements (a matrix
// each), and their bounds. Frame: application coordinates and DXF output are both millimetres,
// Z up (the viewer's world frame). The engine never uses the edges the viewer displays (they may
// have lost their colour or been cut); it computes its own from the triangles.

// Column-major 4x4: the element in row r, column c is at c * 4 + r.
export const IDENTITY = Object.freeze([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);

// GLB (Y up) to application (Z up): (x, y, z) -> (x, -z, y), the +90 degree turn about X that
// the viewer gives a loaded model.
export const TO_APP = Object.freeze([1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1]);

export function multiply(a, b) {
  const out = new Array(16);
  for (let c = 0; c < 4; c++) {
    for (let r = 0; r < 4; r++) {
      out[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] + a[12 + r] * b[c * 4 + 3];
    }
  }
  return out;
}

// T x R x S; the quaternion is used as stored (not normalised), as glTF readers do.
export function composeTRS(t = [0, 0, 0], q = [0, 0, 0, 1], s = [1, 1, 1]) {
  const [x, y, z, w] = q;
  const xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
  return [
    (1 - 2 * (yy + zz)) * s[0], (2 * (xy + wz)) * s[0], (2 * (xz - wy)) * s[0], 0,
    (2 * (xy - wz)) * s[1], (1 - 2 * (xx + zz)) * s[1], (2 * (yz + wx)) * s[1], 0,
    (2 * (xz + wy)) * s[2], (2 * (yz - wx)) * s[2], (1 - 2 * (xx + yy)) * s[2], 0,
    t[0], t[1], t[2], 1,
  ];
}

export function compose(node) {
  if (Array.isArray(node.matrix)) return node.matrix.slice(0, 16);
  return composeTRS(node.translation, node.rotation, node.scale);
}

// A linear colour channel 0..1 as an sRGB byte: the transfer the viewer's renderer applies, so
// one material gives the same layer colour whichever road the model took.
export function linearToSrgbByte(c) {
  const v = Math.min(1, Math.max(0, c));
  const s = v < 0.0031308 ? v * 12.92 : 1.055 * Math.pow(v, 1 / 2.4) - 0.055;
  return Math.round(s * 255);
}

function fail(message) { throw new Error(message); }

function checkGeometry(g) {
  const pos = g.position;
  if (!pos || typeof pos.length !== 'number' || pos.length === 0 || pos.length % 3 !== 0) {
    fail('Geometry is not made of complete triangles.');
  }
  const vertices = pos.length / 3;
  const idx = g.index;
  const corners = idx ? idx.length : vertices;
  if (corners % 3 !== 0) fail('Geometry is not made of complete triangles.');
  const b = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
  for (let i = 0; i < pos.length; i += 3) {
    const x = pos[i], y = pos[i + 1], z = pos[i + 2];
    if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(z)) fail('Geometry has non-finite coordinates.');
    if (x < b[0]) b[0] = x; if (x > b[3]) b[3] = x;
    if (y < b[1]) b[1] = y; if (y > b[4]) b[4] = y;
    if (z < b[2]) b[2] = z; if (z > b[5]) b[5] = z;
  }
  if (idx) {
    for (let i = 0; i < idx.length; i++) {
      const v = idx[i];
      if (!Number.isInteger(v) || v < 0 || v >= vertices) fail('Vertex index out of range.');
    }
  }
  const c = g.color;
  if (!c || c.length !== 3 || ![0, 1, 2].every((i) => Number.isInteger(c[i]) && c[i] >= 0 && c[i] <= 255)) {
    fail('Invalid material colour.');
  }
  g.bounds = b;
}

// The 8 corners of a box under an affine matrix: x in {min, max} outermost, then y, then z.
export function boxCorners(b, m) {
  const out = new Array(24);
  let k = 0;
  for (const x of [b[0], b[3]]) {
    for (const y of [b[1], b[4]]) {
      for (const z of [b[2], b[5]]) {
        out[k++] = m[0] * x + m[4] * y + m[8] * z + m[12];
        out[k++] = m[1] * x + m[5] * y + m[9] * z + m[13];
        out[k++] = m[2] * x + m[6] * y + m[10] * z + m[14];
      }
    }
  }
  return out;
}

export function prepareModel(model) {
  const geometries = model?.geometries ?? [];
  const placements = model?.placements ?? [];
  for (const g of geometries) checkGeometry(g);
  const bounds = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
  for (const p of placements) {
    const g = Number.isInteger(p.geometry) ? geometries[p.geometry] : undefined;
    const m = p.matrix;
    if (!g || !m || m.length !== 16) fail('Invalid block matrix.');
    for (let i = 0; i < 16; i++) if (!Number.isFinite(m[i])) fail('Invalid block matrix.');
    p.corners = boxCorners(g.bounds, m);
    for (let i = 0; i < 24; i += 3) {
      for (let a = 0; a < 3; a++) {
        const v = p.corners[i + a];
        if (v < bounds[a]) bounds[a] = v;
        if (v > bounds[3 + a]) bounds[3 + a] = v;
      }
    }
  }
  if (placements.length === 0) fail('No triangle faces to export.');
  model.bounds = bounds;
  return model;
}
