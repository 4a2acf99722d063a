// Drawing-axes math: axes, round trips between world and drawing axes, angle and status texts,
// the two-point rule.
import test from 'node:test';
import assert from 'node:assert/strict';
import { axisX, axisY, toUcs, fromUcs, angleField, statusText, twoPointAngle, snap15 } from '../tools/ucs.js';

const near = (a, b, msg) => a.forEach((v, i) => assert.ok(Math.abs(v - b[i]) < 1e-9, `${msg}: ${a} vs ${b}`));
const deg = (d) => d * Math.PI / 180;

test('axes turn with the angle about +Z', () => {
  near(axisX(0), [1, 0, 0], 'x at 0');
  near(axisY(0), [0, 1, 0], 'y at 0');
  near(axisX(deg(90)), [0, 1, 0], 'x at 90');
  near(axisY(deg(90)), [-1, 0, 0], 'y at 90');
  near(axisX(deg(30)), [Math.sqrt(3) / 2, 0.5, 0], 'x at 30');
});

test('world to drawing axes and back is the identity', () => {
  const cases = [
    [[1000, 2000, 300], [0, 0, 0], 0, [1000, 2000, 300]],
    [[1000, 0, 0], [0, 0, 0], deg(90), [0, -1000, 0]],
    [[1100, 2000, 3500], [100, 2000, 500], deg(90), [0, -1000, 3000]],
    [[0, 0, 0], [500, 500, 0], deg(45), [-Math.SQRT2 * 500, 0, 0]],
  ];
  for (const [p, o, a, want] of cases) {
    const u = toUcs(p, o, a);
    near(u, want, `toUcs ${p}`);
    near(fromUcs(u, o, a), p, `round trip ${p}`);
  }
  for (let i = 0; i < 50; i++) {
    const p = [Math.sin(i) * 1e5, Math.cos(i * 3) * 1e5, i * 37], o = [i * 11, -i * 7, i], a = i * 0.37 - 9;
    near(fromUcs(toUcs(p, o, a), o, a), p, 'random ' + i);
  }
});

test('angle field: 0 <= a < 360 with one decimal', () => {
  const table = [[0, '0.0'], [-90, '270.0'], [90, '90.0'], [360, '0.0'], [720 + 12.34, '12.3'], [359.96, '0.0'],
    [-0.01, '0.0'], [180 + 360, '180.0'], [-450, '270.0']];
  for (const [d, want] of table) assert.equal(angleField(deg(d)), want, String(d));
  // Flipping twice adds 2 pi: the text stays.
  assert.equal(angleField(deg(33.3) + 2 * Math.PI), '33.3');
});

test('status text: world axes when off, angle and rounded origin when on', () => {
  assert.equal(statusText(false, [1, 2, 3], 1), 'world axes');
  assert.equal(statusText(true, [1234.4, -0.3, 5.6], deg(-90)), 'angle 270.0\u00b0  origin 1234, 0, 6');
  assert.equal(statusText(true, [0, 0, 0], 0), 'angle 0.0\u00b0  origin 0, 0, 0');
});

test('two points: too close in plan, short baseline, or the bearing', () => {
  assert.deepEqual(twoPointAngle([0, 0, 0], [0, 0, 5000], 10000), { error: 'close' });
  assert.deepEqual(twoPointAngle([0, 0, 0], [0.99, 0, 0], 10000), { error: 'close' });
  assert.deepEqual(twoPointAngle([0, 0, 0], [1e-7, 0, 0], 0.001), { error: 'close' });
  const short = twoPointAngle([0, 0, 0], [50, 50, 0], 10000);
  assert.equal(short.short, true);
  near([short.angle], [deg(45)], 'short');
  const long = twoPointAngle([100, 100, 0], [100, -900, 40], 10000);
  assert.equal(long.short, false);
  near([long.angle], [deg(-90)], 'long');
  // No model diagonal: 1000 stands in.
  assert.deepEqual(twoPointAngle([0, 0, 0], [0.09, 0, 0], 0), { error: 'close' });
});

test('Shift turns in steps of 15 degrees', () => {
  for (const [d, want] of [[7.4, 0], [7.6, 15], [-22, -15], [44, 45], [181, 180]]) near([snap15(deg(d))], [deg(want)], String(d));
});
