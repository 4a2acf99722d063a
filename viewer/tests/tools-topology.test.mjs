// Topology tables: welding, coplanar groups, feature edges, arc centres, subsets, areas.
import test from 'node:test';
import assert from 'node:assert/strict';
import { topology, featureEdges, facesArea, circumcentre, faceAdjacency, coplanarRegion, edgeFaces } from '../tools/measure/topology.js';

// Unshared corners per triangle, as the converter writes flat-shaded meshes.
function soup(points, tris, jitter = 0) {
  const pos = [];
  tris.forEach((t, i) => t.forEach((k, j) => pos.push(...points[k].map((v) => v + (jitter && (i + j) % 2 ? jitter : 0)))));
  return { pos: Float32Array.from(pos), index: null };
}
function indexed(points, tris) {
  return { pos: Float32Array.from(points.flat()), index: Uint32Array.from(tris.flat()) };
}
const boxPts = [[0, 0, 0], [10, 0, 0], [10, 20, 0], [0, 20, 0], [0, 0, 5], [10, 0, 5], [10, 20, 5], [0, 20, 5]];
const boxTris = [[0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7]];
function polygon(n, r = 100, z = 0, cx = 0, cy = 0) {
  const pts = [[cx, cy, z]], tris = [];
  for (let k = 0; k < n; k++) { const a = k / n * 2 * Math.PI; pts.push([cx + r * Math.cos(a), cy + r * Math.sin(a), z]); }
  for (let k = 0; k < n; k++) tris.push([0, 1 + k, 1 + ((k + 1) % n)]);
  return { pts, tris };
}
const len = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
const vtx = (t, i) => [t.vertices[3 * i], t.vertices[3 * i + 1], t.vertices[3 * i + 2]];

test('a box: corners welded from unshared triangles, 6 groups, 12 feature edges and no diagonal among them', () => {
  for (const [name, m] of [['soup', soup(boxPts, boxTris)], ['indexed', indexed(boxPts, boxTris)]]) {
    const t = topology(m.pos, m.index);
    assert.equal(t.vertices.length / 3, 8, name);
    assert.equal(t.groups.length, 6, name);
    const fe = featureEdges(t);
    assert.equal(fe.length, 12, name);
    // Every feature edge runs along one axis: a diagonal would change two coordinates.
    for (const [a, b] of fe) {
      const d = [0, 1, 2].filter((k) => vtx(t, a)[k] !== vtx(t, b)[k]);
      assert.equal(d.length, 1, `${name}: edge ${vtx(t, a)} - ${vtx(t, b)}`);
    }
    assert.equal(t.edgeA.length, 18, name);
    for (const g of t.groups) { assert.equal(g.faces.length, 2); assert.equal(g.boundary.length, 4); assert.deepEqual(g.centres, []); }
  }
});

test('welding: keys are coordinates to a millionth, the first buffer vertex defines the point', () => {
  const a = topology(Float32Array.from([0, 0, 0, 1, 0, 0, 0, 1, 0, 1e-7, 0, 0, 1, 1, 0, 0, 1, 0]), null);
  assert.equal(a.vertices.length / 3, 4, '1e-7 apart welds');
  assert.equal(a.vertices[0], 0, 'first vertex wins');
  assert.equal(a.groups.length, 1);
  const b = topology(Float32Array.from([0, 0, 0, 1, 0, 0, 0, 1, 0, 2e-6, 0, 0, 1, 1, 0, 0, 1, 0]), null);
  assert.equal(b.vertices.length / 3, 5, '2e-6 apart stays apart');
});

test('arc centres: a 24-gon has one, a square and a rectangle none, a pentagon one, a triangle none', () => {
  const table = [[24, 1], [5, 1], [4, 0], [3, 0]];
  for (const [n, want] of table) {
    const { pts, tris } = polygon(n, 100, 7, 30, -40);
    const m = indexed(pts, tris);
    const t = topology(m.pos, m.index);
    assert.equal(t.groups.length, 1, `${n}-gon is one group`);
    assert.equal(t.groups[0].centres.length, want, `${n}-gon`);
    if (want) assert.ok(len(t.groups[0].centres[0], [30, -40, 7]) < 1e-4, `${n}-gon centre ${t.groups[0].centres[0]}`);
  }
  const quad = indexed([[0, 0, 0], [40, 0, 0], [40, 10, 0], [0, 10, 0]], [[0, 1, 2], [0, 2, 3]]);
  assert.deepEqual(topology(quad.pos, quad.index).groups[0].centres, []);
});

test('a 24-sided cylinder: caps give their centres; the facets are groups of their own with feature edges between them', () => {
  const n = 24, r = 50, h = 80, pts = [], tris = [];
  for (let k = 0; k < n; k++) { const a = k / n * 2 * Math.PI; pts.push([r * Math.cos(a), r * Math.sin(a), 0], [r * Math.cos(a), r * Math.sin(a), h]); }
  pts.push([0, 0, 0], [0, 0, h]);
  for (let k = 0; k < n; k++) {
    const a = 2 * k, b = 2 * ((k + 1) % n);
    tris.push([a, b, b + 1], [a, b + 1, a + 1], [2 * n, b, a], [2 * n + 1, a + 1, b + 1]);
  }
  const m = indexed(pts, tris);
  const t = topology(m.pos, m.index);
  assert.equal(t.groups.length, n + 2);
  const centres = t.groups.flatMap((g) => g.centres);
  assert.equal(centres.length, 2);
  assert.ok(centres.some((c) => len(c, [0, 0, 0]) < 1e-3) && centres.some((c) => len(c, [0, 0, h]) < 1e-3));
  assert.equal(featureEdges(t).length, 3 * n, 'rims and the seams between facets');
});

