// Hide, isolate and show; deletion with undo and redo; triangle mode; split into parts.
import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, boxMesh, gridMesh, fanMesh, joinMeshes } from './fixtures.mjs';
import { tmpDir, rmDir, toast, shellStarted } from './common.mjs';

// 100 instances of one part, a batched mesh of 60 boxes, a second of two boxes, one plain box.
function editModel() {
  const translations = Array.from({ length: 100 }, (_, i) => [(i % 10) * 20, Math.floor(i / 10) * 20, 0]);
  const batched = Array.from({ length: 60 }, (_, i) => ({ mesh: boxMesh([0, 0, 0], [8, 8, 4]), material: 1, at: [(i % 10) * 20, 240 + Math.floor(i / 10) * 20, 0] }));
  batched.push({ mesh: boxMesh([0, 0, 0], [8, 8, 8]), material: 2, at: [0, 400, 0] }, { mesh: boxMesh([0, 0, 0], [8, 8, 8]), material: 2, at: [40, 400, 0] });
  return {
    materials: [[0.8, 0.3, 0.3], [0.3, 0.8, 0.3], [0.3, 0.3, 0.8]],
    instanced: [{ mesh: boxMesh([0, 0, 0], [6, 6, 6]), material: 0, translations }],
    batched,
    plain: [{ mesh: boxMesh([300, 0, 0], [320, 20, 20]), material: 0 }],
  };
}

let browser, dir, files;
before(async () => {
  browser = await launch();
  dir = tmpDir('vis');
  files = {
    edit: writeModel(dir, 'edit', editModel()),
    // One plain mesh of three parts: 500, 40 and 3 triangles.
    parts: writeModel(dir, 'parts', { plain: [{ mesh: joinMeshes(gridMesh(25, 10), gridMesh(10, 2, [0, 20]), fanMesh(3, [40, 40])) }, { mesh: boxMesh([60, 0, 0], [70, 10, 10]) }] }),
    // The first batched mesh is a fused block (two grids in one run each); the second holds two
    // ordinary parts; three instances.
    fused: writeModel(dir, 'fused', {
      materials: [[0.8, 0.3, 0.3], [0.3, 0.8, 0.3], [0.3, 0.3, 0.8]],
      instanced: [{ mesh: boxMesh([0, 0, 0], [5, 5, 5]), material: 0, translations: [[0, -40, 0], [20, -40, 0], [40, -40, 0]] }],
      batched: [
        { mesh: gridMesh(10, 5), material: 1, at: [0, 0, 0], name: 'block A' },
        { mesh: gridMesh(10, 5), material: 1, at: [0, 20, 0], name: 'block B' },
        { mesh: boxMesh([0, 0, 0], [5, 5, 5]), material: 2, at: [60, 0, 0], name: 'post 1' },
        { mesh: boxMesh([0, 0, 0], [5, 5, 5]), material: 2, at: [80, 0, 0], name: 'post 2' },
      ],
    }),
  };
});
after(async () => { await browser.close(); rmDir(dir); });

let s;
beforeEach(async () => { await s?.close(); s = null; });
async function open(file) {
  s = await openPage({ browser, rewrite: false });
  await shellStarted(s.page);
  await loadPath(s.page, file);
  return s.page;
}
after(async () => { await s?.close(); });

// Everything drawn: per mesh its instance count and matrices or its index bytes, and visibility.
const drawn = (page) => page.evaluate(() => window.reader.meshes().map((m) => {
  const r = { name: m.name, visible: m.visible };
  if (m.isInstancedMesh) { r.count = m.count; r.matrices = Array.from(m.instanceMatrix.array.slice(0, m.count * 16)).join(','); }
  else if (m.geometry.index) r.index = Array.from(m.geometry.index.array).join(',');
  return r;
}));
// The edited buffers draw: a frame renders at once and the page reported no error.
async function renders(page) {
  await page.evaluate(() => window.reader.screenshot());
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.deepEqual(s.errors, []);
}
const keysOf = (page) => page.evaluate(() => window.psState().entries.map((e) => e.key));
const select = (page, keys) => page.evaluate((k) => window.__readerTest.selectKeys(k, 'replace'), keys);
const ps = (page, fn, arg) => page.evaluate(([f, a]) => new Function('PS', 'a', 'return (' + f + ')(PS, a)')(window.psState(), a), [fn.toString(), arg]);

