// In the real moxilyn window: placements picked with real clicks are hidden and deleted, the
// edited model is saved as a GLB through the native save dialog (driven as a user does) and
// opened again, the same place in the world, not turned twice; a PNG export takes the web
// download road, which the shell saves through the same dialog.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launchWindow } from '../../shell/app/tests/window_driver.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';
import { readPng, differingFraction, canvasFraction } from './png.mjs';

const validator = createRequire(import.meta.url)('gltf-validator');
let win, dir, model;
before(async () => {
  dir = tmpDir('window-edit');
  model = writeModel(dir, 'House', smallModel());
  win = await launchWindow({ args: [model] });
  await win.waitFor(() => window.psState?.().entries.length === 6 && document.getElementById('overlay').classList.contains('hd'), [], { timeout: 60000 });
  await win.waitFor(() => !!document.getElementById('reader-header'));
});
after(async () => { await win?.close(); rmDir(dir); });

// Page coordinates of an entry's centre.
const at = (i) => win.eval((i) => {
  const k = window.psState().entries[i].key;
  return window.__readerTest.screenOf(k).map(Math.round);
}, i);

test('real clicks select placements; hide and delete act on them', async () => {
  await win.eval(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await win.click(...await at(1));
  assert.deepEqual(await win.waitFor(() => window.psState().selected.size && [...window.psState().selected]), [await win.eval(() => window.psState().entries[1].key)]);
  await win.eval(() => window.psDeleteSelected());
  assert.equal(await win.eval(() => document.getElementById('vtoast').textContent), 'Deleted 1 object(s) \u2014 Ctrl+Z to undo');
  await win.click(...await at(4));
  await win.waitFor(() => window.psState().selected.size === 1);
  assert.equal(await win.eval(() => window.reader.visibility('hide')), 1);
  const st = await win.eval(() => ({ count: window.psState().entries[0].mesh.count, runs: window.psState().batchOf.get(window.psState().entries[3].mesh).runs.length }));
  assert.deepEqual(st, { count: 2, runs: 1 });
  // The web view draws the edited buffers: its canvas, read back at once, shows the model.
  assert.ok(await canvasFraction(win, path.join(win.scratch, 'edited.png')) > 0.02);
});

test('the edited model saved through the native save dialog is a valid GLB that reopens in place', async () => {
  const before = await win.eval(() => window.__readerTest.state().bounds);
  const out = path.join(dir, 'saved', 'House edited.glb');
  fs.mkdirSync(path.dirname(out), { recursive: true });
  await win.eval(() => { window.saveGLB(); });
  const save = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  assert.equal(save.name, 'House.glb_edited.glb');
  await win.dialogTypePath(save, out);
  await win.dialogConfirm(save);
  await win.waitForGone(save);
  const said = await win.waitFor(() => /^Saved /.test(document.getElementById('vtoast').textContent) && document.getElementById('vtoast').textContent);
  assert.match(said, /^Saved .*House edited\.glb \(\d+\.\d MB\)$/);
  const bytes = fs.readFileSync(out);
  const report = await validator.validateBytes(new Uint8Array(bytes));
  assert.equal(report.issues.numErrors, 0, JSON.stringify(report.issues.messages));

  await win.eval((p) => { window.reader.openPath(p); }, out);
  await win.waitFor((p) => window.__readerTest.state().currentModelPath === p && document.getElementById('overlay').classList.contains('hd') &&
    window.reader.meshes().length > 0, [out], { timeout: 60000 });
  const r = await win.eval(() => ({ bounds: window.__readerTest.state().bounds, title: document.getElementById('file-title').textContent,
    counts: window.reader.meshes().map((m) => (m.isInstancedMesh ? m.count : m.geometry.index.count / 3)) }));
  // The deleted instance and the hidden slab are not in the file; the world box did not turn.
  assert.deepEqual(r.counts, [2, 12, 12]);
  assert.match(r.title, /^House edited\.glb \u2014 48 tris/);
  assert.ok(r.bounds.every((v, i) => Math.abs(v - before[i]) < 1e-3), JSON.stringify([r.bounds, before]));
});

test('a PNG export is a download that the save dialog puts in the download folder', async () => {
  await win.eval(() => window.exportPNG());
  let d = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  for (let i = 0; i < 50 && !d.folder; i++) d = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  assert.equal(d.name, 'quenwick3d-screenshot.png');
  assert.equal(d.folder, win.downloads);
  await win.dialogConfirm(d);
  await win.waitForGone(d);
  const file = path.join(win.downloads, 'quenwick3d-screenshot.png');
  for (let i = 0; i < 50 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
  const png = readPng(file);
  assert.ok(png.width > 0 && differingFraction(png) > 0.02, 'the picture shows the model');
  assert.equal(await win.eval(() => document.getElementById('vtoast').textContent), 'PNG exported');
});
