// Topology of a triangle mesh in its own coordinates: welded vertices, faces with normals,
// edges with the faces that use them, coplanar groups with their boundary edges and arc centres.
// Works on plain arrays (positions as x, y, z triplets; an optional index), so Node tests it.

// Faces join a group through a shared edge when their normals agree within about 0.081 degrees.
const COPLANAR_DOT = 0.999999;

// positions: array-like of x, y, z; index: array-like or null; tris: iterable of triangle numbers
// (all triangles when omitted). Triangles whose welded corners coincide or whose normal has no
// length join no edge or group (they would turn real edges into three-face edges).
export function topology(positions, index, tris = null) {
  const triCount = index ? Math.floor(index.length / 3) : Math.floor(positions.length / 9);
  const corner = index ? (k) => index[k] : (k) => k;
  const coords = [];
  const keys = []; // the rounded coordinates of each welded vertex
  const welded = new Map(); // buffer vertex -> welded number
  const buckets = new Map(); // hash of the rounded coordinates -> welded number or a list of them
  const weld = (bv) => {
    let w = welded.get(bv);
    if (w !== undefined) return w;
    const x = positions[bv * 3], y = positions[bv * 3 + 1], z = positions[bv * 3 + 2];
    // The key is the three coordinates in millionths, to the nearest integer.
    const rx = Math.round(x * 1e6), ry = Math.round(y * 1e6), rz = Math.round(z * 1e6);
    const h = ((rx % 1048573) * 1048583 + (ry % 1048573)) * 31 + (rz % 1048573);
    const at = buckets.get(h);
    const same = (k) => keys[3 * k] === rx && keys[3 * k + 1] === ry && keys[3 * k + 2] === rz;
    if (at !== undefined) w = typeof at === 'number' ? (same(at) ? at : undefined) : at.find(same);
    if (w === undefined) {
      w = coords.length / 3;
      coords.push(x, y, z);
      keys.push(rx, ry, rz);
      if (at === undefined) buckets.set(h, w);
      else if (typeof at === 'number') buckets.set(h, [at, w]);
      else at.push(w);
    }
    welded.set(bv, w);
    return w;
  };
  if (!tris) {
    const n = Math.floor(positions.length / 3);
    for (let bv = 0; bv < n; bv++) weld(bv);
  }
  const list = tris ? [...tris] : Array.from({ length: triCount }, (_, t) => t);

  const faceTri = [], faceVerts = [], faceNormal = [], faceEdges = [];
  const edgeA = [], edgeB = [], edgeFaces = [];
  const edgeOf = new Map();
  const faceOfTri = new Map();
  for (const t of list) {
    if (!(t >= 0 && t < triCount) || faceOfTri.has(t)) continue;
    const a = weld(corner(3 * t)), b = weld(corner(3 * t + 1)), c = weld(corner(3 * t + 2));
    if (a === b || b === c || a === c) continue;
    const ux = coords[3 * b] - coords[3 * a], uy = coords[3 * b + 1] - coords[3 * a + 1], uz = coords[3 * b + 2] - coords[3 * a + 2];
    const vx = coords[3 * c] - coords[3 * a], vy = coords[3 * c + 1] - coords[3 * a + 1], vz = coords[3 * c + 2] - coords[3 * a + 2];
    const nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const len = Math.hypot(nx, ny, nz);
    if (!(len > 0)) continue;
    const f = faceTri.length;
    faceOfTri.set(t, f);
    faceTri.push(t);
    faceVerts.push(a, b, c);
    faceNormal.push(nx / len, ny / len, nz / len);
    for (let k = 0; k < 3; k++) {
      const p = k === 0 ? a : k === 1 ? b : c, q = k === 0 ? b : k === 1 ? c : a;
      // Welded numbers stay far below 2^26, so the pair is one exact number.
      const key = p < q ? p * 67108864 + q : q * 67108864 + p;
      let e = edgeOf.get(key);
      if (e === undefined) { e = edgeA.length; edgeOf.set(key, e); edgeA.push(p); edgeB.push(q); edgeFaces.push([]); }
      edgeFaces[e].push(f);
      faceEdges.push(e);
    }
  }

  const F = faceTri.length;
  const faceGroup = new Int32Array(F).fill(-1);
  const groups = [];
  const dot = (f, h) => faceNormal[3 * f] * faceNormal[3 * h] + faceNormal[3 * f + 1] * faceNormal[3 * h + 1] + faceNormal[3 * f + 2] * faceNormal[3 * h + 2];
  for (let seed = 0; seed < F; seed++) {
    if (faceGroup[seed] >= 0) continue;
    const g = groups.length;
    const members = [seed];
    faceGroup[seed] = g;
    for (let at = 0; at < members.length; at++) {
      const f = members[at];
      for (let k = 0; k < 3; k++) {
        for (const h of edgeFaces[faceEdges[3 * f + k]]) {
          if (faceGroup[h] < 0 && dot(f, h) > COPLANAR_DOT) { faceGroup[h] = g; members.push(h); }
        }
      }
    }
    groups.push({ faces: members, boundary: [], centres: [] });
  }

  const E = edgeA.length;
  const edgeFeature = new Uint8Array(E);
  for (let e = 0; e < E; e++) {
    const fs = edgeFaces[e];
    if (fs.length === 2 && faceGroup[fs[0]] === faceGroup[fs[1]]) continue;
    edgeFeature[e] = 1;
    for (let k = 0; k < fs.length; k++) {
      const g = faceGroup[fs[k]];
      let first = true;
      for (let j = 0; j < k; j++) if (faceGroup[fs[j]] === g) { first = false; break; }
      if (first) groups[g].boundary.push(e);
    }
  }
  const vertices = Float64Array.from(coords);
  for (const g of groups) g.centres = arcCentres(vertices, g.boundary, edgeA, edgeB);
  return { vertices, faceTri, faceVerts, faceNormal, faceEdges, faceGroup, faceOfTri, edgeA, edgeB, edgeFaces, edgeFeature, groups };
}