test('hide, isolate and show act on the selection; hiding is not an undo step', async () => {
  const page = await open(files.edit);
  const keys = await keysOf(page);
  const pristine = await drawn(page);
  assert.equal(await page.evaluate(() => window.reader.visibility('hide')), 0);
  assert.deepEqual(await drawn(page), pristine);

  await select(page, [keys[5]]);
  assert.equal(await page.evaluate(() => window.reader.visibility('isolate')), 1);
  const iso = await drawn(page);
  assert.equal(iso[0].count, 1);
  assert.equal(iso[0].matrices, pristine[0].matrices.split(',').slice(5 * 16, 6 * 16).join(','));
  assert.deepEqual(iso.slice(1).map((m) => m.visible), [false, false, false]);
  assert.equal(await ps(page, (PS) => PS.selected.size), 0);
  assert.equal(await page.evaluate(() => window.reader.visibility('show')), 0);
  assert.deepEqual(await drawn(page), pristine);

  // Two runs of the first batched mesh and the plain mesh: the index loses the two runs.
  await select(page, [keys[100], keys[101], keys[162]]);
  assert.equal(await page.evaluate(() => window.reader.visibility('hide')), 3);
  await renders(page);
  const hid = await drawn(page);
  assert.equal(hid[1].index.split(',').length, pristine[1].index.split(',').length - 72);
  assert.equal(hid[1].index, pristine[1].index.split(',').slice(72).join(','));
  assert.equal(hid[3].visible, false);
  assert.match(await page.textContent('#info-bar'), /Objects: 163[\s\S]*Triangles \(drawn\): 1,920/);
  await page.evaluate(() => window.psUndo());
  assert.equal(await toast(page), 'Nothing to undo');
  assert.equal(await page.evaluate(() => window.reader.visibility('show')), 0);
  assert.deepEqual(await drawn(page), pristine);
});

test('51 deletions: the last 50 undo step by step to the exact buffers, redo and a new deletion', async () => {
  const page = await open(files.edit);
  const keys = await keysOf(page);
  const states = [await drawn(page)];
  for (let i = 0; i < 51; i++) {
    // Instances, runs and the plain mesh in turn.
    const k = i < 25 ? keys[i * 4] : i < 50 ? keys[100 + (i - 25) * 2] : keys[162];
    await select(page, [k]);
    await page.evaluate(() => window.psDeleteSelected());
    states.push(await drawn(page));
  }
  await renders(page);
  assert.equal(await toast(page), 'Deleted 1 object(s) \u2014 Ctrl+Z to undo');
  assert.equal(await ps(page, (PS) => [PS.deleted, PS.undoStack.length]).then(String), '51,50');
  for (let n = 50; n >= 1; n--) {
    await page.evaluate(() => window.psUndo());
    assert.deepEqual(await drawn(page), states[n], 'after undoing to step ' + n);
  }
  await page.evaluate(() => window.psUndo());
  assert.equal(await toast(page), 'Nothing to undo');
  assert.deepEqual(await drawn(page), states[1]);
  await renders(page);
  assert.equal(await ps(page, (PS) => PS.deleted), 1);
  await page.evaluate(() => window.psRedo());
  assert.equal(await toast(page), 'Redo');
  assert.deepEqual(await drawn(page), states[2]);
  await select(page, [keys[99]]);
  await page.evaluate(() => window.psDeleteSelected());
  assert.equal(await ps(page, (PS) => PS.redoStack.length), 0);
  await page.evaluate(() => window.psRedo());
  assert.equal(await toast(page), 'Nothing to redo');
});

