// Materials list, statistics, texture diagnosis, feature edges, GPU picking and its counters.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, smallModel, boxMesh } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser, dir, s;
const files = {};
before(async () => {
  browser = await launch();
  dir = tmpDir('mat');
  files.small = writeModel(dir, 'small', smallModel({ materialNames: ['', 'b', 'c'] }));
  files.edges = writeModel(dir, 'edges', smallModel({ edges: true }));
  files.big = writeModel(dir, 'big', { batched: Array.from({ length: 16667 }, (_, i) => ({ mesh: boxMesh([0, 0, 0], [5, 5, 5]), at: [i % 200 * 10, Math.floor(i / 200) * 10, 0] })) });
  s = await openPage({ browser, rewrite: false });
});
after(async () => { await s.close(); await browser.close(); rmDir(dir); });

test('each mesh is listed with its material name, or its own name, with its triangles; rows toggle visibility', async () => {
  await loadPath(s.page, files.small);
  await s.page.evaluate(() => window.selectPanel('materials'));
  const rows = await s.page.evaluate(() => [...document.querySelectorAll('.mat-item')].map((r) => [r.querySelector('.mat-name').textContent,
    r.querySelector('.mat-tris').textContent, r.querySelector('input').getAttribute('data-mesh')]));
  assert.deepEqual(rows, [['inst0', '12 tris', '0'], ['b', '24 tris', '1'], ['c', '12 tris', '2']]);
  await s.page.click('.mat-item input[data-mesh="1"]');
  assert.deepEqual(await s.page.evaluate(() => window._modelMeshes.map((m) => m.visible)), [true, false, true]);
  await s.page.evaluate(() => window.hideAllMaterials());
  assert.deepEqual(await s.page.evaluate(() => [window._modelMeshes.map((m) => m.visible), [...document.querySelectorAll('.mat-item input')].map((c) => c.checked)]),
    [[false, false, false], [false, false, false]]);
  await s.page.evaluate(() => window.showAllMaterials());
  assert.deepEqual(await s.page.evaluate(() => window._modelMeshes.map((m) => m.visible)), [true, true, true]);
});

test('a model without textures is diagnosed with_map=0 and no sample lines, written to the log', async () => {
  await loadPath(s.page, files.small);
  const lines = await s.page.evaluate(() => window.__readerTest.texDiagnose(window.__readerTest.model()));
  assert.deepEqual(lines, ['TEXDIAG total_materials=3', 'TEXDIAG with_map=0', 'TEXDIAG map_but_no_image=0', 'TEXDIAG map_image_width_gt_0=0', 'TEXDIAG sample:']);
  assert.equal(await s.page.evaluate(() => window.__bridge.files['C:\\build\\texdiag.log']), lines.join('\n'));
});

test('on a model with edge lines the toggle shows and hides those lines instead of building edges', async () => {
  await loadPath(s.page, files.edges);
  const count = () => s.page.evaluate(() => { let n = 0, vis = 0; window.__readerTest.model().traverse((o) => { if (o.isLineSegments) { n++; if (o.visible) vis++; } }); return [n, vis]; });
  const [n0] = await count();
  await s.page.evaluate(() => window.toggleEdges(document.getElementById('btn-edges')));
  const [n1, v1] = await count();
  assert.equal(n1, n0 - 0, 'no lines were added or removed');
  assert.equal(v1, 0);
  await s.page.evaluate(() => window.toggleEdges(document.getElementById('btn-edges')));
  assert.equal((await count())[1], n1);
});

test('toggling edges on 200000 triangles without file edges asks first; refusing leaves them off', async () => {
  await loadPath(s.page, files.big);
  const r = await s.page.evaluate(() => {
    let asked = null;
    window.confirm = (q) => { asked = q; return false; };
    window.toggleEdges(document.getElementById('btn-edges'));
    return { asked, on: document.getElementById('btn-edges').classList.contains('on') };
  });
  assert.deepEqual(r, { asked: 'Model has ' + (200004).toLocaleString('en-US') + ' triangles. Building edges may take several minutes. Continue?', on: false });
});

test('GPU picks over background answer -1 and null ("bg"); materials are patched once', async () => {
  await loadPath(s.page, files.small);
  const r = await s.page.evaluate(() => {
    const t = window.__readerTest;
    const id = t.pickCluster(2, 2);
    const p = t.pickDepthPoint(2, 2);
    const mats = new Set(); t.model().traverse((o) => { if (o.isMesh) mats.add(o.material); });
    return { id, p, reason: t.depthDiag().reason, patched: [...mats].every((m) => m._patched) };
  });
  assert.deepEqual(r, { id: -1, p: null, reason: 'bg', patched: true });
});

test('a pick over the model reads cluster 0 (no cluster attribute) and the depth anchor lands on it', async () => {
  await loadPath(s.page, files.small);
  const r = await s.page.evaluate(() => {
    const t = window.__readerTest;
    const [x, y] = t.screenOf(window.psState().entries[4].key);
    const c = document.getElementById('cv').getBoundingClientRect();
    const id = t.pickCluster(x - c.left, y - c.top);
    const p = t.pickDepthPoint(x - c.left, y - c.top);
    const b = window.psState().boxes[4];
    return { id, reason: t.depthDiag().reason, inside: !!p && p.x >= b.min.x - 1 && p.x <= b.max.x + 1 && p.y >= b.min.y - 1 && p.y <= b.max.y + 1 };
  });
  assert.deepEqual(r, { id: 0, reason: 'hit', inside: true });
});

test('without clusters in the index a resting pointer never starts a pick; with PERF on the wheel is counted', async () => {
  await loadPath(s.page, files.small);
  await s.page.evaluate(() => { window.__readerTest.perf().on = true; });
  const box = await s.page.locator('#cv').boundingBox();
  await s.page.mouse.move(box.x + 100, box.y + 100);
  await s.page.mouse.move(box.x + 120, box.y + 110);
  await new Promise((r) => setTimeout(r, 200));
  await s.page.mouse.wheel(0, 100);
  const perf = await s.page.evaluate(() => ({ ...window.__readerTest.perf(), frameTimes: undefined }));
  assert.equal(perf.pickN, 0);
  assert.equal(perf.wheelN, 1);
  await s.page.evaluate(() => { window.__readerTest.perf().on = false; });
});
