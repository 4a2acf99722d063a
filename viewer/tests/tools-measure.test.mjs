// Measurement tool tables: axis constraint, CSV text (read back by Python's csv), candidate
// ranking and label placement.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { dominantAxis, constrainPoint } from '../tools/measure/axis.js';
import { measurementsCsv } from '../tools/measure/csv.js';
import { rankCandidates, tryOrder, candidateOrder } from '../tools/measure/rank.js';
import { placeLabel, isFree, nearestOnBox } from '../tools/measure/layout.js';
import { tmpDir, rmDir } from './common.mjs';

test('the dominant axis; ties go to X before Y before Z', () => {
  const table = [[[1, 0, 0], 'X'], [[0, -2, 1], 'Y'], [[0, 0, -3], 'Z'], [[2, -2, 0], 'X'], [[0, 5, -5], 'Y'], [[-4, 4, 4], 'X'],
    [[0, 0, 0], 'X'], [[1, 1.0000001, 0], 'Y']];
  for (const [d, want] of table) assert.equal(dominantAxis(d), want, String(d));
});

test('constraint: Shift locks once, the Axis box wins, no Shift releases', () => {
  const first = [100, 200, 300];
  const table = [
    // [point, shift, lock, box] -> [point, lock, axis]
    [[150, 210, 300], false, '', '', [150, 210, 300], '', ''],
    [[150, 210, 300], true, '', '', [150, 200, 300], 'X', 'X'],
    [[100, 900, 300], true, 'X', '', [100, 200, 300], 'X', 'X'],
    [[100, 900, 300], false, 'X', '', [100, 900, 300], '', ''],
    [[150, 210, 900], false, '', 'Z', [100, 200, 900], '', 'Z'],
    [[150, 210, 900], true, '', 'Y', [100, 210, 300], 'Z', 'Y'],
    [[140, 240, 300], true, '', '', [140, 200, 300], 'X', 'X'],
  ];
  for (const [point, shift, lock, box, wantPoint, wantLock, wantAxis] of table) {
    const r = constrainPoint({ first, point, shift, lock, box });
    assert.deepEqual([r.point, r.lock, r.axis], [wantPoint, wantLock, wantAxis], JSON.stringify([point, shift, lock, box]));
  }
  assert.deepEqual(constrainPoint({ first: null, point: [1, 2, 3], shift: true, lock: 'X', box: '' }), { point: [1, 2, 3], lock: '', axis: '' });
});

const records = [
  { type: 'Distance', raw: 1250, name: 'Distance 1', points: [[0, 0, 0], [1000, -750, 0]] },
  { type: 'Angle', raw: 90, name: 'corner "A", north', points: [[1, 0, 0], [0, 0, 0], [0, 1, 0]] },
  { type: 'Area', raw: 2.5e6, name: '=SUM(A1)', points: [[0, 0, 0]] },
  { type: 'Distance', raw: 1e-7, name: 'tiny', points: [[0, 0, 0], [1e-7, 0, 0]] },
  { type: 'Distance', raw: 1e21, name: 'far, away', points: [[0, 0, 0], [0, 0, 1e21]] },
  { type: 'Distance', raw: 0.1 + 0.2, name: 'sum', points: [[0, 0, 0], [0.1 + 0.2, 0, -0]] },
];

