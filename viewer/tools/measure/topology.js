// Topology of a triangle mesh in its own coordinates: welded vertices, faces with normals,
// edges with the faces that use them, coplanar groups with their boundary edges and arc centres.
// Works on plain arrays (positions as x, y, z triplets; an optional index), so Node tests it.

// Faces join a group through a shared edge when their normals agree within about 0.081 degrees.
const COPLANAR_DOT = 0.999999;

// Welded vertices, faces and edges of the given triangles (all when `list` is null), in typed
// arrays so that a whole geometry stays a few times its position bytes. Triangles whose welded
// corners coincide or whose normal has no length join no edge (they would turn real edges into
// three-face edges). Edges keep their first two faces in edgeF0/edgeF1 and any further ones in
// edgeMore (edge -> list).
function buildFaces(positions, index, list) {
  const triCount = index ? Math.floor(index.length / 3) : Math.floor(positions.length / 9);
  const nBuffer = Math.floor(positions.length / 3);
  const coords = [], keys = [];
  // Buffer vertex -> welded number + 1 (0: not welded yet); a map for a few triangles of a large
  // buffer, an array for the whole of it.
  const welded = list ? new Map() : new Int32Array(nBuffer);
  const weldedOf = list ? (bv) => welded.get(bv) : (bv) => welded[bv];
  const setWelded = list ? (bv, w) => welded.set(bv, w) : (bv, w) => { welded[bv] = w; };
  const buckets = new Map(); // hash of the rounded coordinates -> welded number or a list of them
  const weld = (bv) => {
    const known = weldedOf(bv);
    if (known) return known - 1;
    const x = positions[bv * 3], y = positions[bv * 3 + 1], z = positions[bv * 3 + 2];
    // The key is the three coordinates in millionths, to the nearest integer.
    const rx = Math.round(x * 1e6), ry = Math.round(y * 1e6), rz = Math.round(z * 1e6);
    const h = ((rx % 1048573) * 1048583 + (ry % 1048573)) * 31 + (rz % 1048573);
    const at = buckets.get(h);
    let w;
    if (typeof at === 'number') { if (keys[3 * at] === rx && keys[3 * at + 1] === ry && keys[3 * at + 2] === rz) w = at; }
    else if (at) for (const k of at) if (keys[3 * k] === rx && keys[3 * k + 1] === ry && keys[3 * k + 2] === rz) { w = k; break; }
    if (w === undefined) {
      w = coords.length / 3;
      coords.push(x, y, z);
      keys.push(rx, ry, rz);
      if (at === undefined) buckets.set(h, w);
      else if (typeof at === 'number') buckets.set(h, [at, w]);
      else at.push(w);
    }
    setWelded(bv, w + 1);
    return w;
  };
  // The whole geometry welds its buffer vertices in buffer order: the first with a key defines it.
  if (!list) for (let bv = 0; bv < nBuffer; bv++) weld(bv);
  const corner = index ? (k) => index[k] : (k) => k;
  const faceTri = [], faceVerts = [], faceNormal = [], faceEdges = [];
  const edgeA = [], edgeB = [], edgeF0 = [], edgeF1 = [], edgeMore = new Map();
  const edgeOf = new Map();
  // Triangle -> face: a map for a subset, an array (-1 = no face) for the whole geometry.
  const faceOfTri = list ? new Map() : null;
  const triFace = list ? null : new Int32Array(triCount).fill(-1);
  const count = list ? list.length : triCount;
  for (let at = 0; at < count; at++) {
    const t = list ? list[at] : at;
    if (!(t >= 0 && t < triCount) || (list && faceOfTri.has(t))) continue;
    const a = weld(corner(3 * t)), b = weld(corner(3 * t + 1)), c = weld(corner(3 * t + 2));
    if (a === b || b === c || a === c) continue;
    const ux = coords[3 * b] - coords[3 * a], uy = coords[3 * b + 1] - coords[3 * a + 1], uz = coords[3 * b + 2] - coords[3 * a + 2];
    const vx = coords[3 * c] - coords[3 * a], vy = coords[3 * c + 1] - coords[3 * a + 1], vz = coords[3 * c + 2] - coords[3 * a + 2];
    const nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const len = Math.hypot(nx, ny, nz);
    if (!(len > 0)) continue;
    const f = faceTri.length;
    if (list) faceOfTri.set(t, f); else triFace[t] = f;
    faceTri.push(t);
    faceVerts.push(a, b, c);
    faceNormal.push(nx / len, ny / len, nz / len);
    for (let k = 0; k < 3; k++) {
      const p = k === 0 ? a : k === 1 ? b : c, q = k === 0 ? b : k === 1 ? c : a;
      // Welded numbers stay far below 2^26, so the pair is one exact number.
      const key = p < q ? p * 67108864 + q : q * 67108864 + p;
      let e = edgeOf.get(key);
      if (e === undefined) { e = edgeA.length; edgeOf.set(key, e); edgeA.push(p); edgeB.push(q); edgeF0.push(f); edgeF1.push(-1); }
      else if (edgeF1[e] < 0) edgeF1[e] = f;
      else { if (!edgeMore.has(e)) edgeMore.set(e, []); edgeMore.get(e).push(f); }
      faceEdges.push(e);
    }
  }
  return {
    vertices: Float64Array.from(coords), faceTri: Int32Array.from(faceTri), faceVerts: Int32Array.from(faceVerts),
    faceNormal: Float64Array.from(faceNormal), faceEdges: Int32Array.from(faceEdges), faceOfTri, triFace,
    edgeA: Int32Array.from(edgeA), edgeB: Int32Array.from(edgeB), edgeF0: Int32Array.from(edgeF0), edgeF1: Int32Array.from(edgeF1), edgeMore,
  };
}

