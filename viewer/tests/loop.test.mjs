// Render loop on a stepped clock: on-demand drawing, the reduced-quality state of large models,
// navigation culling and its restoration.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, largeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir, state } from './common.mjs';

let browser, dir, T = 1e6;
const files = {};
before(async () => {
  browser = await launch();
  dir = tmpDir('loop');
  files.small = writeModel(dir, 'small', smallModel());
  files.exact = writeModel(dir, 'exact', largeModel());
  const over = largeModel();
  over.instanced.push({ mesh: { positions: [[0, 0, 0], [1, 0, 0], [0, 1, 0]], triangles: [[0, 1, 2]] }, translations: [[0, 0, 0]] });
  files.over = writeModel(dir, 'over', over);
});
after(async () => { await browser.close(); rmDir(dir); });

async function session(file, fn) {
  const s = await openPage({ browser, rewrite: false });
  try {
    await loadPath(s.page, file);
    await s.page.evaluate(() => window.__readerTest.stopLoop());
    await fn(s.page);
  } finally { await s.close(); }
}
const frame = (page, dt = 16) => { T += dt; return page.evaluate((t) => window.__readerTest.frame(t), T); };

test('an idle view draws nothing; a pointer move draws one frame; a resize redraws', () => session(files.small, async (page) => {
  await frame(page); await frame(page);
  const idle = [];
  for (let i = 0; i < 5; i++) idle.push(await frame(page));
  assert.deepEqual(idle, [false, false, false, false, false]);
  await page.mouse.move(5, 5);
  assert.deepEqual([await frame(page), await frame(page)], [true, false]);
  await page.setViewportSize({ width: 900, height: 650 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await frame(page), true);
}));

test('a model of exactly 1,000,000 triangles is not large: full pixel ratio while moving', () => session(files.exact, async (page) => {
  assert.equal((await state(page)).totalTriangles, 1000000);
  await page.evaluate(() => window.__readerTest.setMd(true));
  await frame(page);
  assert.equal((await state(page)).pixelRatio, 1);
  await page.evaluate(() => window.__readerTest.setMd(false));
}));

test('a large model moves at pixel ratio 0.35 with edges hidden and culling on, and is whole again 500 ms after', () => session(files.over, async (page) => {
  assert.equal((await state(page)).totalTriangles, 1000001);
  // One mesh hidden by the user before moving, one hidden through the bridge during the move.
  await page.evaluate(() => { const m = window.reader.meshes(); m[0].visible = false; });
  await page.evaluate(() => window.__readerTest.setMd(true));
  await frame(page);
  let st = await state(page);
  assert.deepEqual([st.pixelRatio, st.navQuality, st.navEdgesHidden], [0.35, true, true]);
  await page.evaluate(() => window.reader.setVisible(window.reader.meshes()[1], false));
  await frame(page);
  await page.evaluate(() => window.__readerTest.setMd(false));
  await frame(page, 400);
  assert.equal((await state(page)).pixelRatio, 0.35, 'still reduced 400 ms after the move');
  await frame(page, 120);
  st = await state(page);
  assert.deepEqual([st.pixelRatio, st.navQuality, st.navEdgesHidden], [1, false, false]);
  const vis = await page.evaluate(() => window.reader.meshes().map((m) => m.visible));
  assert.deepEqual(vis.slice(0, 3), [false, false, true]);
  assert.equal(await page.evaluate(() => window.reader.meshes().some((m) => 'navCullBaseVisible' in m.userData)), false);
}));

test('culling during a large-model move hides meshes outside the view and counts them', () => session(files.over, async (page) => {
  // Aim far away from the model: every mesh is outside the frustum.
  await page.evaluate(() => window.__readerTest.aimAway());
  await page.evaluate(() => window.__readerTest.setMd(true));
  await frame(page);
  const st = await state(page);
  assert.equal(st.navCullHidden, 11);
  await page.evaluate(() => window.__readerTest.setMd(false));
  await frame(page, 600);
  assert.equal(await page.evaluate(() => window.reader.meshes().every((m) => m.visible)), true);
}));
