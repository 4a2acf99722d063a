// Drawing axes in the page: two-point pick with snapping, refusals, flip, angle field, origin
// pick, Escape, and turning the axes by dragging the gizmo's arrows.
import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath, until } from './harness.mjs';
import { writeModel, boxMesh } from './fixtures.mjs';
import { tmpDir, rmDir, toast, shellStarted } from './common.mjs';

const IN = 25.4;
const W = (p) => p.map((v) => v * IN);
let browser, dir, s;
before(async () => {
  browser = await launch();
  dir = tmpDir('ucs');
  const f = writeModel(dir, 'ucs', { plain: [{ mesh: boxMesh([0, 0, 0], [100, 50, 20]) }] });
  s = await openPage({ browser, rewrite: false });
  await shellStarted(s.page);
  await loadPath(s.page, f);
});
after(async () => { await s.close(); await browser.close(); rmDir(dir); });
beforeEach(async () => {
  await s.page.evaluate(() => {
    window.ucsReset();
    if (window.__ucsTest.state().snap) window.toggleSnap(document.getElementById('btn-snap'));
    window.settleOrbit();
    window.__readerTest.placeCameraForModel();
    window.psSelectNone();
  });
});

const ucs = () => s.page.evaluate(() => window.__ucsTest.state());
const screen = (p) => s.page.evaluate((p) => window.__readerTest.screenOf(p), p);
// A point `px` screen pixels from world point p towards world point q: inside a face near a corner.
async function towards(p, q, px = 4) {
  const a = await screen(p), b = await screen(q);
  const d = Math.hypot(b[0] - a[0], b[1] - a[1]);
  return [a[0] + (b[0] - a[0]) / d * px, a[1] + (b[1] - a[1]) / d * px];
}
const text = (id) => s.page.evaluate((id) => { const e = document.getElementById(id); return e.value ?? e.textContent; }, id);
const near = (a, b, eps, msg) => assert.ok(Math.abs(a - b) < eps, `${msg}: ${a} vs ${b}`);
const top = W([50, 25, 20]);

test('a two-point pick snaps to the corners, sets origin and bearing, and turns snapping back off', async () => {
  await s.page.evaluate(() => window.ucsBeginPick());
  let u = await ucs();
  assert.equal(u.pickMode, 1);
  assert.equal(u.snap, true, 'snapping on for the pick');
  assert.equal(await text('ucs-pg'), 'Click point 1 (start)');
  assert.equal(await s.page.evaluate(() => document.getElementById('ucs-pick').classList.contains('on')), true);
  await s.page.mouse.click(...await towards(W([0, 0, 20]), top));
  u = await ucs();
  assert.equal(u.pickMode, 2);
  assert.equal(await toast(s.page), 'Click point 2 (direction)');
  assert.equal(await text('ucs-pg'), 'Click point 2 (direction)');
  await s.page.mouse.click(...await towards(W([100, 50, 20]), top));
  u = await ucs();
  assert.equal(u.pickMode, 0);
  assert.equal(u.active, true);
  u.origin.forEach((v, i) => near(v, W([0, 0, 20])[i], 1e-9, 'origin'));
  near(u.angle, Math.atan2(50, 100), 1e-6, 'bearing of the diagonal');
  assert.equal(u.snap, false, 'snapping restored');
  assert.equal(await toast(s.page), 'Drawing axes set');
  assert.equal(await text('ucs-ang'), '26.6');
  assert.equal(await text('ucs-stat'), 'angle 26.6\u00b0  origin 0, 0, 508');
  assert.equal(await s.page.evaluate(() => document.getElementById('ucs-pg').classList.contains('on')), false);
  // The frame follows: the far corner lies on the drawing X axis.
  const p = await s.page.evaluate((p) => window.__ucsTest.toUcs(p), W([100, 50, 20]));
  near(p[0], Math.hypot(100, 50) * IN, 1e-6, 'x');
  near(p[1], 0, 1e-6, 'y');
  near(p[2], 0, 1e-9, 'z');
});

test('points straight above each other are refused and the pick stays at point 2; snapping already on stays on', async () => {
  await s.page.evaluate(() => window.toggleSnap(document.getElementById('btn-snap')));
  await s.page.evaluate(() => window.ucsBeginPick());
  await s.page.mouse.click(...await towards(W([100, 0, 20]), top));
  await s.page.mouse.click(...await towards(W([100, 0, 0]), W([50, 0, 10])));
  const u = await ucs();
  assert.equal(u.pickMode, 2);
  assert.equal(u.active, false);
  assert.equal(await toast(s.page), 'Two points are too close (or vertically aligned) \u2014 pick again');
  await s.page.keyboard.press('Escape');
  const v = await ucs();
  assert.equal(v.pickMode, 0);
  assert.equal(v.snap, true, 'Escape leaves the snapping that the user set');
});

test('a click on empty space asks for the model surface and keeps waiting', async () => {
  await s.page.evaluate(() => window.ucsBeginPick());
  const c = await s.page.locator('#cv').boundingBox();
  await s.page.mouse.click(c.x + 3, c.y + 3);
  assert.equal(await toast(s.page), 'Click on model surface');
  assert.equal((await ucs()).pickMode, 1);
  await s.page.keyboard.press('Escape');
  const u = await ucs();
  assert.equal(u.pickMode, 0);
  assert.equal(u.snap, false, 'Escape ends the pick and restores snapping');
});

