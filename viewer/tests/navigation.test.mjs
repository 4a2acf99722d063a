// Navigation on a fake clock: the page's own loop is stopped and frames are stepped with given
// times, so damping is checked on camera numbers, not on frame rate.
import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir, state } from './common.mjs';

let browser, dir, s, centre, T = 100000;
before(async () => {
  browser = await launch();
  dir = tmpDir('nav');
  s = await openPage({ browser, rewrite: false });
  await loadPath(s.page, writeModel(dir, 'nav', smallModel()));
  await s.page.evaluate(() => window.__readerTest.stopLoop());
  const c = await s.page.locator('#cv').boundingBox();
  centre = [c.x + c.width / 2, c.y + c.height / 2];
});
after(async () => { await s.close(); await browser.close(); rmDir(dir); });
beforeEach(async () => {
  await s.page.evaluate(() => { window.settleOrbit(); window.__readerTest.placeCameraForModel(); if (window.psState().tool) window.togglePickTool(); });
  await frame();
});
const frame = (dt = 16) => { T += dt; return s.page.evaluate((t) => window.__readerTest.frame(t), T); };
const sub = (a, b) => a.map((v, i) => v - b[i]);
const len = (v) => Math.hypot(...v);

test('a released drag keeps turning and the pending angle shrinks by exp(-18 dt) per frame', async () => {
  await s.page.mouse.move(...centre);
  await s.page.mouse.down();
  await s.page.mouse.move(centre[0] + 50, centre[1]);
  await s.page.mouse.up();
  const x0 = (await state(s.page)).orbPend.x;
  assert.ok(Math.abs(x0 - 50 * 0.0022) < 1e-12);
  await frame(16);
  const x1 = (await state(s.page)).orbPend.x;
  await frame(32);
  const x2 = (await state(s.page)).orbPend.x;
  assert.ok(Math.abs(x1 - x0 * Math.exp(-18 * 0.016)) < 1e-12);
  assert.ok(Math.abs(x2 - x1 * Math.exp(-18 * 0.032)) < 1e-12);
  for (let i = 0; i < 60; i++) await frame(16);
  assert.equal((await state(s.page)).orbPend.x, 0);
});

test('ten wheel notches towards the user multiply the distance to the anchor by 0.88^10, smoothly', async () => {
  await s.page.mouse.move(centre[0] + 40, centre[1] - 30);
  const before = (await state(s.page)).camera.position;
  for (let i = 0; i < 10; i++) await s.page.mouse.wheel(0, -100);
  const r = await s.page.evaluate(() => ({ logF: window.__readerTest.state().zoomLogF }));
  assert.ok(Math.abs(r.logF - 10 * Math.log(0.88)) < 1e-9);
  const anchor = await s.page.evaluate(() => window.__readerTest.zoomAnchor());
  await frame(16);
  const mid = (await state(s.page)).camera.position;
  const ratioMid = len(sub(mid, anchor)) / len(sub(before, anchor));
  assert.ok(ratioMid < 1 && ratioMid > 0.88 ** 10, 'part of the zoom after one frame');
  for (let i = 0; i < 80; i++) await frame(16);
  const after = (await state(s.page)).camera.position;
  assert.ok(Math.abs(len(sub(after, anchor)) / len(sub(before, anchor)) - 0.88 ** 10) < 1e-6);
});

test('zooming in again and again never brings the target closer than the minimum depth', async () => {
  await s.page.mouse.move(...centre);
  for (let i = 0; i < 60; i++) await s.page.mouse.wheel(0, -100);
  for (let i = 0; i < 100; i++) await frame(16);
  const r = await s.page.evaluate(() => window.__readerTest.targetDepth());
  assert.ok(r.depth >= r.min * (1 - 1e-9), JSON.stringify(r));
});

test('orbiting over the top stops 0.05 rad from the vertical', async () => {
  await s.page.mouse.move(...centre);
  await s.page.mouse.down();
  await s.page.mouse.move(centre[0], centre[1] + 600, { steps: 4 });
  await s.page.mouse.up();
  await s.page.evaluate(() => window.settleOrbit());
  const { camera } = await state(s.page);
  const off = sub(camera.position, camera.target);
  assert.ok(Math.abs(Math.acos(off[2] / len(off)) - 0.05) < 1e-9);
});

test('a new press drops any pending drag and zoom', async () => {
  await s.page.mouse.move(...centre);
  await s.page.mouse.wheel(0, 100);
  await s.page.mouse.down();
  const st = await state(s.page);
  await s.page.mouse.up();
  assert.equal(st.zoomLogF, 0);
  assert.deepEqual([st.orbPend.x, st.orbPend.y], [0, 0]);
});

test('with the selection tool on the left button does not orbit; the right button pans', async () => {
  await s.page.evaluate(() => window.togglePickTool());
  await s.page.mouse.move(...centre);
  await s.page.mouse.down();
  await s.page.mouse.move(centre[0] + 30, centre[1]);
  await s.page.mouse.up();
  assert.deepEqual((await state(s.page)).orbPend, { x: 0, y: 0, pan: false });
  await s.page.mouse.down({ button: 'right' });
  await s.page.mouse.move(centre[0] + 60, centre[1]);
  await s.page.mouse.up({ button: 'right' });
  const p = (await state(s.page)).orbPend;
  assert.equal(p.pan, true);
  assert.ok(p.x < 0);
});
