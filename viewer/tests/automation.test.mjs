// The automation object's open and status in the served page.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, smallModel, boxMesh } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser, dir, first, second;
before(async () => {
  browser = await launch();
  dir = tmpDir('auto');
  first = writeModel(dir, 'first', smallModel());
  second = writeModel(dir, 'second', { plain: [{ mesh: boxMesh([0, 0, 0], [10, 10, 10]) }] });
});
after(async () => { await browser.close(); rmDir(dir); });
const withPage = async (opts, fn) => { const s = await openPage({ browser, rewrite: true, ...opts }); try { await fn(s.page); } finally { await s.close(); } };

test('status is idle without a model and ready with one, counting its live placements', async () => withPage({}, async (page) => {
  const idle = await page.evaluate(() => [window.qw3d.status(), document.querySelector('#overlay .ov-msg').textContent]);
  assert.deepEqual(idle[0], { operation: null, progress: 0, state: 'idle', path: null, triangles: 0, objects: 0, message: idle[1] });
  assert.ok(idle[1].length > 0);
  await loadPath(page, first);
  await page.evaluate(() => { window.__readerTest.selectKeys([window.psState().entries[0].key], 'replace'); window.psDeleteSelected(); });
  const st = await page.evaluate(() => window.qw3d.status());
  assert.deepEqual([st.state, st.path, st.objects, st.triangles], ['ready', first, 5, 60]);
}));

test('open while a model is shown resolves only once the new model is shown, with its triangles', async () => withPage({}, async (page) => {
  assert.deepEqual(await page.evaluate((p) => window.qw3d.open(p), first), { path: first, triangles: 72 });
  const r = await page.evaluate(async (p) => {
    const result = await window.qw3d.open(p);
    return { result, entries: window.psState().entries.length, hidden: document.getElementById('overlay').classList.contains('hd') };
  }, second);
  assert.deepEqual(r, { result: { path: second, triangles: 12 }, entries: 1, hidden: true });
  // The same file again is a new load too.
  assert.deepEqual(await page.evaluate((p) => window.qw3d.open(p), second), { path: second, triangles: 12 });
}));

test('a failed open rejects with the load failure and leaves the shown model', async () => withPage({ bridge: { desktop: true, probe: { ok: false } } }, async (page) => {
  const r = await page.evaluate((p) => window.qw3d.open(p).then(() => 'resolved', (e) => e.message), second);
  assert.equal(r, 'Not a valid GLB file');
  assert.equal(await page.evaluate(() => window.qw3d.status().operation), null);
}));