test('angle field, flips and reset', async () => {
  await s.page.evaluate(() => window.ucsAngChange('-90'));
  assert.equal(await text('ucs-ang'), '270.0');
  near((await ucs()).angle, -Math.PI / 2, 1e-12, 'radians');
  assert.equal((await ucs()).active, true);
  await s.page.evaluate(() => window.ucsAngChange('not a number'));
  assert.equal(await text('ucs-ang'), '270.0');
  await s.page.evaluate(() => { window.ucsFlip(); window.ucsFlip(); });
  assert.equal(await text('ucs-ang'), '270.0', 'two flips add 360 degrees');
  await s.page.evaluate(() => window.ucsFlip());
  assert.equal(await text('ucs-ang'), '90.0');
  const ax = await s.page.evaluate(() => window.__ucsTest.axes());
  near(ax.x[0], 0, 1e-12, 'x axis'); near(ax.x[1], 1, 1e-12, 'x axis');
  near(ax.y[0], -1, 1e-12, 'y axis'); near(ax.y[1], 0, 1e-12, 'y axis');
  await s.page.evaluate(() => window.ucsReset());
  assert.equal(await toast(s.page), 'Reset to world');
  assert.equal(await text('ucs-stat'), 'world axes');
  assert.equal(await text('ucs-ang'), '0.0');
});

test('an origin pick moves only the origin: the status stays at world axes', async () => {
  await s.page.evaluate(() => window.ucsSetOrigin());
  assert.equal(await toast(s.page), 'Set origin here: click a point on the model');
  assert.equal(await text('ucs-pg'), 'Click a point on the model to set origin');
  await s.page.mouse.click(...await towards(W([100, 0, 20]), top));
  const u = await ucs();
  u.origin.forEach((v, i) => near(v, W([100, 0, 20])[i], 1e-9, 'origin'));
  assert.equal(u.active, false);
  assert.equal(u.orgMode, false);
  assert.equal(await toast(s.page), 'Drawing axes origin set');
  assert.equal(await text('ucs-stat'), 'world axes');
});

test('the gizmo shows at the origin from start, 12 % of the view height, and hides with the panel closed and axes off', async () => {
  await until(s.page, () => window.__ucsTest.state().gizmo.visible);
  await s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const r = await s.page.evaluate(() => {
    const st = window.__ucsTest.state();
    const cam = window.reader.camera();
    const d = Math.hypot(...cam.position);
    return { scale: st.gizmo.scale, want: 2 * Math.tan(55 / 2 * Math.PI / 180) * d * 0.12 };
  });
  near(r.scale / r.want, 1, 1e-6, 'scale');
  await s.page.evaluate(() => window.__ucsTest.setPanelOpen(false));
  await until(s.page, () => !window.__ucsTest.state().gizmo.visible);
  await s.page.evaluate(() => window.ucsAngChange(30));
  await until(s.page, () => window.__ucsTest.state().gizmo.visible);
  near((await ucs()).gizmo.turn, Math.PI / 6, 1e-9, 'turned');
  await s.page.evaluate(() => window.__ucsTest.setPanelOpen(true));
});

// A point on the X arrow's shaft, 60 % along it, on screen.
async function arrowPoint(axis = 'x') {
  await until(s.page, () => window.__ucsTest.state().gizmo.visible);
  await s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const p = await s.page.evaluate((axis) => {
    const st = window.__ucsTest.state(), a = window.__ucsTest.axes();
    const dir = axis === 'z' ? [0, 0, 1] : a[axis];
    return st.origin.map((o, i) => o + dir[i] * st.gizmo.scale * 0.6);
  }, axis);
  return screen(p);
}

test('dragging the X arrow turns the axes about the origin, Shift in 15 degree steps; the press neither orbits nor selects', async () => {
  const from = await arrowPoint('x');
  const camBefore = (await s.page.evaluate(() => window.reader.camera())).position;
  // Towards the world Y direction: a quarter turn.
  const gy = await s.page.evaluate(() => { const st = window.__ucsTest.state(); return [0, st.gizmo.scale * 0.6, 0]; });
  const to = await screen(gy);
  await s.page.mouse.move(...from);
  await s.page.mouse.down();
  assert.equal((await ucs()).dragging, true);
  await s.page.mouse.move(...to, { steps: 6 });
  near((await ucs()).angle, Math.PI / 2, 0.06, 'free drag');
  await s.page.keyboard.down('Shift');
  await s.page.mouse.move(to[0] + 1, to[1], { steps: 1 });
  const a = (await ucs()).angle;
  near(a / (Math.PI / 12), Math.round(a / (Math.PI / 12)), 1e-9, 'a multiple of 15 degrees');
  near(a, Math.PI / 2, 1e-9, 'Shift snaps to 90');
  await s.page.mouse.up();
  await s.page.keyboard.up('Shift');
  const u = await ucs();
  assert.equal(u.dragging, false);
  assert.equal(u.active, true);
  assert.equal(await text('ucs-ang'), '90.0');
  await s.page.evaluate(() => window.settleOrbit());
  assert.deepEqual((await s.page.evaluate(() => window.reader.camera())).position, camBefore, 'no orbit');
  assert.equal(await s.page.evaluate(() => window.psState().selected.size), 0, 'the click after the drag selects nothing');
});

test('a press on the Z arrow orbits', async () => {
  const from = await arrowPoint('z');
  await s.page.evaluate(() => window.settleOrbit());
  // Taken before the press: on a loaded machine the orbit may have settled by the time the
  // release is answered, so a position taken then can already be the final one.
  const before = (await s.page.evaluate(() => window.reader.camera())).position;
  await s.page.mouse.move(...from);
  await s.page.mouse.down();
  await s.page.mouse.move(from[0] + 30, from[1], { steps: 3 });
  await s.page.mouse.up();
  assert.equal((await ucs()).dragging, false);
  assert.equal((await ucs()).angle, 0);
  await s.page.evaluate(() => window.settleOrbit());
  assert.notDeepEqual((await s.page.evaluate(() => window.reader.camera())).position, before);
});