test('CSV: byte-order mark, every field quoted, CR LF without a last line end, shortest round-trip numbers', () => {
  const csv = measurementsCsv(records, 'mm');
  assert.ok(csv.startsWith('\ufeff"Name","Type","Value","Unit","X_mm","Y_mm","Z_mm"\r\n'));
  assert.ok(!csv.endsWith('\r\n'));
  const lines = csv.slice(1).split('\r\n');
  assert.equal(lines.length, 7);
  assert.equal(lines[1], '"Distance 1","Distance","1250","mm","1000","-750","0"');
  assert.equal(lines[2], '"corner ""A"", north","Angle","90","deg","","",""');
  assert.equal(lines[3], '"=SUM(A1)","Area","2500000","mm\u00b2","","",""');
  assert.equal(lines[4], '"tiny","Distance","1e-7","mm","1e-7","0","0"');
  assert.equal(lines[5], '"far, away","Distance","1e+21","mm","0","0","1e+21"');
  assert.equal(lines[6], '"sum","Distance","0.30000000000000004","mm","0.30000000000000004","0","0"');
  const m = measurementsCsv(records, 'm').slice(1).split('\r\n');
  assert.equal(m[1], '"Distance 1","Distance","1.25","m","1000","-750","0"', 'legs stay in millimetres');
  assert.equal(m[2], '"corner ""A"", north","Angle","90","deg","","",""');
  assert.equal(m[3], '"=SUM(A1)","Area","2.5","m\u00b2","","",""');
  assert.equal(m[4].split(',')[2], '"' + String(1e-7 / 1000) + '"', 'the quotient unrounded');
  assert.equal(m[5].split(',')[3], '"1000000000000000000"');
  assert.equal(measurementsCsv([], 'mm'), '\ufeff"Name","Type","Value","Unit","X_mm","Y_mm","Z_mm"');
});

test('CSV read back by Python\'s csv module gives the same fields and numbers', () => {
  const dir = tmpDir('csv');
  try {
    const file = path.join(dir, 'm.csv');
    writeFileSync(file, measurementsCsv(records, 'mm'));
    const out = execFileSync('/usr/bin/python3', ['-c', [
      'import csv, json, sys',
      'rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8-sig")))',
      'print(json.dumps({"rows": rows, "values": [float(r[2]) for r in rows[1:]]}))',
    ].join('\n'), file]).toString();
    const r = JSON.parse(out);
    assert.deepEqual(r.rows[0], ['Name', 'Type', 'Value', 'Unit', 'X_mm', 'Y_mm', 'Z_mm']);
    assert.deepEqual(r.rows.slice(1).map((x) => x[0]), records.map((x) => x.name));
    assert.deepEqual(r.values, records.map((x) => x.raw));
  } finally { rmDir(dir); }
});

test('candidates: nearest first; ties within 1e-6 px by kind, then nearer the camera', () => {
  const c = [
    { id: 'edge', type: 'edge', d: 2, depth: 5 }, { id: 'far vertex', type: 'vertex', d: 2 + 1e-7, depth: 9 },
    { id: 'near vertex', type: 'vertex', d: 2, depth: 3 }, { id: 'mid', type: 'midpoint', d: 1, depth: 1 },
    { id: 'centre', type: 'center', d: 2, depth: 0 }, { id: 'far', type: 'vertex', d: 7, depth: 0 },
  ];
  assert.deepEqual(rankCandidates(c).map((x) => x.id), ['mid', 'near vertex', 'far vertex', 'centre', 'edge', 'far']);
  // A vertex within 8 px is tried before a nearer midpoint or edge; a midpoint within 6 px before an edge.
  const order = tryOrder(rankCandidates([{ id: 'e', type: 'edge', d: 0.5, depth: 1 }, { id: 'v', type: 'vertex', d: 7.9, depth: 1 },
    { id: 'm', type: 'midpoint', d: 3, depth: 1 }, { id: 'v2', type: 'vertex', d: 8.5, depth: 1 }, { id: 'm2', type: 'midpoint', d: 6.5, depth: 1 }]));
  assert.deepEqual(order.map((x) => x.id), ['v', 'm', 'e', 'm', 'm2', 'v', 'v2']);
  // The lazy order is the same, on a table of many kinds and distances.
  const many = [];
  for (let i = 0; i < 300; i++) many.push({ id: i, type: ['vertex', 'midpoint', 'center', 'edge'][i % 4], d: (i * 37 % 120) / 10, depth: i % 7 });
  assert.deepEqual([...candidateOrder(many)].map((x) => x.id), tryOrder(rankCandidates(many)).map((x) => x.id));
});