// A boundary vertex with two neighbours whose circumcircle also holds the next vertex on each side
// (five consecutive boundary vertices on one circle) gives that circle's centre, once per group.
function arcCentres(V, boundary, edgeA, edgeB) {
  // Five vertices in a row need at least four boundary edges.
  if (boundary.length < 4) return [];
  const nb = new Map();
  const link = (p, q) => { if (!nb.has(p)) nb.set(p, []); nb.get(p).push(q); };
  for (const e of boundary) { link(edgeA[e], edgeB[e]); link(edgeB[e], edgeA[e]); }
  const pt = (i) => [V[3 * i], V[3 * i + 1], V[3 * i + 2]];
  const other = (of, not) => { const n = nb.get(of); return n && n.length === 2 ? (n[0] === not ? n[1] : n[0]) : undefined; };
  const centres = [];
  for (const [v, n] of nb) {
    if (n.length !== 2) continue;
    const [l, r] = n;
    const ll = other(l, v), rr = other(r, v);
    if (ll === undefined || rr === undefined || ll === rr || ll === r || rr === l || ll === v || rr === v) continue;
    const c = circumcentre(pt(l), pt(v), pt(r));
    if (!c) continue;
    const P = pt(v);
    const radius = Math.hypot(c[0] - P[0], c[1] - P[1], c[2] - P[2]);
    const tol = Math.max(radius * 1e-4, 1e-5);
    const onCircle = (i) => { const q = pt(i); return Math.abs(Math.hypot(q[0] - c[0], q[1] - c[1], q[2] - c[2]) - radius) <= tol; };
    if (!onCircle(ll) || !onCircle(rr)) continue;
    if (centres.some((k) => Math.hypot(k[0] - c[0], k[1] - c[1], k[2] - c[2]) <= 4 * tol)) continue;
    centres.push(c);
  }
  return centres;
}

// Centre of the circle through a, v, b; null when the chords are (nearly) parallel.
export function circumcentre(a, v, b) {
  const p = [a[0] - v[0], a[1] - v[1], a[2] - v[2]], q = [b[0] - v[0], b[1] - v[1], b[2] - v[2]];
  const x = [p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]];
  const d = 2 * (x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  if (d < 1e-16) return null;
  const pp = p[0] * p[0] + p[1] * p[1] + p[2] * p[2], qq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
  // ((|p|^2 q - |q|^2 p) x (p x q)) / (2 |p x q|^2)
  const w = [pp * q[0] - qq * p[0], pp * q[1] - qq * p[1], pp * q[2] - qq * p[2]];
  const u = [w[1] * x[2] - w[2] * x[1], w[2] * x[0] - w[0] * x[2], w[0] * x[1] - w[1] * x[0]];
  return [v[0] + u[0] / d, v[1] + u[1] / d, v[2] + u[2] / d];
}

export function featureEdges(t) {
  const out = [];
  for (let e = 0; e < t.edgeA.length; e++) if (t.edgeFeature[e]) out.push([t.edgeA[e], t.edgeB[e]]);
  return out;
}

// Area of a group with its corners mapped by `toWorld` ([x, y, z] -> [x, y, z]).
export function groupArea(t, g, toWorld = (p) => p) {
  let sum = 0;
  const V = t.vertices;
  for (const f of t.groups[g].faces) {
    const [a, b, c] = [0, 1, 2].map((k) => { const i = t.faceVerts[3 * f + k]; return toWorld([V[3 * i], V[3 * i + 1], V[3 * i + 2]]); });
    const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]], v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    sum += Math.hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]) / 2;
  }
  return sum;
}