// The faces of an edge, in the order they were met.
export function edgeFaces(t, e) {
  const out = [t.edgeF0[e]];
  if (t.edgeF1[e] >= 0) out.push(t.edgeF1[e]);
  const more = t.edgeMore.get(e);
  return more ? out.concat(more) : out;
}

const normalDot = (N, f, h) => N[3 * f] * N[3 * h] + N[3 * f + 1] * N[3 * h + 1] + N[3 * f + 2] * N[3 * h + 2];

// Breadth-first from `seed`: a face joins through a shared edge when its normal agrees with the
// face it is reached from. `mark` (per face, -1 = free) receives `label`.
function flood(t, seed, mark, label) {
  const members = [seed];
  mark[seed] = label;
  for (let at = 0; at < members.length; at++) {
    const f = members[at];
    const join = (h) => { if (h >= 0 && mark[h] < 0 && normalDot(t.faceNormal, f, h) > COPLANAR_DOT) { mark[h] = label; members.push(h); } };
    for (let k = 0; k < 3; k++) {
      const e = t.faceEdges[3 * f + k];
      join(t.edgeF0[e]);
      join(t.edgeF1[e]);
      if (t.edgeMore.size) for (const h of t.edgeMore.get(e) ?? []) join(h);
    }
  }
  return members;
}

// positions: array-like of x, y, z; index: array-like or null; tris: iterable of triangle numbers
// (all triangles when omitted). Answers the faces and edges of buildFaces with the coplanar
// groups ({faces, boundary, centres}), each face's group and the feature flag of each edge: an
// edge without exactly two faces, or between two groups.
export function topology(positions, index, tris = null) {
  const t = buildFaces(positions, index, tris ? [...tris] : null);
  if (!t.faceOfTri) t.faceOfTri = new Map(Array.from(t.faceTri, (tri, f) => [tri, f]));
  const F = t.faceTri.length, E = t.edgeA.length;
  const faceGroup = new Int32Array(F).fill(-1);
  const groups = [];
  for (let seed = 0; seed < F; seed++) {
    if (faceGroup[seed] < 0) groups.push({ faces: flood(t, seed, faceGroup, groups.length), boundary: [], centres: [] });
  }
  const edgeFeature = new Uint8Array(E);
  for (let e = 0; e < E; e++) {
    const f0 = t.edgeF0[e], f1 = t.edgeF1[e];
    if (f1 >= 0 && !t.edgeMore.has(e) && faceGroup[f0] === faceGroup[f1]) continue;
    edgeFeature[e] = 1;
    if (!t.edgeMore.has(e)) {
      groups[faceGroup[f0]].boundary.push(e);
      if (f1 >= 0 && faceGroup[f1] !== faceGroup[f0]) groups[faceGroup[f1]].boundary.push(e);
      continue;
    }
    const seen = [];
    for (const f of edgeFaces(t, e)) if (!seen.includes(faceGroup[f])) { seen.push(faceGroup[f]); groups[faceGroup[f]].boundary.push(e); }
  }
  for (const g of groups) g.centres = arcCentres(t.vertices, g.boundary, t.edgeA, t.edgeB);
  return { ...t, faceGroup, edgeFeature, groups };
}

// What a face-area click needs of a whole geometry, kept per geometry: the faces and edges
// without groups (a large mesh has as many groups as it has flat regions); triFace maps a
// triangle number to its face (-1 for a degenerate triangle).
export const faceAdjacency = (positions, index) => buildFaces(positions, index, null);

// The coplanar group of a triangle's face, as topology() would form it (groups are the connected
// parts of the agreeing-neighbour relation, so flooding from any member gives the same faces).
export function coplanarRegion(adj, tri) {
  const f = adj.triFace[tri];
  if (!(f >= 0)) return null;
  return flood(adj, f, new Int32Array(adj.faceTri.length).fill(-1), 0);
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

// Area of a list of faces with their corners mapped by `toWorld` ([x, y, z] -> [x, y, z]).
export function facesArea(t, faces, toWorld = (p) => p) {
  let sum = 0;
  const V = t.vertices;
  for (const f of faces) {
    const [a, b, c] = [0, 1, 2].map((k) => { const i = t.faceVerts[3 * f + k]; return toWorld([V[3 * i], V[3 * i + 1], V[3 * i + 2]]); });
    const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]], v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    sum += Math.hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]) / 2;
  }
  return sum;
}