test('keep only, restore all and their undo', async () => {
  const page = await open(files.edit);
  const keys = await keysOf(page);
  const pristine = await drawn(page);
  await page.evaluate(() => window.psKeepSelected());
  assert.equal(await toast(page), 'Nothing selected');
  await select(page, [keys[0], keys[150]]);
  await page.evaluate(() => window.psKeepSelected());
  assert.equal(await toast(page), 'Removed 161, kept 2 \u2014 Ctrl+Z to undo');
  const kept = await drawn(page);
  assert.equal(kept[0].count, 1);
  assert.equal(kept[1].index.split(',').length, 36);
  await page.evaluate(() => window.psRestoreAll());
  assert.equal(await toast(page), 'Restored full model');
  assert.deepEqual(await drawn(page), pristine);
  assert.equal(await ps(page, (PS) => PS.deleted), 0);
  await page.evaluate(() => window.psUndo());
  assert.deepEqual(await drawn(page), kept);
});

test('deleted triangles stay deleted through hides, deletes and their undo; undoing the deletion brings them back', async () => {
  const page = await open(files.edit);
  const keys = await keysOf(page);
  const pristine = await drawn(page);
  await page.evaluate(() => window.psToggleTriMode());
  assert.equal(await toast(page), 'Triangle mode \u2014 marquee selects faces (for fused blocks)');
  assert.match(await page.textContent('#info-bar'), /Mode: Triangle/);
  // The run nearest to the viewer's left corner: no other part projects onto it.
  const [x, y, w, h] = await page.evaluate((k) => window.__readerTest.screenRect(k), keys[100]);
  await page.evaluate((r) => window.__readerTest.psMarquee(...r, 'replace', false), [x - 2, y - 2, w + 4, h + 4]);
  assert.equal(await toast(page), '12 triangles in box (window) \u2014 12 selected');
  assert.equal(await ps(page, (PS) => PS.triOverlay.length), 1);
  await page.evaluate(() => window.psDeleteSelected());
  assert.equal(await toast(page), 'Deleted 12 triangles \u2014 Ctrl+Z to undo');
  const len = async () => (await drawn(page))[1].index.split(',').length;
  const full = pristine[1].index.split(',').length;
  assert.equal(await len(), full - 36);
  assert.equal(await ps(page, (PS) => PS.triOverlay.length), 0);
  await renders(page);

  await page.evaluate(() => window.psToggleTriMode());
  await select(page, [keys[101]]);
  await page.evaluate(() => window.reader.visibility('hide'));
  assert.equal(await len(), full - 72);
  await page.evaluate(() => window.reader.visibility('show'));
  assert.equal(await len(), full - 36);
  await select(page, [keys[102]]);
  await page.evaluate(() => window.psDeleteSelected());
  assert.equal(await len(), full - 72);
  await page.evaluate(() => window.psUndo());
  assert.equal(await len(), full - 36);
  await page.evaluate(() => window.psUndo());
  assert.deepEqual(await drawn(page), pristine);
  // The undone step was taken in triangle mode with the triangles selected.
  assert.deepEqual(await ps(page, (PS) => [PS.triMode, [...PS.triSelected.values()][0]?.size]), [true, 12]);
});

