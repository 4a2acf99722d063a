// Feature edges and raster hidden-line removal, with the box-before-wall golden scene.
import test from 'node:test';
import assert from 'node:assert/strict';
import { featureEdges, computeElevation, prepareModel, IDENTITY } from '../qw3d-elevation-worker.js';
import { boxGeometry } from './scenes.mjs';

const fails = (fn, message, name) => assert.throws(fn, (e) => { assert.equal(e.message, message, name); return true; }, name);
const geometry = (position, index) => ({ position: new Float64Array(position), index: index && new Uint32Array(index), color: [0, 0, 0] });
const edgeSet = (g) => { const e = featureEdges(g); const out = []; for (let i = 0; i < e.length; i += 2) out.push(e[i] + '-' + e[i + 1]); return out.sort(); };

// Two triangles sharing the edge (0, 0, 0)-(1000, 0, 0), the second turned up by `deg` degrees.
function hinge(deg) {
  const a = deg * Math.PI / 180;
  return geometry([0, 0, 0, 1000, 0, 0, 500, -1000, 0, 500, 1000 * Math.cos(a), 1000 * Math.sin(a)], [0, 1, 2, 1, 0, 3]);
}

test('feature edges: outlines and folds of more than 20 degrees, never flat diagonals or edges of three faces', () => {
  const cases = [
    ['a flat square: four sides, no diagonal', geometry([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0], [0, 1, 2, 0, 2, 3]), ['0-1', '0-3', '1-2', '2-3']],
    ['two coplanar faces wound against each other', geometry([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0], [0, 1, 2, 0, 3, 2]), ['0-1', '0-2', '0-3', '1-2', '2-3']],
    ['a fold of 15 degrees', hinge(15), ['0-2', '0-3', '1-2', '1-3']],
    ['a fold of 25 degrees', hinge(25), ['0-1', '0-2', '0-3', '1-2', '1-3']],
    ['three walls meeting along one line', geometry([0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, -1, -1, 0], [0, 1, 2, 0, 1, 3, 0, 1, 4]),
      ['0-2', '0-3', '0-4', '1-2', '1-3', '1-4']],
    ['unwelded copies of shared corners', geometry([0, 0, 0, 1, 0, 0, 1, 1, 0, 1.000000001e3 / 1e3, 1, 0, 0, 1, 0, -0, 0, 0]), ['0-1', '0-4', '1-2', '2-4']],
    ['a degenerate face neither hides nor adds an edge', geometry([0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0], [0, 1, 2, 0, 1, 3]), ['0-1', '0-2', '1-2']],
  ];
  for (const [name, g, expected] of cases) assert.deepEqual(edgeSet(g), expected, name);
  // Coordinates 1000.000000001 and 1000.0 weld, and -0 and +0: the two faces then share a flat
  // edge, which is not drawn.
  const w = geometry([1000.000000001, 0, 0, 0, 1000, 0, -0, 0, 0, 1000, 0, 0, 0, 0, 0, 500, -1000, 0]);
  assert.deepEqual(edgeSet(w), ['0-1', '0-5', '1-2', '2-5']);
  // Computed once and kept.
  assert.equal(featureEdges(w), featureEdges(w));
});

// The golden scene: a wall 10 m wide and 3 m high, 5 m behind the cut plane, and a box in front
// of it that covers the middle third of the wall's left edge; looking toward +Y.
function boxBeforeWall() {
  const wall = boxGeometry([0, 5000, 0], [10000, 5200, 3000], [200, 200, 200]);
  const box = boxGeometry([-500, 1000, 500], [1500, 2000, 1500], [214, 40, 40]);
  return prepareModel({ geometries: [wall, box], placements: [{ geometry: 0, matrix: [...IDENTITY] }, { geometry: 1, matrix: [...IDENTITY] }] });
}
const frontSlice = { id: 'A1', axis: 'y', flip: true, cut: 0, depth: 10000, lo: -1000, hi: 11000 };

function linesOf(result) {
  const out = [];
  for (const c of result.chunks) {
    for (let i = 0; i < c.count; i++) {
      let [h0, v0, h1, v1] = c.coords.subarray(i * 4, i * 4 + 4);
      if (h0 > h1 || (h0 === h1 && v0 > v1)) [h0, v0, h1, v1] = [h1, v1, h0, v0];
      out.push({ layer: c.layers[i], line: [h0, v0, h1, v1] });
    }
  }
  return out;
}

