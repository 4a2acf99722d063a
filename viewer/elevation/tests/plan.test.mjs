// Slices and the plan cut: normalisation, the slice frame, the cut at one level, block
// detection on generated wall boxes and the suggested slices.
import test from 'node:test';
import assert from 'node:assert/strict';
import { normalizeSlice, project, sectionPlan, suggestSlices, IDENTITY } from '../qw3d-elevation-worker.js';
import { wallModel, outline, triangleModel } from './scenes.mjs';

const fails = (fn, message, name) => assert.throws(fn, (e) => { assert.equal(e.message, message, name); return true; }, name);
const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

test('normalizeSlice: the axis table, the angle form and the example slice', () => {
  const s = normalizeSlice({ axis: 'y', flip: false, cut: 1000, lo: 0, hi: 5000, depth: 3000 });
  assert.deepEqual([s.nx, s.ny, s.offset, s.hlo, s.hhi], [0, -1, -1000, -5000, 0]);
  assert.deepEqual([s.resolution, s.bottom, s.top], [25, -50000, 250000]);
  const [h, , d] = project([2000, 800, 0], IDENTITY, s);
  assert.deepEqual([h, d], [-2000, 200]);

  // axis, flip -> h and d of the world point (x, y) = (300, 700) with cut 100.
  const rows = [
    ['x', false, 700, 100 - 300],
    ['x', true, -700, 300 - 100],
    ['y', false, -300, 100 - 700],
    ['y', true, 300, 700 - 100],
  ];
  for (const [axis, flip, hh, dd] of rows) {
    const n = normalizeSlice({ axis, flip, cut: 100, lo: 0, hi: 1, depth: 1 });
    const [ph, pv, pd] = project([300, 700, 55], IDENTITY, n);
    assert.deepEqual([ph, pv, pd], [hh, 55, dd], axis + ' ' + flip);
  }
  // lo/hi stay world coordinates along the plane: the h range is their image.
  const xf = normalizeSlice({ axis: 'x', flip: true, cut: 0, lo: 10, hi: 20, depth: 1 });
  assert.deepEqual([xf.hlo, xf.hhi], [-20, -10]);
  const a = normalizeSlice({ angle: 90, cut: 50, lo: -1, hi: 1, depth: 5, axis: 'nonsense' });
  assert.ok(near(a.nx, 0) && near(a.ny, 1));
  assert.deepEqual([a.offset, a.hlo, a.hhi], [50, -1, 1]);
});

test('normalizeSlice refuses bad fields with their messages, in field order', () => {
  const base = { axis: 'x', flip: true, cut: 0, depth: 100, lo: 0, hi: 10 };
  const cases = [
    ['depth as text', { depth: '100' }, 'Slice: depth must be a finite number.'],
    ['cut missing', { cut: undefined }, 'Slice: cut must be a finite number.'],
    ['cut and depth bad: cut first', { cut: NaN, depth: 'x' }, 'Slice: cut must be a finite number.'],
    ['resolution empty', { resolution: '' }, 'Slice: resolution must be a finite number.'],
    ['top infinite', { top: Infinity }, 'Slice: top must be a finite number.'],
    ['hi equal to lo', { hi: 0 }, 'Depth, range and mm/px must be positive.'],
    ['zero depth', { depth: 0 }, 'Depth, range and mm/px must be positive.'],
    ['negative resolution', { resolution: -1 }, 'Depth, range and mm/px must be positive.'],
    ['top below bottom', { top: -60000 }, 'Depth, range and mm/px must be positive.'],
    ['angle null', { angle: null }, 'Invalid elevation angle.'],
    ['angle as text', { angle: '30' }, 'Invalid elevation angle.'],
    ['axis z', { axis: 'z' }, 'Elevation axis must be x or y.'],
  ];
  for (const [name, patch, message] of cases) fails(() => normalizeSlice({ ...base, ...patch }), message, name);
});