test('triangle clicks: an instance is refused, a face is added and removed, empty space clears', async () => {
  const page = await open(files.edit);
  const keys = await keysOf(page);
  await page.evaluate(() => window.psToggleTriMode());
  // An instance away from the origin, where the drawing-axes gizmo takes the press.
  await page.mouse.click(...await page.evaluate((k) => window.__readerTest.screenOf(k), keys[55]));
  assert.equal(await toast(page), 'Triangle mode not for instanced \u2014 use Object mode');
  assert.equal(await ps(page, (PS) => PS.triSelected.size), 0);
  const at = await page.evaluate((k) => window.__readerTest.screenOf(k), keys[162]);
  await page.mouse.click(...at);
  assert.equal(await ps(page, (PS) => [...PS.triSelected.values()][0].size), 1);
  await page.keyboard.down('Alt');
  await page.mouse.click(...at);
  await page.keyboard.up('Alt');
  assert.equal(await ps(page, (PS) => PS.triSelected.size), 0);
  await page.mouse.click(...at);
  assert.equal(await ps(page, (PS) => PS.triSelected.size), 1);
  await page.evaluate(() => window.__readerTest.aimAway());
  await page.mouse.click(...at);
  assert.equal(await ps(page, (PS) => PS.triSelected.size), 0);
  await page.evaluate(() => window.psDeleteSelected());
  assert.equal(await toast(page), 'No triangles selected');
});

test('a mesh of parts of 500, 40 and 3 triangles splits into 2 meshes; the split cannot be undone', async () => {
  const page = await open(files.parts);
  const keys = await keysOf(page);
  await page.evaluate(() => window.psSplitSelected());
  assert.equal(await toast(page), 'Select an object first, then Split');
  await select(page, [keys[1]]);
  await page.evaluate(() => window.psSplitSelected());
  assert.equal(await toast(page), 'Nothing to split (already separate or too small)');
  await select(page, [keys[0]]);
  await page.evaluate(() => window.psSplitSelected());
  assert.equal(await toast(page), 'Split 2 parts \u2014 now select block separately');
  const meshes = await page.evaluate(() => window.reader.meshes().map((m) => [m.name, m.geometry.index.count / 3]));
  assert.deepEqual(meshes, [['plain1', 12], ['plain0_split0', 500], ['plain0_split1', 40]]);
  assert.deepEqual(await ps(page, (PS) => [PS.entries.map((e) => [e.pid, e.inst, !!e.run]), PS.undoStack.length]),
    [[[-1, -1, false], [-1, -1, false], [-1, -1, false]], 0]);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#materials-list .mat-item').length), 3);
  await renders(page);
});

test('split refuses instanced meshes', async () => {
  const page = await open(files.fused);
  const keys = await keysOf(page);
  await select(page, [keys[0], keys[3]]);
  await page.evaluate(() => window.psSplitSelected());
  assert.equal(await toast(page), 'Cannot split instanced \u2014 use Triangle mode');
});

test('after deletes and a hide, splitting the first batched mesh keeps every other placement id, run and state', async () => {
  const page = await open(files.fused);
  const keys = await keysOf(page);
  // Instance 1 and post 2 deleted, post 1 hidden.
  await select(page, [keys[1], keys[6]]);
  await page.evaluate(() => window.psDeleteSelected());
  await select(page, [keys[5]]);
  await page.evaluate(() => window.reader.visibility('hide'));
  const table = () => ps(page, (PS) => PS.entries.filter((e) => !e.key.includes(':m')).map((e) => [e.key, e.pid, e.alive, e.hidden, e.slot, e.run && [e.run.first, e.run.count]]));
  const before = await table();
  const postIndex = (await drawn(page))[2].index;
  await select(page, [keys[3]]);
  await page.evaluate(() => window.psSplitSelected());
  assert.equal(await toast(page), 'Split 2 parts \u2014 now select block separately');
  const afterSplit = await table();
  assert.deepEqual(afterSplit, before.filter(([k]) => !k.startsWith(before[3][0].split(':')[0])));
  assert.deepEqual(afterSplit.map(([, pid]) => pid), [0, 1, 2, 5, 6]);
  const now = await drawn(page);
  assert.equal(now[0].count, 2);
  assert.equal(now.find((m) => m.index === postIndex)?.visible, false, 'the hidden post keeps the second batched mesh empty');
  assert.deepEqual(await ps(page, (PS) => [PS.deleted, PS.entries.filter((e) => e.key.endsWith(':m')).length]), [2, 2]);
  await renders(page);
});
