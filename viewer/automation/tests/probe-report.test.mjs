// node --test: the reports' text and the section-frame check's arithmetic.
import test from 'node:test';
import assert from 'node:assert/strict';
import { stepLine, percentile, counterSummary, choosePoints, dxfCheckLines } from '../probe-report.js';

test('step lines pad labels to 19 characters and never cut a longer one', () => {
  assert.equal(stepLine('section.cut.retry', 'cut=3'), 'section.cut.retry  : cut=3');
  assert.equal(stepLine('entries', 12), 'entries            : 12');
  assert.equal(stepLine('a.label.of.twenty.c', true), 'a.label.of.twenty.c: true');
  assert.equal(stepLine('a.label.longer.than.19', false), 'a.label.longer.than.19: false');
});

test('percentiles take the element at the rounded position, kept in the list; none gives 0', () => {
  const cases = [
    [[], 0.5, 0], [[7], 0.95, 7], [[1, 2], 0.5, 2], [[1, 2, 3], 0.5, 2],
    [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 0.95, 10], [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 0.5, 6],
    [[1, 2, 3], 2, 3], [[1, 2, 3], -1, 1],
  ];
  for (const [list, p, want] of cases) assert.equal(percentile(list, p), want, JSON.stringify([list, p]));
});

test('counter summaries: no frames give zeros; intervals are sorted before the percentiles', () => {
  const none = { frames: 0, frameTimes: [], pickN: 0, pickMs: 0, wheelN: 0, wheelMs: 0 };
  assert.equal(counterSummary('zoom', none),
    '[zoom] wallMs=0 frames=0 fps=0 frameP50=0.00 frameP95=0.00 frameMax=0.00 pickN=0 pickMs=0.0 wheelN=0 wheelMs=0.0');
  const some = { frames: 5, frameTimes: [40, 10, 20, 16.6666, 13.3334], pickN: 2, pickMs: 1.26, wheelN: 4, wheelMs: 0.04 };
  assert.equal(counterSummary('orbit', some),
    '[orbit] wallMs=100 frames=5 fps=50 frameP50=16.67 frameP95=40.00 frameMax=40.00 pickN=2 pickMs=1.3 wheelN=4 wheelMs=0.0');
});

// The four corners of a square cut at z = 10 (each twice, as segment ends) in a plan whose old
// coordinates are the world ones turned, and the drawing's coordinates from a given map.
function square(map, oldOf = (w) => [-w[1], -w[0]]) {
  const corners = [[0, 0, 10], [100, 0, 10], [100, 50, 10], [0, 50, 10]];
  return [...corners, ...corners].map((w) => ({ world: w, old: oldOf(w), new: map(w) }));
}

test('the six points are the corners and edge middles of the old extent, each point once', () => {
  const pts = choosePoints(square((w) => [w[0], w[1]]));
  assert.equal(pts.length, 6);
  assert.deepEqual(pts.slice(0, 4).map((p) => p.world), [[100, 50, 10], [100, 0, 10], [0, 50, 10], [0, 0, 10]]);
  assert.equal(new Set(pts).size, 6);
  assert.deepEqual(choosePoints([]), []);
});

