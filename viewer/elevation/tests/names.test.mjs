// File names of elevation drawings and the key plan, drawn on a recording canvas.
import test from 'node:test';
import assert from 'node:assert/strict';
import { elevationFilename, drawElevationKeyPlan } from '../qw3d-elevation.js';
import { sliceShape } from '../elev/names.js';
import { RecordingCanvas } from './recording-canvas.mjs';

const fails = (fn, message, name) => assert.throws(fn, (e) => { assert.equal(e.message, message, name); return true; }, name);
const slice = (fields) => ({ id: 'A1', cut: 0, depth: 5000, lo: 0, hi: 10000, ...fields });

test('file names: slice id and the compass direction of the face shown', () => {
  const cases = [
    [{ axis: 'y', flip: true }, 0, 'A1_SOUTH.dxf'],
    [{ axis: 'y', flip: false }, 0, 'A1_NORTH.dxf'],
    [{ axis: 'x', flip: true }, 0, 'A1_WEST.dxf'],
    [{ axis: 'x', flip: false }, 0, 'A1_EAST.dxf'],
    [{ axis: 'y', flip: true }, 90, 'A1_EAST.dxf'],
    [{ axis: 'y', flip: true }, -90, 'A1_WEST.dxf'],
    [{ angle: 247.5 }, 0, 'A1_NORTHEAST.dxf'],
    [{ angle: 247.4 }, 0, 'A1_NORTHEAST.dxf'],
    [{ angle: 247.6 }, 0, 'A1_NORTH.dxf'],
    [{ angle: 292.5 }, 0, 'A1_NORTH.dxf'],
    [{ angle: 292.6 }, 0, 'A1_NORTHWEST.dxf'],
    [{ angle: 45 }, 0, 'A1_SOUTHWEST.dxf'],
    [{ axis: 'y', flip: false, id: 'A/1:2' }, 0, 'A_1_2_NORTH.dxf'],
    [{ axis: 'y', flip: false, id: 'B1. ' }, 0, 'B1_NORTH.dxf'],
    [{ axis: 'y', flip: false, id: '' }, 0, 'LAT_NORTH.dxf'],
    [{ axis: 'y', flip: false, id: undefined }, 0, 'LAT_NORTH.dxf'],
    [{ axis: 'y', flip: false, id: '...' }, 0, 'LAT_NORTH.dxf'],
    [{ axis: 'y', flip: false, id: 'a<b>c"d;e?f*g|h=i,j`k\\l\u0001m' }, 0, 'a_b_c_d_e_f_g_h_i_j_k_l_m_NORTH.dxf'],
    [{ axis: 'y', flip: false, id: 7 }, 0, '7_NORTH.dxf'],
  ];
  for (const [fields, north, name] of cases) assert.equal(elevationFilename(slice(fields), north), name, JSON.stringify(fields) + ' ' + north);
  assert.equal(elevationFilename(slice({ axis: 'y', flip: false, id: 'x'.repeat(100) })), 'x'.repeat(80) + '_NORTH.dxf');
  fails(() => elevationFilename(slice({ axis: 'y' }), NaN), 'North angle must be a finite number.');
  fails(() => elevationFilename(slice({ axis: 'y' }), '5'), 'North angle must be a finite number.');
  fails(() => elevationFilename(slice({ axis: 'q' })), 'Elevation axis must be x or y.');
});

test('slice outline: cut line, far edge and a view arrow of at most 6 m', () => {
  const s = sliceShape(slice({ axis: 'y', flip: true, cut: 1000, depth: 20000 }));
  assert.deepEqual(s.near, [[0, 1000], [10000, 1000]]);
  assert.deepEqual(s.far, [[0, 21000], [10000, 21000]]);
  assert.deepEqual(s.arrow, [[5000, 1000], [5000, 7000]]);
  const x = sliceShape(slice({ axis: 'x', flip: false, cut: 500, depth: 1000, lo: 0, hi: 2000 }));
  assert.deepEqual(x.near, [[500, 0], [500, 2000]]);
  assert.deepEqual(x.arrow[1], [-200, 1000]);
});

const plan = { height: 1200, bounds: [0, 0, 20000, 10000], segments: [0, 0, 20000, 0, 20000, 0, 20000, 10000] };