test('faces chain into one group while neighbours agree within 0.081 degrees', () => {
  // A strip of six quads folding by a fixed angle at each hinge.
  for (const [step, want] of [[0.05, 1], [0.1, 6]]) {
    const pts = [], tris = [];
    let x = 0, z = 0;
    for (let k = 0; k <= 6; k++) {
      pts.push([x, 0, z], [x, 10, z]);
      const a = k * step * Math.PI / 180;
      x += 10 * Math.cos(a); z += 10 * Math.sin(a);
    }
    for (let k = 0; k < 6; k++) tris.push([2 * k, 2 * k + 2, 2 * k + 3], [2 * k, 2 * k + 3, 2 * k + 1]);
    const m = indexed(pts, tris);
    const t = topology(Float64Array.from(m.pos), m.index);
    assert.equal(t.groups.length, want, String(step));
    assert.equal(featureEdges(t).length, want === 1 ? 14 : 14 + 5, String(step));
  }
});

test('a subset: only the given triangles count, so the cut between them and the rest becomes a feature edge', () => {
  const m = indexed(boxPts, boxTris);
  const t = topology(m.pos, m.index, new Set([2, 3, 4]));
  assert.deepEqual([...t.faceTri], [2, 3, 4]);
  assert.equal(t.groups.length, 2);
  assert.equal(t.faceOfTri.get(4), 2);
  assert.equal(t.faceOfTri.has(0), false);
  // Top square: 4 boundary edges; the front triangle, alone in the set, all 3 of its own.
  assert.equal(featureEdges(t).length, 7);
});

test('degenerate triangles join no edge: a zero-area sliver on a face does not split it', () => {
  const pts = [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0], [5, 0, 0]];
  const m = indexed(pts, [[0, 1, 2], [0, 2, 3], [0, 4, 1]]);
  const t = topology(m.pos, m.index);
  assert.equal(t.faceTri.length, 2);
  assert.equal(t.groups.length, 1);
  assert.equal(featureEdges(t).length, 4);
});

test('areas: a group sums its triangles, mapped to world space', () => {
  const m = soup(boxPts, boxTris);
  const t = topology(m.pos, m.index);
  const areas = t.groups.map((g) => facesArea(t, g.faces)).sort((a, b) => a - b);
  assert.deepEqual(areas, [50, 50, 100, 100, 200, 200]);
  const g = t.faceGroup[t.faceOfTri.get(2)];
  assert.equal(facesArea(t, t.groups[g].faces, (p) => p.map((v) => v * 25.4)), 200 * 25.4 * 25.4);
});

test('circumcentre: right angle at the hypotenuse midpoint, none for collinear points', () => {
  assert.deepEqual(circumcentre([2, 0, 0], [0, 0, 0], [0, 2, 0]), [1, 1, 0]);
  assert.equal(circumcentre([0, 0, 0], [1, 1, 1], [2, 2, 2]), null);
});

test('a face-area region from the whole-geometry adjacency is the coplanar group of the whole topology', () => {
  const n = 24, r = 50, h = 80, pts = [], tris = [];
  for (let k = 0; k < n; k++) { const a = k / n * 2 * Math.PI; pts.push([r * Math.cos(a), r * Math.sin(a), 0], [r * Math.cos(a), r * Math.sin(a), h]); }
  pts.push([0, 0, 0], [0, 0, h], [0, 0, 0]);
  for (let k = 0; k < n; k++) {
    const a = 2 * k, b = 2 * ((k + 1) % n);
    tris.push([a, b, b + 1], [a, b + 1, a + 1], [2 * n, b, a], [2 * n + 1, a + 1, b + 1]);
  }
  tris.push([2 * n, 2 * n + 2, 0]); // degenerate: no face
  for (const m of [indexed(pts, tris), soup(pts, tris)]) {
    const t = topology(m.pos, m.index), adj = faceAdjacency(m.pos, m.index);
    for (let tri = 0; tri < tris.length - 1; tri++) {
      const region = coplanarRegion(adj, tri).map((f) => adj.faceTri[f]).sort((a, b) => a - b);
      const group = t.groups[t.faceGroup[t.faceOfTri.get(tri)]].faces.map((f) => t.faceTri[f]).sort((a, b) => a - b);
      assert.deepEqual(region, group, 'triangle ' + tri);
    }
    assert.equal(coplanarRegion(adj, tris.length - 1), null);
    const cap = coplanarRegion(adj, 2);
    assert.ok(Math.abs(facesArea(adj, cap) - n / 2 * r * r * Math.sin(2 * Math.PI / n)) < 1e-6 * r * r);
  }
});

test('an edge with three faces keeps them all and is a feature edge', () => {
  const m = indexed([[0, 0, 0], [10, 0, 0], [5, 5, 0], [5, -5, 0], [5, 0, 5]], [[0, 1, 2], [1, 0, 3], [0, 1, 4]]);
  const t = topology(m.pos, m.index);
  const e = t.faceEdges[0];
  assert.deepEqual(edgeFaces(t, e), [0, 1, 2]);
  assert.equal(t.edgeFeature[e], 1);
  assert.ok(t.groups.every((g) => g.boundary.includes(e)));
});