test('golden: a box before a wall hides the middle of the wall\'s left edge and nothing else', () => {
  const progress = [];
  const r = computeElevation(boxBeforeWall(), frontSlice, (p) => progress.push(p));
  assert.deepEqual(r.colors, [[200, 200, 200], [214, 40, 40]]);
  // Front and back edges of each box coincide in the view; depth edges are points and dropped.
  const expected = [
    [0, [0, 0, 10000, 0]], [0, [0, 3000, 10000, 3000]], [0, [10000, 0, 10000, 3000]],
    [0, [0, 0, 0, 500]], [0, [0, 1500, 0, 3000]],
    [1, [-500, 500, 1500, 500]], [1, [-500, 1500, 1500, 1500]], [1, [-500, 500, -500, 1500]], [1, [1500, 500, 1500, 1500]],
  ];
  const got = linesOf(r);
  assert.equal(got.length, expected.length * 2);
  // Run ends next to the box lie within one cell of its outline; all other ends are exact.
  const tol = 25;
  for (const [layer, line] of expected) {
    const matches = got.filter((g) => g.layer === layer && g.line.every((v, i) => Math.abs(v - line[i]) <= tol));
    assert.equal(matches.length, 2, 'front and back copies of ' + line);
  }
  const exact = got.filter((g) => !(g.line[0] === 0 && g.line[2] === 0));
  for (const g of exact) assert.ok(expected.some(([l, e]) => l === g.layer && e.every((v, i) => v === g.line[i])), 'exact ' + g.line);
  // The whole drawing, in order (layer, start, end; 0.01 mm).
  const golden = [
    '0 10000 0 0 0', '0 10000 0 10000 3000', '0 10000 3000 0 3000', '0 10000 0 10000 3000', '0 0 0 0 522.82', '0 0 1481.33 0 3000',
    '0 0 0 10000 0', '0 0 3000 10000 3000', '0 0 0 0 522.82', '0 0 1481.33 0 3000',
    '1 1500 500 -500 500', '1 1500 500 1500 1500', '1 1500 1500 -500 1500', '1 1500 500 1500 1500', '1 -500 500 -500 1500',
    '1 -500 500 1500 500', '1 -500 1500 1500 1500', '1 -500 500 -500 1500',
  ];
  const text = [];
  for (const c of r.chunks) {
    for (let i = 0; i < c.count; i++) text.push([c.layers[i], ...c.coords.subarray(i * 4, i * 4 + 4)].map((v) => +v.toFixed(2)).join(' '));
  }
  assert.deepEqual(text, golden);
  assert.deepEqual(r.stats.bounds, [-1000, 0, 11000, 3000]);
  assert.equal(r.stats.width, 482);
  assert.equal(r.stats.height, 122);
  assert.equal(r.stats.lines, 18);
  assert.equal(r.stats.layers, 2);
  assert.equal(r.stats.triangles, 24);
  assert.equal(r.stats.instances, 2);
  assert.equal(r.stats.edges, 24);
  assert.equal(r.stats.resolution, 25);
  assert.deepEqual(progress, [{ phase: 'depth', triangles: 24, width: 482, height: 122 }, { phase: 'edges', done: 0, total: 2, lines: 10 }]);
});

test('the tolerance behind the nearest surface: 100 mm behind is drawn at resolution 25, 1 m behind is not', () => {
  // A wall facing the view at depth 1000, and a small flat plate parallel to it behind.
  const wall = boxGeometry([-5000, 1000, 0], [5000, 1010, 5000]);
  for (const [gap, drawn] of [[100, true], [1000, false]]) {
    const plate = { position: new Float32Array([0, 1000 + gap, 2000, 500, 1000 + gap, 2000, 500, 1000 + gap, 2500]), color: [1, 2, 3] };
    const model = prepareModel({ geometries: [wall, plate], placements: [{ geometry: 0, matrix: [...IDENTITY] }, { geometry: 1, matrix: [...IDENTITY] }] });
    const r = computeElevation(model, { axis: 'y', flip: true, cut: 0, depth: 4000, lo: -6000, hi: 6000 });
    assert.equal(linesOf(r).some((l) => l.layer === 1), drawn, 'gap ' + gap);
    // The plate's colour has a layer either way; only a drawn one counts.
    assert.deepEqual(r.colors[1], [1, 2, 3]);
    assert.equal(r.stats.layers, drawn ? 2 : 1);
  }
});