test('key plan: size, title, legend, block colours and the north arrow', () => {
  const slices = [
    slice({ id: 'A1', block: 'A', axis: 'y', flip: true, cut: -1000, label: 'Outer face' }),
    slice({ id: 'B1', block: 'B', axis: 'x', flip: false, cut: 21000 }),
    slice({ id: 'A2', block: 'A', axis: 'y', flip: false, cut: 11000, enabled: false }),
    slice({ id: 'C1', block: 'C', angle: 30, cut: 0 }),
    slice({ id: '', axis: 'x', flip: true, cut: -1000 }),
  ];
  const canvas = new RecordingCanvas();
  assert.equal(drawElevationKeyPlan(canvas, plan, slices, 30), canvas);
  assert.equal(canvas.width, 1920);
  assert.ok(canvas.height >= 1000);
  const texts = canvas.texts();
  assert.deepEqual(texts[0], { text: 'KEY PLAN — 4 ELEVATION SLICES', x: 45, y: 42, fill: '#15202b', font: 'bold 28px sans-serif' });
  assert.equal(texts[1].text, 'Level +1.20 m · coloured line: cut plane · shaded area: depth · arrow: view direction');
  assert.equal(texts[1].font, '19px sans-serif');
  const legend = texts.filter((t) => t.x === 1250);
  assert.deepEqual(legend.map((t) => [t.text, t.y, t.fill]), [
    ['A1  A1_SOUTHEAST.dxf', 155, '#d62828'], ['Outer face · depth 5.00 m', 180, '#445'],
    ['B1  B1_NORTHEAST.dxf', 220, '#1e5ac8'], ['Elevation · depth 5.00 m', 245, '#445'],
    ['C1  C1_SOUTHWEST.dxf', 285, '#087f5b'], ['Elevation · depth 5.00 m', 310, '#445'],
    // No id: labelled by its place; no block: the first character of an empty id is none, so "A".
    ['L4  LAT_SOUTHWEST.dxf', 350, '#d62828'], ['Elevation · depth 5.00 m', 375, '#445'],
  ]);
  // The shaded depth areas carry alpha 0x1c.
  const fills = canvas.calls.filter((c) => c[0] === 'set' && c[1] === 'fillStyle').map((c) => c[2]);
  assert.deepEqual(fills.filter((f) => f.length === 9), ['#d628281c', '#1e5ac81c', '#087f5b1c', '#d628281c']);
  const north = texts.find((t) => t.text === 'BẮC');
  const a = 30 * Math.PI / 180;
  assert.ok(Math.abs(north.x - (1140 + 82 * Math.sin(a) - 20)) < 1e-9 && Math.abs(north.y - (canvas.height - 85 - 82 * Math.cos(a))) < 1e-9);
  assert.deepEqual(texts[texts.length - 1], { text: 'North: 30° from +Y', x: 50, y: canvas.height - 30, fill: '#111', font: '17px sans-serif' });
  // The label box: white, text width + 10 wide, 28 high, at the arrow's start.
  const boxes = canvas.calls.filter((c) => c[0] === 'fillRect');
  assert.deepEqual(boxes[0], ['fillRect', 0, 0, 1920, canvas.height]);
  assert.equal(boxes[1][3], 2 * 10 + 10);
  assert.equal(boxes[1][4], 28);
});

test('key plan: 20 slices fit their legend rows; failures', () => {
  const many = Array.from({ length: 20 }, (_, i) => slice({ id: 'S' + i, axis: 'y', flip: true, cut: -1000 }));
  const canvas = new RecordingCanvas();
  drawElevationKeyPlan(canvas, plan, many);
  assert.ok(canvas.height >= 190 + 65 * 20);
  fails(() => drawElevationKeyPlan(new RecordingCanvas(), null, many), 'A plan and at least one slice are needed to draw the key plan.');
  fails(() => drawElevationKeyPlan(new RecordingCanvas(), plan, [{ ...many[0], enabled: false }]), 'A plan and at least one slice are needed to draw the key plan.');
  fails(() => drawElevationKeyPlan(new RecordingCanvas(), plan, [{ ...many[0], depth: 0 }]), 'Depth, range and mm/px must be positive.');
  // A north angle that is not finite fails at the first legend entry, after the resize.
  const c = new RecordingCanvas();
  fails(() => drawElevationKeyPlan(c, plan, many, NaN), 'North angle must be a finite number.');
  assert.equal(c.width, 1920);
});
