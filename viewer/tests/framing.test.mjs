// Framing: the core box without outliers, the index file's boxes, camera placement and grid.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, boxMesh } from './fixtures.mjs';
import { tmpDir, rmDir, state } from './common.mjs';

let browser, dir, s;
before(async () => { browser = await launch(); dir = tmpDir('frame'); s = await openPage({ browser, rewrite: false }); });
after(async () => { await s.close(); await browser.close(); rmDir(dir); });

const grid = (n) => Array.from({ length: n }, (_, i) => [i % 20 * 20, Math.floor(i / 20) * 20, 0]);
const part = (translations, extra = {}) => ({ instanced: [{ mesh: boxMesh([0, 0, 0], [10, 10, 10]), translations }], index: false, ...extra });
const near = (a, b, eps = 1e-6) => a.every((v, i) => Math.abs(v - b[i]) <= eps * Math.max(1, Math.abs(b[i])));

test('99 placements are never trimmed, even with one far away', async () => {
  const f = writeModel(dir, 'p99', part([...grid(98), [70866, 0, 0]]));
  await loadPath(s.page, f);
  const st = await state(s.page);
  assert.equal(st.outlierCount, 0);
  assert.ok(near(st.coreBox, st.bounds));
});

test('200 placements near the origin and one 1.8 km away: the core frames the building, one outlier', async () => {
  const f = writeModel(dir, 'p201', part([...grid(200), [70866, 0, 0]]));
  await loadPath(s.page, f);
  const st = await state(s.page);
  assert.equal(st.outlierCount, 1);
  assert.ok(st.coreBox[3] < 10000 && st.bounds[3] > 1.7e6);
  const target = st.camera.target;
  assert.ok(target[0] < 10000, 'the target is the core centre');
});

test('a trimmed core of more than half the whole box is not used', async () => {
  // The outlier sits just outside a wide spread, so the core keeps most of the volume.
  const f = writeModel(dir, 'wide', part([...grid(200), [420, 0, 0]]));
  await loadPath(s.page, f);
  assert.equal((await state(s.page)).outlierCount, 0);
});

const boxCases = [
  ['coreBox and a larger fullBox', [0, 0, -5000, 10000, 3000, 0], [0, 0, -50000, 100000, 3000, 0], 1, [0, 0, 0, 10000, 5000, 3000]],
  ['coreBox without fullBox', [0, 0, -5000, 10000, 3000, 0], undefined, 0, [0, 0, 0, 10000, 5000, 3000]],
  ['the empty boxes of a model without placements', [2.54e301, 2.54e301, 2.54e301, -2.54e301, -2.54e301, -2.54e301],
    [2.54e301, 2.54e301, 2.54e301, -2.54e301, -2.54e301, -2.54e301], 0, null],
];
for (const [what, core, full, outliers, viewer] of boxCases) {
  test('an index with ' + what + ' gives ' + outliers + ' outliers', async () => {
    const f = writeModel(dir, 'ix' + boxCases.findIndex((c) => c[0] === what),
      part(grid(4), { index: true, indexPatch: (ix) => { ix.coreBox = core; if (full) ix.fullBox = full; else delete ix.fullBox; } }));
    await loadPath(s.page, f);
    const st = await state(s.page);
    assert.equal(st.outlierCount, outliers);
    if (viewer) assert.ok(near(st.coreBox, viewer), JSON.stringify(st.coreBox));
  });
}

test('a coreBox holding a non-number is ignored and the box is computed', async () => {
  const f = writeModel(dir, 'nan', part(grid(4), { index: true, indexPatch: (ix) => { ix.coreBox = [0, 0, 0, 'x', 1, 1]; } }));
  await loadPath(s.page, f);
  const st = await state(s.page);
  assert.ok(near(st.coreBox, st.bounds));
});

test('after a load the camera looks from (1,-1,1) at the framing box, the grid lies at the lowest z, 2 x maxDim wide', async () => {
  const f = writeModel(dir, 'cam', part([[0, 0, 20], [40, 0, 20]]));
  await loadPath(s.page, f);
  const r = await s.page.evaluate(() => {
    const st = window.__readerTest.state();
    return { st, grid: window.__readerTest.grid() };
  });
  const [minx, , minz, maxx] = r.st.bounds;
  const maxDim = maxx - minx;
  const dist = (maxDim / 2) / Math.tan(55 / 2 * Math.PI / 180) * 1.6;
  const p = r.st.camera.position, t = r.st.camera.target;
  const d = [p[0] - t[0], p[1] - t[1], p[2] - t[2]];
  assert.ok(near(d, [dist / Math.sqrt(3), -dist / Math.sqrt(3), dist / Math.sqrt(3)], 1e-6));
  assert.ok(Math.abs(r.grid.z - minz) < 1e-6);
  assert.ok(Math.abs(r.grid.size - 2 * maxDim) < 1e-6);
});
