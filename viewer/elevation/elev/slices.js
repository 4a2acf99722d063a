// The slice record and its frame. A slice is a vertical cut plane, a viewing direction, a depth
// behind the plane and a horizontal range. In its frame a world point has h (to the viewer's
// right), v = z (height) and d (depth behind the plane); the drawing's X is h and its Y is v, so
// elevations keep true heights.

const SLICE_DEFAULTS = { resolution: 25, bottom: -50000, top: 250000 };
const NUMBER_FIELDS = ['cut', 'depth', 'lo', 'hi', 'resolution', 'bottom', 'top'];

export function normalizeSlice(input) {
  const s = { ...SLICE_DEFAULTS, ...input };
  for (const f of NUMBER_FIELDS) {
    if (typeof s[f] !== 'number' || !Number.isFinite(s[f])) throw new Error('Slice: ' + f + ' must be a finite number.');
  }
  if (s.depth <= 0 || s.resolution <= 0 || s.hi <= s.lo || s.top <= s.bottom) {
    throw new Error('Depth, range and mm/px must be positive.');
  }
  if (s.angle !== undefined) {
    if (typeof s.angle !== 'number' || !Number.isFinite(s.angle)) throw new Error('Invalid elevation angle.');
    const a = s.angle * Math.PI / 180;
    s.nx = Math.cos(a); s.ny = Math.sin(a);
    s.offset = s.cut; s.hlo = s.lo; s.hhi = s.hi;
    return s;
  }
  if (s.axis !== 'x' && s.axis !== 'y') throw new Error('Elevation axis must be x or y.');
  const sign = s.flip ? 1 : -1;
  if (s.axis === 'x') { s.nx = sign; s.ny = 0; } else { s.nx = 0; s.ny = sign; }
  // (+ 0 and 0 - x: a plane or range at 0 stays +0, never -0, in tables and texts.)
  s.offset = s.cut * sign + 0;
  // lo/hi stay plain world coordinates: reversed where h runs against the world axis.
  const reversed = (s.axis === 'y' && !s.flip) || (s.axis === 'x' && s.flip);
  if (reversed) { s.hlo = 0 - s.hi; s.hhi = 0 - s.lo; } else { s.hlo = s.lo; s.hhi = s.hi; }
  return s;
}

// h, v, d of every vertex of `positions` under the affine `matrix`; `out` is reused when large
// enough (callers project placement after placement into one buffer).
export function project(positions, matrix, slice, out) {
  const n = positions.length / 3;
  const r = out && out.length >= n * 3 ? out : new Float64Array(n * 3);
  const m = matrix, nx = slice.nx, ny = slice.ny, off = slice.offset;
  for (let i = 0, j = 0; i < n; i++, j += 3) {
    const x = positions[j], y = positions[j + 1], z = positions[j + 2];
    const wx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const wy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const wz = m[2] * x + m[6] * y + m[10] * z + m[14];
    r[j] = ny * wx - nx * wy;
    r[j + 1] = wz;
    r[j + 2] = nx * wx + ny * wy - off;
  }
  return r;
}

// The same for one world point.
export function projectPoint(x, y, z, slice) {
  return [slice.ny * x - slice.nx * y, z, slice.nx * x + slice.ny * y - slice.offset];
}
