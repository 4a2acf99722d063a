// Cluster picking: the id read back from one pixel, the hover highlight and isolation uniforms.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, boxMesh } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser, dir, s;
before(async () => {
  browser = await launch();
  dir = tmpDir('clu');
  const f = writeModel(dir, 'clu', {
    plain: [{ mesh: boxMesh([0, 0, 0], [40, 40, 40]), cluster: 7 }, { mesh: boxMesh([80, 0, 0], [120, 40, 40]), cluster: 65535 }],
    indexPatch: (ix) => { ix.clusters = [{ id: 7 }, { id: 65535 }]; },
  });
  s = await openPage({ browser, rewrite: false });
  await loadPath(s.page, f);
});
after(async () => { await s.close(); await browser.close(); rmDir(dir); });

const centreOf = (i) => s.page.evaluate((i) => {
  const [x, y] = window.__readerTest.screenOf(window.psState().entries[i].key);
  const c = document.getElementById('cv').getBoundingClientRect();
  return [x - c.left, y - c.top, x, y];
}, i);
const uniform = (name) => s.page.evaluate((name) => window.psState().entries[0].mesh.material.userData.shader?.uniforms[name].value, name);

test('the pick reads the cluster id under the pointer, up to 65535', async () => {
  const a = await centreOf(0), b = await centreOf(1);
  const ids = await s.page.evaluate(([a, b]) => [window.__readerTest.pickCluster(a[0], a[1]), window.__readerTest.pickCluster(b[0], b[1])], [a, b]);
  assert.deepEqual(ids, [7, 65535]);
});

test('a resting pointer lights the cluster under it after 90 ms', async () => {
  const a = await centreOf(0);
  await s.page.mouse.move(a[2] + 1, a[3]);
  await s.page.mouse.move(a[2], a[3]);
  await new Promise((r) => setTimeout(r, 250));
  assert.equal(await uniform('uHov'), 7);
});

test('isolating cluster 7 discards the fragments of every other cluster', async () => {
  const b = await centreOf(1);
  const pixel = () => s.page.evaluate(([x, y]) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      const c = document.createElement('canvas'); c.width = img.width; c.height = img.height;
      const g = c.getContext('2d'); g.drawImage(img, 0, 0);
      resolve(Array.from(g.getImageData(Math.floor(x), Math.floor(y), 1, 1).data));
    };
    img.src = window.reader.screenshot();
  }), b);
  // Feature edges off: the box's back edges would show through its discarded faces.
  await s.page.evaluate(() => window.toggleEdges());
  const before = await pixel();
  await s.page.evaluate(() => window.__readerTest.setCluster('uIso', 7));
  const after = await pixel();
  await s.page.evaluate(() => window.__readerTest.setCluster('uIso', -1));
  // The background is the light theme's canvas colour.
  const bg = [0xfb, 0xfc, 0xfe];
  const near = (p) => p.slice(0, 3).every((v, i) => Math.abs(v - bg[i]) < 12);
  assert.equal(near(before), false);
  assert.equal(near(after), true, JSON.stringify([before, after]));
});