test('the cut: a touching vertex gives no segment, a wall face cut in its middle one per triangle', () => {
  const cases = [
    ['one vertex on the level, two above', [[0, 0, 1500, 1000, 0, 2000, 0, 1000, 2500]], 0],
    ['one vertex on the level, two below', [[0, 0, 1500, 1000, 0, 1000, 0, 1000, 500]], 0],
    ['a wall face from z 0 to 3000', [[0, 0, 0, 5000, 0, 0, 5000, 0, 3000], [0, 0, 0, 5000, 0, 3000, 0, 0, 3000]], 2],
    ['a crossing shorter than 1 mm', [[0, 0, 0, 0.5, 0, 0, 0, 0, 3000]], 0],
  ];
  for (const [name, tris, expected] of cases) {
    const model = triangleModel(tris);
    if (expected === 0) {
      fails(() => sectionPlan(model, { height: 1500 }), 'This level does not cut through the building. Change the level.', name);
    } else {
      // Too small to be a block, but the segments are cut before the blocks are looked for.
      const segs = [];
      try { sectionPlan(model, { height: 1500 }); } catch (e) { segs.push(e.message); }
      assert.deepEqual(segs, ['No large enough block found. Select a region or change the level.'], name);
    }
  }
  const plan = sectionPlan(wallModel(outline(0, 0, 6000, 6000)), { height: 1500 });
  // Four boxes, four side faces each, two triangles per face.
  assert.equal(plan.segments.length / 4, 32);
  assert.deepEqual(plan.bounds, [0, 0, 6000, 6000]);
  assert.equal(plan.height, 1500);
  assert.equal(plan.cell, 500);
});

test('plan options and failures', () => {
  const model = wallModel(outline(0, 0, 6000, 6000));
  const cases = [
    ['level not a number', { height: NaN }, 'Plan level and cell size must be valid.'],
    ['cell zero', { height: 1500, cell: 0 }, 'Plan level and cell size must be valid.'],
    ['cell as text', { height: 1500, cell: '500' }, 'Plan level and cell size must be valid.'],
    ['region of three numbers', { height: 1500, bounds: [0, 0, 10] }, 'Invalid block region.'],
    ['empty region', { height: 1500, bounds: [0, 0, 0, 10] }, 'Invalid block region.'],
    ['level above the building', { height: 3500 }, 'This level does not cut through the building. Change the level.'],
    ['cell of 1 mm over 60 km', { height: 1500, cell: 1 }, 'Plan too large. Select a block region or increase the cell size.'],
    ['walls too small', { height: 1500, cell: 5000 }, 'No large enough block found. Select a region or change the level.'],
  ];
  const wide = wallModel([...outline(0, 0, 6000, 6000), ...outline(60000000, 0, 6000, 6000)]);
  for (const [name, options, message] of cases) fails(() => sectionPlan(name.includes('60 km') ? wide : model, options), message, name);
  // The default level is a quarter of the top, at least 0.
  assert.equal(sectionPlan(model).height, 750);
  // A crop region keeps the clipped parts of the segments inside it.
  const two = wallModel([...outline(0, 0, 6000, 6000), ...outline(20000, 0, 6000, 6000)]);
  const cropped = sectionPlan(two, { height: 1500, bounds: [-100, -100, 7000, 7000] });
  assert.equal(cropped.blocks.length, 1);
  assert.ok(cropped.bounds[2] <= 6000);
  const cut = sectionPlan(two, { height: 1500, bounds: [1000, -100, 22000, 7000] });
  assert.equal(cut.bounds[0], 1000);
  assert.equal(cut.bounds[2], 22000);
});

test('walls 1 m apart join into one block, 2 m apart stay separate; blocks are ordered by their lowest row', () => {
  const rows = [[500, 1], [1000, 1], [2000, 2], [3000, 2]];
  for (const [gap, blocks] of rows) {
    const plan = sectionPlan(wallModel([...outline(0, 0, 6000, 6000), ...outline(6000 + gap, 0, 6000, 6000)]), { height: 1500 });
    assert.equal(plan.blocks.length, blocks, 'gap ' + gap);
  }
  // The right-hand building lies lower, so it is block A.
  const plan = sectionPlan(wallModel([...outline(0, 10000, 6000, 6000), ...outline(20000, 0, 6000, 6000)]), { height: 1500 });
  assert.deepEqual(plan.blocks.map((b) => [b.id, b.name, b.bounds[0] >= 19000]), [['A', 'Block A', true], ['B', 'Block B', false]]);
  // Bounds are whole cells from the grid origin (minx - cell, miny - cell).
  assert.deepEqual(plan.blocks[0].bounds, [20000, 0, 26500, 6500]);
  assert.ok(plan.blocks.every((b) => b.cells > 0));
});