test('a plan drawn in world axes passes C1, C2 and C3; a mirrored one fails C2 and C3', () => {
  const run = (map, kind = 'world') => dxfCheckLines({ tag: '[t]', axis: 'z', kind, isPlan: true, ucsActive: false, ucsAngleDeg: 0,
    ucsOrigin: [0, 0, 0], normal: [0, 0, -1], points: square(map) });
  const good = run((w) => [w[0], w[1]]);
  assert.equal(good[0], '[t] isPlan=true  ucsActive=false  ucsAngleDeg=0.00  ucsOrigin=0.00,0.00,0.00');
  assert.equal(good[1], '[t]  q0 world=100.00,50.00,10.00  old=-50.00,-100.00  new=100.00,50.00');
  assert.ok(good.includes('[t] C1 maxDistErr=0.000000  maxDistErrRel=0.000e+0  C1=PASS (dat khi maxDistErrRel<1e-6)'));
  assert.ok(good.some((l) => /^\[t\] C2 signWorld=(-1|1)  signNew=(-1|1)  areaRatio=1\.000000  oldSign=(-1|1)  oldAreaRatio=-1\.000000  C2=PASS /.test(l)));
  assert.ok(good.includes('[t] C3 MA TRAN: new = [[1.000,0.000],[0.000,1.000]] * worldXY + [0.000,0.000]'));
  assert.ok(good.includes('[t] C3 det=1.0000  gocXoayDo=0.00'));
  assert.ok(good.includes('[t] C3 exp det=+1 goc=0  C3=PASS'));
  const mirrored = run((w) => [w[0], -w[1]]);
  assert.ok(mirrored.some((l) => l.includes('C1=PASS')));
  assert.ok(mirrored.some((l) => l.includes('areaRatio=-1.000000') && l.endsWith('C2=FAIL (dat khi signNew==signWorld va areaRatio~+1)')));
  assert.ok(mirrored.includes('[t] C3 exp det=+1 goc=0  C3=FAIL'));
  // Turned by -30 degrees and moved: the ucs run prints the numbers without a verdict.
  const a = -Math.PI / 6;
  const turned = run((w) => [Math.cos(a) * w[0] - Math.sin(a) * w[1] + 5, Math.sin(a) * w[0] + Math.cos(a) * w[1] - 7], 'ucs');
  assert.ok(turned.includes('[t] C3 MA TRAN: new = [[0.866,0.500],[-0.500,0.866]] * worldXY + [5.000,-7.000]'));
  assert.ok(turned.includes('[t] C3 det=1.0000  gocXoayDo=-30.00'));
  assert.ok(turned.includes('[t] C3 exp det=+1 goc=-30 (dau co the nguoc \u2014 in so, khong tu phan dinh)'));
  const scaled = run((w) => [2 * w[0], 2 * w[1]]);
  assert.ok(scaled.some((l) => / C1=FAIL /.test(l)));
});

test('an elevation reports which way is up and the handedness, then asks for a person', () => {
  // Axis x: world plane (y, z); a drawing with world up as sheet up.
  const corners = [[5, 0, 0], [5, 100, 0], [5, 100, 30], [5, 0, 30]];
  const points = corners.map((w) => ({ world: w, old: [w[1], w[2]], new: [w[1], w[2]] }));
  const lines = dxfCheckLines({ tag: '[e]', axis: 'x', kind: 'elev', isPlan: false, ucsActive: false, ucsAngleDeg: 0, ucsOrigin: [0, 0, 0], normal: [-1, 0, 0], points });
  assert.ok(lines.includes('[e] D upSign=1  (upSign=+1 => phia tren to giay la phia tren the gioi)'));
  assert.ok(lines.includes('[e] D handed=-1  (dau cua dot(cross(u3d,v3d),n) \u2014 phep chieu thuan/trai tay so voi huong nhin)'));
  assert.equal(lines.at(-1), '[e] CAN NGUOI XEM');
  assert.ok(!lines.some((l) => l.includes('C3 exp')));
});

test('too few or collinear cut points: the check says what it cannot derive', () => {
  const base = { tag: '[c]', axis: 'z', kind: 'elev', isPlan: true, ucsActive: false, ucsAngleDeg: 0, ucsOrigin: [0, 0, 0], normal: [0, 0, 1] };
  assert.deepEqual(dxfCheckLines({ ...base, points: [] }).slice(1), ['[c] KHONG DU diem cat (0) de kiem C2/C3', '[c] CAN NGUOI XEM']);
  const line = [0, 1, 2, 3].map((k) => ({ world: [k * 10, 0, 0], old: [k * 10, 0], new: [k * 10, 0] }));
  const out = dxfCheckLines({ ...base, kind: 'world', points: line });
  assert.ok(out.includes('[c] A 3 diem co |dien tich| lon nhat = 0.000e+0 <= canhBao^2*1e-6 = 9.000e-4 \u2014 VAN THANG HANG, khong suy duoc C2/C3'));
  assert.ok(!out.some((l) => l.includes(' C2 ')));
});
