// Section drawing logic as tables, in Node: plane basis and sheet remap, the cut of one
// triangle, projected lines, joining and simplification, group names and colours, the audit
// text, tolerances and the paper scale.
import test from 'node:test';
import assert from 'node:assert/strict';
import { planeBasis, sectionPlanes, percentFromHeight, readDepth, sectionRemap, clipPlaneList, dot } from '../tools/section-plane.js';
import { cutTriangle, cutGeometry } from '../tools/section-cut.js';
import { boxInBand, clipToBand, newProjection, projectEdges, newSectionStat } from '../tools/section-project.js';
import { joinPolylines, joinByGroup, simplifyDP, plLength } from '../tools/section-join.js';
import {
  createGroupContext, groupOfPid, groupOfColor, groupColor, linearToSrgb, runAt, dxfLayerName, _dxfBase, _slug, _gidList,
  _grpColor, _grpName, DXF_COLOR_CYCLE,
} from '../tools/section-groups.js';
import { hlrCamera, hlrPixel, hlrFilter, hlrFrame, unpackRGBADepth } from '../tools/section-hlr.js';
import { TupleMap } from '../tools/tuple-map.js';
import { sectionAuditText, sectionTolerances, svgScale, segmentBox } from '../tools/section-audit.js';

const near = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} != ${b}`);
const nearList = (a, b, eps = 1e-9) => { assert.equal(a.length, b.length); a.forEach((x, i) => near(x, b[i], eps)); };
const I4 = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];

test('planeBasis gives each of the six cuts its u, v and n', () => {
  const rows = [
    ['x', false, [-1, 0, 0], [0, 1, 0], [0, 0, -1]],
    ['x', true, [1, 0, 0], [0, -1, 0], [0, 0, -1]],
    ['y', false, [0, -1, 0], [-1, 0, 0], [0, 0, -1]],
    ['y', true, [0, 1, 0], [1, 0, 0], [0, 0, -1]],
    ['z', false, [0, 0, -1], [0, -1, 0], [-1, 0, 0]],
    ['z', true, [0, 0, 1], [0, 1, 0], [-1, 0, 0]],
  ];
  for (const [axis, flip, n, u, v] of rows) {
    const p = sectionPlanes({ axis, percent: 50, flip, min: 0, max: 100, depthText: '10000' });
    assert.deepEqual(p.normal, n, `${axis} ${flip}`);
    assert.deepEqual(planeBasis(p.normal), { u, v, n }, `${axis} ${flip}`);
  }
});

test('the cut and far planes keep the band from the cut into the view depth, flipped or not', () => {
  const rows = [
    // axis, percent, flip, depth text: cut, kept coordinate range along the axis
    ['z', 50, false, '300', 50, [-250, 50]],
    ['z', 50, true, '300', 50, [50, 350]],
    ['x', 0, false, '10', 0, [-10, 0]],
    ['y', 100, false, '', 100, [-Infinity, 100]],
    ['y', 25, true, '-5', 25, [25, Infinity]],
    ['z', 50, false, 'abc', 50, [-Infinity, 50]],
  ];
  for (const [axis, percent, flip, depthText, cut, [lo, hi]] of rows) {
    const p = sectionPlanes({ axis, percent, flip, min: 0, max: 100, depthText });
    assert.equal(p.cut, cut);
    const k = { x: 0, y: 1, z: 2 }[axis];
    const at = (x) => { const q = [0, 0, 0]; q[k] = x; return q; };
    const kept = (x) => dot(p.normal, at(x)) + p.constant >= -1e-9 && (p.depth === 0 || dot(p.farNormal, at(x)) + p.farConstant >= -1e-9);
    for (const x of [lo, hi]) if (Number.isFinite(x)) assert.ok(kept(x), `${axis} ${flip} ${depthText} keeps ${x}`);
    for (const x of [lo - 1, hi + 1]) if (Number.isFinite(x)) assert.ok(!kept(x), `${axis} ${flip} ${depthText} removes ${x}`);
    if (!Number.isFinite(lo)) assert.ok(kept(-1e6));
    if (!Number.isFinite(hi)) assert.ok(kept(1e6));
  }
  assert.deepEqual([readDepth(''), readDepth('x'), readDepth('-3'), readDepth(' 250 ')], [0, 0, 0, 250]);
});

test('a typed cut height becomes the slider percentage, clamped, and is refused without extent', () => {
  assert.deepEqual([['250', 0, 1000], ['-5', 0, 1000], ['2000', 0, 1000], ['', 0, 1000], ['12', 5, 5], ['1e3', 0, 2000]]
    .map(([h, mn, mx]) => percentFromHeight(h, mn, mx)), ['25.0000', '0.0000', '100.0000', null, null, '50.0000']);
});

test('the planes in force: cut, far plane only with depth, then the level planes', () => {
  const [a, b, c, d] = ['cut', 'far', 'lo', 'hi'];
  const base = { secPlane: a, secFarPlane: b, lvPlaneLo: c, lvPlaneHi: d };
  assert.deepEqual([
    { secActive: false, secDepth: 100, levelActive: false },
    { secActive: true, secDepth: 100, levelActive: false },
    { secActive: true, secDepth: 0, levelActive: true, levelHiOn: true },
    { secActive: false, secDepth: 100, levelActive: true, levelHiOn: false },
    { secActive: true, secDepth: 5, levelActive: true, levelHiOn: true },
  ].map((s) => clipPlaneList({ ...base, ...s })), [[], [a, b], [a, c, d], [c], [a, b, c, d]]);
});

test('sheet coordinates: elevations keep world up, plans follow the drawing axes', () => {
  const P = [1200, 3400, 500];
  const coords = (basis) => [dot(P, basis.u), dot(P, basis.v)];
  // Vertical cuts: sheet x and y as world coordinates of P.
  const vertical = [
    [[-1, 0, 0], [3400, 500]], [[1, 0, 0], [-3400, 500]],
    [[0, -1, 0], [-1200, 500]], [[0, 1, 0], [1200, 500]],
  ];
  for (const [n, want] of vertical) {
    const b = planeBasis(n);
    nearList(sectionRemap(b, false)(...coords(b)), want);
  }
  // Plans, unflipped and flipped, under drawing axes at `origin` turned by `deg`.
  const rows = [
    [[0, 0, 0], 0, [1200, 3400]],
    [[1000, 1000, 700], 0, [200, 2400]],
    [[0, 0, 0], 90, [3400, -1200]],
    [[1000, 1000, 0], 30, [200 * Math.cos(Math.PI / 6) + 2400 * Math.sin(Math.PI / 6), -200 * Math.sin(Math.PI / 6) + 2400 * Math.cos(Math.PI / 6)]],
  ];
  for (const n of [[0, 0, -1], [0, 0, 1]]) {
    for (const [origin, deg, want] of rows) {
      const a = deg * Math.PI / 180;
      const axes = { origin, axisX: [Math.cos(a), Math.sin(a), 0], axisY: [-Math.sin(a), Math.cos(a), 0] };
      const b = planeBasis(n);
      nearList(sectionRemap(b, true, axes)(...coords(b)), want, 1e-6);
    }
  }
});

test('one triangle against the plane z = 0', () => {
  const T = [[0, 0], [10, 0], [0, 10]];
  const tri = (zs) => T.map(([x, y], i) => [x, y, zs[i]]);
  const rows = [
    ['in plane', [0, 0, 0], []],
    ['all above', [1, 2, 3], []],
    ['vertex touch', [0, 5, 5], []],
    ['vertex touch, other side', [-3, 0, -1], []],
    ['vertex plus crossing', [0, 5, -5], [[[0, 0, 0], [5, 5, 0]]]],
    ['edge on plane', [0, 0, 4], [[[0, 0, 0], [10, 0, 0]]]],
    ['generic', [-1, 1, 1], [[[5, 0, 0], [0, 5, 0]]]],
    ['two within tolerance: an edge on the plane', [5e-5, -5e-5, 3], [[[0, 0, 5e-5], [10, 0, -5e-5]]]],
  ];
  for (const [name, zs, want] of rows) {
    const got = cutTriangle(tri(zs), zs);
    assert.equal(got.length, want.length, name);
    got.forEach(([a, b], i) => {
      const [wa, wb] = want[i];
      const same = (p, q) => p.every((x, k) => Math.abs(x - q[k]) < 1e-9);
      assert.ok((same(a, wa) && same(b, wb)) || (same(a, wb) && same(b, wa)), name + ': ' + JSON.stringify([a, b]));
    });
  }
  assert.equal(cutTriangle(tri([0, 0, 4]), [0, 0, 4]).onPlane, true);
});

test('a mesh cut: a box gives its four sides, an edge shared by two triangles once, a world matrix moves it', () => {
  // Unit cube 0..10 as 12 triangles, cut at z = 5.
  const p = [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0], [0, 0, 10], [10, 0, 10], [10, 10, 10], [0, 10, 10]];
  const f = [[0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7]];
  const pos = Float32Array.from(p.flat()), idx = Uint32Array.from(f.flat());
  const out = [];
  cutGeometry(pos, idx, I4, [0, 0, -1], 5, out);
  assert.equal(out.length, 8, 'two segments per side');
  const len = out.reduce((s, x) => s + Math.hypot(x.b[0] - x.a[0], x.b[1] - x.a[1]), 0);
  near(len, 40, 1e-9);
  // Cut at the bottom face z = 0: its edges lie in the plane, each shared by a side triangle
  // and a bottom triangle; the bottom's diagonal only by the two bottom triangles.
  const onFace = [];
  cutGeometry(pos, idx, I4, [0, 0, -1], 0, onFace);
  const keys = onFace.map((s) => [s.a, s.b].map((q) => q.join(',')).sort().join('|'));
  assert.equal(new Set(keys).size, keys.length, 'no segment twice');
  assert.equal(onFace.length, 4, 'the four bottom edges');
  // Translated by (100, 0, 0) and scaled 2: the cut at z = 5 in world lies at local z 2.5.
  const m = [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 100, 0, 0, 1];
  const moved = [];
  cutGeometry(pos, idx, m, [0, 0, -1], 5, moved, { gid: (t) => t });
  assert.equal(moved.length, 8);
  for (const s of moved) { near(s.a[2], 5); assert.ok(s.a[0] >= 100 && s.a[0] <= 120); }
  assert.deepEqual([...new Set(moved.map((s) => s.gid))].sort((a, b) => a - b), [4, 5, 6, 7, 8, 9, 10, 11]);
  // The cap stops the walk.
  const capped = [];
  cutGeometry(pos, idx, I4, [0, 0, -1], 5, capped, { cap: 3 });
  assert.ok(capped.length >= 3 && capped.length <= 4);
});

test('projected lines: band clipping, whole-unit duplicates (the nearer kept) and degenerate ends, box rejection', () => {
  assert.deepEqual([clipToBand(-5, 5, 100), clipToBand(50, 150, 100), clipToBand(-1, -2, 100), clipToBand(10, 10, 100), clipToBand(200, 200, 100)],
    [[0.5, 1], [0, 0.5], null, [0, 1], null]);
  // Plan cut at z = 100 looking down, depth 50: kept band 50 <= z <= 100.
  const basis = planeBasis([0, 0, -1]);
  const P = newProjection(basis, { n: [0, 0, -1], c: 100 }, 50);
  const edges = Float32Array.from([
    0, 0, 80, 1000, 0, 80, // kept
    0, 0, 90, 1000, 0, 90, // same whole-unit cells in plan: a duplicate, nearer the cut, kept instead
    0, 0, 40, 0, 0, 90, // vertical: both ends in one cell
    0, 0, 120, 1000, 0, 120, // above the cut: out of band
    0, 0, 10, 500, 0, 10, // below the depth: out of band
    0, 500, 150, 0, 500, 0, // crosses the whole band: clipped to z 100..50, a point in plan
    0, 0, 60, 0, 1000, 60, // kept
    0.4, 0.2, 70, 1000.3, -0.4, 70, // rounds to the first one's cells: duplicate
  ]);
  projectEdges(P, edges, I4, 7);
  const s = P.stat;
  assert.deepEqual([s.edgeRaw, s.outOfBand, s.degenerate, s.dup, s.kept], [8, 2, 2, 2, 2]);
  assert.deepEqual(P.out.map((x) => [x.a.map(Math.round), x.b.map(Math.round), x.gid, x.da, x.db]),
    [[[0, 0], [0, -1000], 7, 10, 10], [[0, 0], [-1000, 0], 7, 40, 40]]);
  // A box below the depth, above the cut, and one across the band.
  const n = [0, 0, -1];
  assert.deepEqual([[0, 0, 0], [0, 0, 60], [0, 0, 99]].map((t) => boxInBand([0, 0, 0], [10, 10, 10], [...I4.slice(0, 12), ...t, 1], n, 100, 50)),
    [false, true, true]);
  assert.equal(boxInBand([0, 0, 0], [10, 10, 10], [...I4.slice(0, 12), 0, 0, 101, 1], n, 100, 50), false);
  // The cap.
  const Q = newProjection(basis, { n, c: 100 }, 50, newSectionStat(), 1);
  assert.equal(projectEdges(Q, edges, I4, null), false);
  assert.deepEqual([Q.stat.kept, Q.stat.capped], [1, true]);
});

const seg = (a, b, gid = null) => ({ a, b, gid });
const rounded = (pls) => pls.map((p) => [p.pts.map((q) => q.slice(0, 2)), p.closed]);

test('joining and simplifying', () => {
  const rows = [
    ['closed square', [seg([0, 0], [10, 0]), seg([10, 0], [10, 10]), seg([10, 10], [0, 10]), seg([0, 10], [0, 0])],
      [[[[0, 0], [10, 0], [10, 10], [0, 10]], true]]],
    ['square given in any order and direction', [seg([10, 10], [10, 0]), seg([0, 0], [10, 0]), seg([0, 0], [0, 10]), seg([10, 10], [0, 10])],
      [[[[10, 10], [10, 0], [0, 0], [0, 10]], true]]],
    ['T junction', [seg([0, 0], [5, 0]), seg([10, 0], [5, 0]), seg([5, 0], [5, 5])],
      [[[[0, 0], [5, 0]], false], [[[5, 0], [10, 0]], false], [[[5, 0], [5, 5]], false]]],
    ['duplicate pair', [seg([0, 0], [7, 3]), seg([0, 0], [7, 3])], [[[[0, 0], [7, 3]], false]]],
    ['equal keys', [seg([0, 0], [4, 0]), seg([4, 0], [4, 1e-9]), seg([4, 0], [8, 0])], [[[[0, 0], [8, 0]], false]]],
    ['collinear run', [seg([0, 0], [1, 0]), seg([1, 0], [2, 1e-6]), seg([2, 1e-6], [3, 0]), seg([3, 0], [3, 4])],
      [[[[0, 0], [3, 0], [3, 4]], false]]],
    ['small ring', [seg([0, 0], [0.001, 0]), seg([0.001, 0], [0, 0.001]), seg([0, 0.001], [0, 0])], [[[[0, 0]], true]]],
    ['ends at a junction keep the earlier point', [seg([0, 0], [1, 1]), seg([1.0000001, 1], [2, 0])],
      [[[[0, 0], [1, 1], [2, 0]], false]]],
  ];
  for (const [name, segs, want] of rows) {
    const simp = name === 'small ring' ? 0.01 : name === 'collinear run' ? 0.001 : 1e-9;
    assert.deepEqual(rounded(joinPolylines(segs, name.startsWith('ends') ? 1e-3 : 1e-6, simp)), want, name);
  }
  // By group: each group on its own, in order of first appearance, with its number.
  const g = joinByGroup([seg([0, 0], [1, 0], 2), seg([5, 5], [6, 5], 0), seg([1, 0], [2, 0], 2), seg([6, 5], [6, 6], 0)], 1e-6, 1e-6);
  assert.deepEqual(g.map((p) => [p.gid, p.pts.length]), [[2, 2], [0, 3]]);
  assert.equal(joinByGroup([seg([0, 0], [1, 0])], 1e-6, 1e-6)[0].gid, null);
});

test('Douglas-Peucker and length', () => {
  assert.deepEqual(simplifyDP([[0, 0], [1, 0.05], [2, 0]], 0.1), [[0, 0], [2, 0]]);
  assert.deepEqual(simplifyDP([[0, 0], [1, 0.5], [2, 0]], 0.1), [[0, 0], [1, 0.5], [2, 0]]);
  assert.deepEqual(simplifyDP([[0, 0], [3, 4], [0, 0]], 1), [[0, 0], [3, 4], [0, 0]], 'ends that coincide measure to the first');
  assert.deepEqual(simplifyDP([[0, 0], [1, 1]], 5), [[0, 0], [1, 1]]);
  assert.deepEqual(simplifyDP([[0, 0], [1, 1], [2, 0]], 0), [[0, 0], [1, 1], [2, 0]]);
  const zig = Array.from({ length: 2001 }, (_, i) => [i, i % 2 ? 1 : 0]);
  assert.equal(simplifyDP(zig, 0.5).length, 2001, 'every peak is kept, within the range budget');
  assert.equal(plLength({ pts: [[0, 0], [3, 4], [3, 0]], closed: false }), 9);
  assert.equal(plLength({ pts: [[0, 0], [3, 4], [3, 0]], closed: true }), 12);
  assert.equal(plLength({ pts: [[0, 0], [3, 4]], closed: true }), 5);
});

test('groups: tag, component and material keys, names, unknowns and runs', () => {
  const sidecar = {
    placements: [[1, 'Door A', 'Doors'], [1, 'Door B', 'Doors'], [2, '', ''], [9, 'Lone', 'Walls'], 'bad'],
    definitions: [{ i: 0, name: 'root' }, { i: 1, name: 'Door' }, { i: 2, name: '' }],
  };
  const tag = createGroupContext('tag', sidecar);
  assert.deepEqual([0, 1, 2, 3, 4, 99, null].map((p) => groupOfPid(tag, p)), [1, 1, 2, 3, 0, 0, 0]);
  assert.deepEqual([1, 2, 3].map((g) => _grpName(tag, g)), ['Doors', '(unknown)', 'Walls']);
  assert.equal(tag.unk, 4, 'three lookups without a group and one tag without a name');
  const comp = createGroupContext('comp', sidecar);
  assert.deepEqual([0, 1, 2, 3].map((p) => groupOfPid(comp, p)), [1, 1, 2, 3]);
  assert.deepEqual([1, 2, 3].map((g) => _grpName(comp, g)), ['Door', '(unknown)', 'Lone']);
  const none = createGroupContext('tag', null);
  assert.equal(groupOfPid(none, 0), 0);
  const mat = createGroupContext('mat', null);
  assert.equal(groupOfColor(mat, [0.21586, 0.21586, 1]), 1);
  assert.equal(groupOfColor(mat, [0.21586, 0.21586, 1]), 1);
  assert.deepEqual([...mat.byKey.keys()], ['M:0.502,0.502,1.000']);
  assert.equal(groupOfColor(mat, null), 0);
  assert.deepEqual([_grpName(mat, 1), _grpColor(mat, 1)], ['Color #8080ff', [128, 128, 255]]);
  assert.deepEqual([_grpColor(mat, 0), _grpName(mat, 0), _grpColor(mat, null), _grpName(mat, null)], [[180, 180, 180], '(unknown)', null, null]);
  assert.deepEqual(_gidList([{ gid: 0 }, { gid: 3 }], [{ gid: 1 }, { gid: 3 }, { gid: 0 }]), [3, 1, 0]);
  const runs = [{ first: 0, count: 6, pid: 4 }, { first: 6, count: 3, pid: 5 }, { first: 12, count: 3, pid: 6 }];
  assert.deepEqual([0, 1, 2, 3, 4, 5].map((t) => runAt(runs, t)?.pid ?? null), [4, 4, 5, null, 6, null]);
});

test('colours: golden-angle hues for group numbers, sRGB of material colours, the layer colour cycle', () => {
  // Computed by hand from hue = n × 137.508°, saturation 62 %, lightness 42 %.
  assert.deepEqual([1, 2, 3].map(groupColor), [[41, 174, 79], [118, 41, 174], [174, 157, 41]]);
  assert.deepEqual([0, 0.0031308, 1, 2, -1].map((v) => Number(linearToSrgb(v).toFixed(5))), [0, 0.04045, 1, 1, 0]);
  near(linearToSrgb(0.214041), 0.5, 1e-5);
  assert.equal(DXF_COLOR_CYCLE.length, 28);
  assert.deepEqual(DXF_COLOR_CYCLE.slice(0, 8), [1, 2, 3, 4, 5, 6, 30, 40]);
  assert.equal(DXF_COLOR_CYCLE[27], 240);
});

test('layer and slug names: forbidden characters, case clash, "0", Vietnamese, length', () => {
  assert.deepEqual(['a<b>c/d\\e"f:g;h?i*j|k=l\'m', '', '0', 'Plain'].map(dxfLayerName), ['a_b_c_d_e_f_g_h_i_j_k_l_m', '0', '0', 'Plain']);
  assert.equal(dxfLayerName('x'.repeat(300)).length, 255);
  const ctx = createGroupContext('tag', { placements: [[0, '', 'Wall'], [0, '', 'wall'], [0, '', '0'], [0, '', 'Tường bao'], [0, '', 'WALL'], [0, '', '::'], [0, '', '__']] });
  const gids = [0, 1, 2, 3, 4, 5, 6].map((p) => groupOfPid(ctx, p));
  const used = new Set(['0']);
  assert.deepEqual(gids.map((g) => _dxfBase(ctx, g, used)), ['Wall', 'wall_2', 'GROUP3', 'Tường bao', 'WALL_3', '__', '___2']);
  assert.equal(_dxfBase(ctx, 0, new Set()), '(unknown)');
  assert.ok([..._dxfBase(createGroupContext('tag', { placements: [[0, '', 'y'.repeat(300)]] }), 1, new Set())].length <= 250);
  assert.deepEqual(['Tường bao', 'Cửa đi D1', '  --Mixed CASE_42!!', '***', '(unknown)', 'Ñandú'].map(_slug),
    ['tường-bao', 'cửa-đi-d1', 'mixed-case-42', 'group', 'unknown', 'ñandú']);
});

test('tolerances and the paper scale', () => {
  assert.deepEqual(sectionTolerances({ minX: 1000, minY: -2000, maxX: 11000, maxY: 3000 }, 5), { joinTol: 11000 * 5e-7, simpTol: 5000 * 1e-5, shortSide: 5000, coordMag: 11000 });
  assert.deepEqual(sectionTolerances(null, 0), { joinTol: 1000 * 5e-7, simpTol: 1000 * 1e-5, shortSide: 1000, coordMag: 1000 });
  assert.deepEqual(sectionTolerances({ minX: 0, minY: 0, maxX: 0, maxY: 0 }, 0), { joinTol: 1e-6, simpTol: 1e-6, shortSide: 0, coordMag: 1 });
  assert.deepEqual([[1189, 10], [1190, 10], [10, 2378], [10, 2379], [1e12, 1], [5945, 0]].map(([w, h]) => svgScale(w, h)), [1, 2, 2, 5, 5000, 5]);
  assert.deepEqual(segmentBox([{ a: [1, 2], b: [-3, 5] }, { a: [0, 9], b: [0, 0] }]), { minX: -3, minY: 0, maxX: 1, maxY: 9 });
  assert.equal(segmentBox([]), null);
});

test('the audit text', () => {
  const stat = { ...newSectionStat(), meshes: 4, meshHidden: 1, instTotal: 12, instSkippedAABB: 3, edgeRaw: 200, outOfBand: 20, degenerate: 5, dup: 7, kept: 168, edgeSourceReal: 2, meshSkippedRealEdges: 3 };
  const want = [
    'SECTION CHECK LOG',
    '  visible line source : 2 REAL edge layers, 0 layers DERIVED from triangles',
    '  edge source mode    : REAL edges only (3 mesh layers skipped)',
    '  meshes              : 4 considered, 1 skipped (hidden), 0 with no edge data',
    '  instances           : 12 considered, 3 outside depth range',
    '  edges               : 200 considered',
    '     outside range    : 20',
    '     zero length      : 5',
    '     duplicates       : 7',
    '  visible chains      : 40 -> kept 31 (dropped 9 shorter than L=250.0)',
    '  hidden-line removal : OFF \u2014 keeping every line, occluded ones included',
    '  cut lines           : 12 (NO filtering)',
    '  tolerance           : snap 0.006 \u00b7 simplify 0.05',
    '  color by            : Tag \u2014 3 groups',
    '  segments with no group: 2   (kept anyway, assigned group "(unknown)")',
    '  \u2713 cap not reached',
  ];
  assert.equal(sectionAuditText(stat, 12, 40, 31, 250, 0.0056, 0.05, { mode: 'tag', unk: 2, used: 3 }), want.join('\n'));
  const capped = sectionAuditText({ ...newSectionStat(), capped: true, hlrOn: true, hlrRes: 2048, hlrHidden: 9, cutCapped: true, cutCap: 2000000 }, 0, 0, 0, 0, 1e-6, 1e-5, { mode: 'none', unk: 0, used: 0 }).split('\n');
  assert.deepEqual(capped.slice(1, 3), ['  visible line source : 0 REAL edge layers, 0 layers DERIVED from triangles', '  edge source mode    : DERIVED from triangles (model has no real edges)']);
  assert.deepEqual(capped.slice(10), [
    '  hidden-line removal : ON (res=2048) \u2014 dropped 9 sub-segments as occluded',
    '  cut lines           : 0 (NO filtering)',
    '  tolerance           : snap 0.000 \u00b7 simplify 0.00',
    '  color by            : None \u2014 0 groups',
    '  segments with no group: 0   (kept anyway, assigned group "(unknown)")',
    '  \u26a0 HIT THE CAP \u2014 DRAWING IS MISSING LINES',
    '  \u26a0 HIT THE CUT CAP (2,000,000 cut segments) \u2014 CUT LINES ARE MISSING',
  ]);
});

test('hidden lines: the camera, the pixel of a plane point, runs of visible samples', () => {
  const basis = planeBasis([0, 0, -1]);
  const frame = { left: 0, right: 100, bottom: 0, top: 50 };
  const cam = hlrCamera(basis, 300, frame, 1000);
  // In the plane z = 300, looking down, v up: its image x runs along −u.
  assert.deepEqual([cam.position, cam.target, cam.up, cam.left, cam.right, cam.bottom, cam.top, cam.near, cam.far],
    [[0, 0, 300], [0, 0, 299], [-1, 0, 0], -100, 0, 0, 50, 0, 1051]);
  assert.equal(hlrCamera(basis, 0, frame, 0).far, 1e7);
  assert.deepEqual([[100, 0], [0, 50], [99.9, 0.1], [50, 25], [-1, 0], [0, 51]].map(([u, v]) => hlrPixel(frame, 100, u, v)),
    [[0, 0], [99, 99], [0, 0], [50, 50], null, null]);
  near(unpackRGBADepth(255, 255, 255, 255), 1, 1e-4);
  assert.equal(unpackRGBADepth(0, 0, 0, 0), 0);
  near(unpackRGBADepth(0, 0, 0, 128) * 256 / 255, 128 / 255, 1e-12);
  // A surface at depth 10 over u < 50 (image columns from 50 up), nothing elsewhere.
  const res = 100, far = 1000;
  const depthAt = (col) => (col >= 50 ? 10 : far);
  const line = { pts: [[0, 10, 20], [100, 10, 20]], closed: false, gid: 3 };
  const front = { pts: [[0, 20, 5], [100, 20, 5]], closed: false, gid: 3 };
  const ring = { pts: [[60, 30, 20], [90, 30, 20], [90, 40, 20], [60, 40, 20]], closed: true, gid: 1 };
  const behind = { pts: [[10, 30, 20], [40, 30, 20], [40, 40, 20]], closed: true, gid: 1 };
  const r = hlrFilter([line, front, ring, behind], frame, res, depthAt, far);
  assert.equal(r.hidden, 2, 'one hidden run each for the line and the ring behind the surface');
  const [seen, frontKept, ...rest] = r.polys;
  assert.ok(seen.pts[0][0] >= 49 && seen.pts[0][0] <= 51 && seen.pts.at(-1)[0] === 100, JSON.stringify(seen.pts));
  assert.equal(seen.pts.length, 2, 'a run along one edge keeps its ends only');
  assert.deepEqual(frontKept, { pts: [[0, 20, 5], [100, 20, 5]], closed: false, gid: 3 }, 'a line in front of the surface stays whole');
  assert.deepEqual(rest, [ring], 'a ring clear of the surface stays whole and closed; the one behind it vanishes');
});

test('hidden lines on a frame without width: the frame gets one, samples stay within one per pixel', () => {
  const segs = [{ a: [5, 0], b: [5, 1e6] }];
  const frame = hlrFrame(segs, []);
  assert.ok(frame.right > frame.left && frame.top - frame.bottom === 1e6, JSON.stringify(frame));
  assert.equal(hlrFrame([], []), null);
  let calls = 0;
  const r = hlrFilter([{ pts: [[5, 0, 1], [5, 1e6, 1]], closed: false, gid: null }], frame, 64, () => { calls++; return 1e9; }, 10);
  assert.ok(calls <= 2 * 64 + 2, 'samples: ' + calls);
  assert.deepEqual(r.polys, [{ pts: [[5, 0, 1], [5, 1e6, 1]], closed: false, gid: null }]);
  // A point frame (all ends in one place) still samples each edge twice.
  const dot = hlrFrame([{ a: [1, 1], b: [1, 1] }], []);
  assert.ok(dot.right > dot.left && dot.top > dot.bottom);
});

test('the tuple map: whole numbers of any size, negative ones, growth, replacing and first-set', () => {
  const m = new TupleMap(4);
  const keys = [];
  for (let i = 0; i < 5000; i++) keys.push([i - 2500, (i * 7919) % 1013 - 500, 2 ** 40 + i, -(2 ** 35) * (i % 3)]);
  keys.forEach((k, i) => assert.equal(m.getOrSet(...k, i), -1));
  assert.equal(m.size, 5000);
  keys.forEach((k, i) => assert.equal(m.get(...k), i));
  assert.equal(m.getOrSet(...keys[17], 99), 17);
  m.set(...keys[17], 4242);
  assert.deepEqual([m.get(...keys[17]), m.get(1, 2, 3, 4), m.get(keys[0][0], keys[0][1]), m.size], [4242, -1, -1, 5000]);
});