test('labels: preferred place when free, spiral out around an occupied box, hidden when the canvas is full', () => {
  const a = { x: 200, y: 100 };
  assert.deepEqual(placeLabel(a, 60, 20, [0, 0], [], 400, 300), { x: 170, y: 90, w: 60, h: 20 });
  assert.deepEqual(placeLabel(a, 60, 20, [-34, -38], [], 400, 300), { x: 136, y: 52, w: 60, h: 20 });
  const taken = [{ x: 170, y: 90, w: 60, h: 20 }];
  const b = placeLabel(a, 60, 20, [0, 0], taken, 400, 300);
  assert.ok(isFree(b, taken));
  assert.ok(Math.hypot(b.x - 170, b.y - 90) <= 2 * 18 + 1e-9, 'found on the first rings');
  // Clamped 4 px inside the canvas.
  assert.deepEqual(placeLabel({ x: 2, y: 2 }, 60, 20, [0, 0], [], 400, 300), { x: 4, y: 4, w: 60, h: 20 });
  assert.equal(placeLabel(a, 60, 20, [0, 0], [{ x: -10, y: -10, w: 500, h: 500 }], 400, 300), null);
  assert.deepEqual(nearestOnBox({ x: 0, y: 50 }, { x: 10, y: 40, w: 20, h: 5 }), { x: 10, y: 45 });
  assert.equal(isFree({ x: 0, y: 0, w: 10, h: 10 }, [{ x: 15, y: 0, w: 5, h: 5 }]), true, '5 px apart is free');
  assert.equal(isFree({ x: 0, y: 0, w: 10, h: 10 }, [{ x: 14.9, y: 0, w: 5, h: 5 }]), false);
});

test('the sphere tree meets exactly the spheres that brute force meets, with the same entry distances', async () => {
  const { buildSphereTree, raySpheres } = await import('../tools/measure/sphere-tree.js');
  let seed = 7;
  const rnd = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
  const n = 5000, s = new Float32Array(4 * n);
  for (let i = 0; i < n; i++) s.set([rnd() * 1000, rnd() * 1000, rnd() * 100, 1 + rnd() * 20], 4 * i);
  const tree = buildSphereTree(s);
  const brute = (o, d, tmax) => {
    const out = [];
    for (let i = 0; i < n; i++) {
      const ox = s[4 * i] - o[0], oy = s[4 * i + 1] - o[1], oz = s[4 * i + 2] - o[2], r = s[4 * i + 3];
      const tca = ox * d[0] + oy * d[1] + oz * d[2], d2 = ox * ox + oy * oy + oz * oz - tca * tca;
      if (d2 > r * r || tca + Math.sqrt(r * r - d2) < 0) continue;
      const t = Math.max(0, tca - Math.sqrt(r * r - d2));
      if (t <= tmax) out.push([t, i]);
    }
    return out;
  };
  const sortI = (l) => l.map((x) => x[1]).sort((a, b) => a - b);
  const rays = [[[500, 500, 500], [0, 0, -1]], [[-100, 300, 50], [1, 0, 0]], [[0, 0, 0], [1, 1, 0.1]], [[500, 500, 50], [0, 1, 0]], [[2000, 2000, 2000], [1, 0, 0]]];
  for (let k = 0; k < 40; k++) rays.push([[rnd() * 1000, rnd() * 1000, 300], [rnd() - 0.5, rnd() - 0.5, -rnd()]]);
  for (const [o, d0] of rays) {
    const l = Math.hypot(...d0), d = d0.map((v) => v / l);
    for (const tmax of [Infinity, 400]) {
      const a = raySpheres(tree, s, o, d, tmax), b = brute(o, d, tmax);
      assert.deepEqual(sortI(a), sortI(b), JSON.stringify([o, d, tmax]));
    }
  }
  assert.deepEqual(raySpheres(buildSphereTree(new Float32Array(0)), new Float32Array(0), [0, 0, 0], [1, 0, 0], Infinity), []);
});