test('a block of 27 names itself A to Z, then B27', () => {
  const rects = [];
  for (let i = 0; i < 27; i++) rects.push(...outline((i % 9) * 6000, Math.floor(i / 9) * 6000, 3000, 3000));
  const plan = sectionPlan(wallModel(rects), { height: 1500 });
  assert.equal(plan.blocks.length, 27);
  assert.deepEqual(plan.blocks.map((b) => b.id), [...'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'B27']);
  // Row by row, then column by column.
  assert.ok(plan.blocks[8].bounds[1] < plan.blocks[9].bounds[1]);
  assert.deepEqual(plan.blocks[26].slices.map((s) => s.id), ['B271', 'B272', 'B273', 'B274']);
});

test('the main wall direction: 30 and 120 give 30, 60 and 150 give -30, axis walls 0', () => {
  for (const [rotation, expected] of [[0, 0], [30, 30], [60, -30], [-15, -15], [90, 0]]) {
    const plan = sectionPlan(wallModel(outline(0, 0, 8000, 5000), { rotation }), { height: 1500 });
    assert.equal(plan.blocks.length, 1);
    assert.equal(plan.blocks[0].rotation, expected, 'rotation ' + rotation);
  }
});

test('rectangles and L shapes get four outer faces, U and H shapes six wing slices', () => {
  const shapes = {
    rectangle: outline(0, 0, 12000, 8000),
    L: [...outline(0, 0, 4000, 16000), ...outline(4000, 0, 12000, 4000)],
    U: [...outline(0, 0, 4000, 16000), ...outline(12000, 0, 4000, 16000), ...outline(4000, 0, 8000, 4000)],
    H: [...outline(0, 0, 4000, 16000), ...outline(12000, 0, 4000, 16000), ...outline(4000, 6000, 8000, 4000)],
  };
  const expected = {
    rectangle: ['Outer face', 'Outer face', 'Outer face', 'Outer face'],
    L: ['Outer face', 'Outer face', 'Outer face', 'Outer face'],
    U: ['Wing 1 outer face', 'Wing 2 outer face', 'Wing 1 inner face', 'Wing 2 inner face', 'Wing end and connector', 'Wing end and connector'],
    H: ['Wing 1 outer face', 'Wing 2 outer face', 'Wing 1 inner face', 'Wing 2 inner face', 'Wing end and connector', 'Wing end and connector'],
  };
  for (const [name, rects] of Object.entries(shapes)) {
    const plan = sectionPlan(wallModel(rects), { height: 1500 });
    assert.equal(plan.blocks.length, 1, name);
    const slices = plan.blocks[0].slices;
    assert.deepEqual(slices.map((s) => s.label), expected[name], name);
    assert.deepEqual(slices.map((s) => s.id), slices.map((_, i) => 'A' + (i + 1)), name);
    for (const s of slices) {
      assert.equal(s.block, 'A');
      assert.equal(s.enabled, true);
      assert.ok(Number.isInteger(s.cut) && Number.isInteger(s.depth) && Number.isInteger(s.lo) && Number.isInteger(s.hi), name);
      normalizeSlice(s);
    }
  }
  // The rectangle's faces: west looking east, east looking west, north looking south, south looking north.
  const rect = sectionPlan(wallModel(shapes.rectangle), { height: 1500 }).blocks[0].slices;
  assert.deepEqual(rect.map((s) => [s.axis, s.flip]), [['x', true], ['x', false], ['y', false], ['y', true]]);
  // Wall-cell centres run from 250 to 12250 in x: the west face cuts a margin of two cells outside.
  assert.equal(rect[0].cut, 250 - 1000);
  assert.equal(rect[0].depth, Math.round((12250 - 250) / 2 + 1000));
  assert.equal(rect[1].cut, 12250 + 1000);
  // The H's wings are split along x: the wing slices are x slices, the connector ones y slices.
  const h = sectionPlan(wallModel(shapes.H), { height: 1500 }).blocks[0].slices;
  assert.deepEqual(h.map((s) => s.axis), ['x', 'x', 'x', 'x', 'y', 'y']);
  assert.deepEqual(h.map((s) => s.flip), [true, false, false, true, false, true]);
});

test('a rotated block gets angle-form slices turned by its rotation', () => {
  const plan = sectionPlan(wallModel(outline(0, 0, 12000, 8000), { rotation: 30 }), { height: 1500 });
  const slices = plan.blocks[0].slices;
  assert.equal(plan.blocks[0].rotation, 30);
  assert.equal(slices.length, 4);
  const angles = slices.map((s) => Math.round(((s.angle % 360) + 360) % 360));
  assert.deepEqual(angles, [30, 210, 300, 120]);
  for (const s of slices) {
    assert.equal(s.axis, undefined);
    assert.equal(s.label, 'Outer face');
    assert.equal(s.enabled, true);
  }
  // suggestSlices with rotation 0 and the same points gives the axis form.
  const pts = [[0, 0], [5000, 0], [5000, 3000], [0, 3000], [2500, 0], [2500, 3000], [0, 1500], [5000, 1500]];
  assert.deepEqual(suggestSlices(pts, 'Q', 500, 0).map((s) => s.id), ['Q1', 'Q2', 'Q3', 'Q4']);
  assert.ok(suggestSlices(pts, 'Q', 500, 10).every((s) => typeof s.angle === 'number'));
});