test('failures: slice messages, no faces in range, a grid above 160 million cells, nothing visible', () => {
  const model = boxBeforeWall();
  fails(() => computeElevation(model, { ...frontSlice, depth: -1 }), 'Depth, range and mm/px must be positive.');
  fails(() => computeElevation(model, { ...frontSlice, cut: 20000 }), 'The slice range hits no faces. Adjust position or depth.');
  // A triangle from -60 m to +10 m crosses the bottom of the vertical range: left out whole.
  const tall = prepareModel({ geometries: [{ position: new Float32Array([0, 100, -60000, 1000, 100, -60000, 0, 100, 10000]), color: [0, 0, 0] }],
    placements: [{ geometry: 0, matrix: [...IDENTITY] }] });
  fails(() => computeElevation(tall, { ...frontSlice }), 'The slice range hits no faces. Adjust position or depth.');
  // 2,000 m wide at 1 mm per cell over a model 100 m high.
  const high = prepareModel({ geometries: [boxGeometry([0, 100, 0], [1000, 200, 100000])], placements: [{ geometry: 0, matrix: [...IDENTITY] }] });
  fails(() => computeElevation(high, { axis: 'y', flip: true, cut: 0, depth: 1000, lo: 0, hi: 2000000, resolution: 1 }),
    'Depth buffer 2000002 × 100002 exceeds 160 million cells. Narrow the range or increase mm/px; nothing was exported.');
  // A triangle half a millimetre across: a face in range, but no line of 1 mm.
  const tiny = prepareModel({ geometries: [{ position: new Float32Array([0, 100, 0, 0, 100.5, 0, 0, 100, 0.5]), color: [0, 0, 0] }],
    placements: [{ geometry: 0, matrix: [...IDENTITY] }] });
  fails(() => computeElevation(tiny, { axis: 'x', flip: true, cut: -10, depth: 100, lo: 0, hi: 300 }), 'The slice has no visible lines of 1 mm or longer.');
});

test('an edge ending at a stray far vertex is clipped to the slice before it is sampled', () => {
  // One sliver triangle reaching a vertex 10^12 mm away along the plane; unclipped, its long
  // edges would take about 10^11 samples each.
  const sliver = { position: new Float64Array([0, 1000, 0, 0, 1000, 1000, 1e12, 1000, 500]), color: [9, 9, 9] };
  const model = prepareModel({ geometries: [sliver], placements: [{ geometry: 0, matrix: [...IDENTITY] }] });
  const started = Date.now();
  const r = computeElevation(model, { axis: 'y', flip: true, cut: 0, depth: 2000, lo: -100, hi: 2000 });
  assert.ok(Date.now() - started < 5000);
  const lines = linesOf(r).map((l) => l.line);
  // The near side stays whole; the two long sides end at the range's edge.
  assert.ok(lines.some((l) => l[0] === 0 && l[1] === 0 && l[2] === 0 && l[3] === 1000));
  assert.ok(lines.every((l) => l[0] >= -100 && l[2] <= 2000));
  assert.equal(lines.filter((l) => Math.abs(l[2] - 2000) <= 12.5).length, 2);
});

test('progress after every 50th candidate, candidates in placement order', () => {
  const geometries = [boxGeometry([0, 0, 0], [100, 100, 100])];
  const placements = [];
  for (let i = 0; i < 120; i++) placements.push({ geometry: 0, matrix: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, i * 200, 1000, 0, 1] });
  const progress = [];
  const r = computeElevation(prepareModel({ geometries, placements }), { axis: 'y', flip: true, cut: 0, depth: 2000, lo: -100, hi: 30000 }, (p) => progress.push(p));
  assert.deepEqual(progress.filter((p) => p.phase === 'edges').map((p) => [p.done, p.total]), [[0, 120], [50, 120], [100, 120]]);
  assert.equal(r.stats.instances, 120);
  assert.equal(r.colors.length, 1);
  // A second slice reuses the cached edges.
  const edges = geometries[0].edges;
  computeElevation({ geometries, placements, bounds: [] }, { axis: 'x', flip: true, cut: -100, depth: 2000, lo: 0, hi: 2000 });
  assert.equal(geometries[0].edges, edges);
});
