// The window driver's example and its own check: the real moxilyn opens samples/house.skp
// (converted at start by the real converter), the page in the real window answers script, a
// real click reaches the canvas, a screenshot shows the model, and file dialogs are driven.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchWindow, REPO } from './window_driver.mjs';
import { readPng, differingFraction } from '../../../viewer/tests/png.mjs';

let win, dir;
before(async () => {
  // The start-up conversion writes beside the model, so the model goes to a scratch folder.
  dir = mkdtempSync(path.join(os.tmpdir(), 'moxilyn-example-'));
  const model = path.join(dir, 'house.skp');
  copyFileSync(path.join(REPO, 'samples/house.skp'), model);
  win = await launchWindow({ args: [model] });
});
after(async () => {
  await win?.close();
  rmSync(dir, { recursive: true, force: true });
});

test('the sample model opens in the real window and its meshes can be counted', async () => {
  const count = await win.waitFor(() => window.reader.meshes().length, [], { timeout: 60000 });
  assert.ok(count > 0, 'meshes: ' + count);
  assert.equal(await win.eval(() => window.reader.meshes().length), count);
  // Functions get their arguments; promises are awaited; errors reject with their message.
  assert.equal(await win.eval(async (a, b) => a + b, 2, 3), 5);
  await assert.rejects(win.eval(() => { throw new Error('page says no'); }), /page says no/);
});

test('a real click reaches the canvas at the page coordinates it was sent to', async () => {
  const box = await win.eval(() => {
    const r = document.querySelector('canvas').getBoundingClientRect();
    window.__clicks = [];
    document.querySelector('canvas').addEventListener('pointerdown', (e) =>
      window.__clicks.push({ x: e.clientX, y: e.clientY, trusted: e.isTrusted, button: e.button }));
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  const x = Math.round(box.x + box.width / 2), y = Math.round(box.y + box.height / 2);
  await win.click(x, y);
  const clicks = await win.waitFor(() => window.__clicks.length && window.__clicks);
  assert.deepEqual(clicks[0], { x, y, trusted: true, button: 0 });
});

test('a screenshot of the main window shows the model', async () => {
  const file = path.join(win.scratch, 'house.png');
  await win.eval(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.deepEqual(await win.screenshot(file), { width: 1600, height: 950 });
  const png = readPng(file);
  assert.equal(png.width, 1600);
  assert.ok(differingFraction(png) > 0.02, 'the picture is one flat colour');
});

test('GTK file dialogs are driven as a user does: a typed path opens, Escape cancels', async () => {
  const file = path.join(win.scratch, 'pick me ü.glb');
  writeFileSync(file, 'glTF');
  await win.eval(() => {
    window.__picked = window.__MOXILYN__.dialog.open({ title: 'Pick', filters: [{ name: 'Models', extensions: ['glb'] }] })
      .then((value) => ({ value }));
  });
  const open = await win.chooseFile(file, { kind: 'file-chooser', action: 'open', title: 'Pick' });
  await win.waitForGone(open);
  assert.deepEqual(await win.eval(() => window.__picked), { value: file });

  await win.eval(() => { window.__saved = window.__MOXILYN__.dialog.save({ defaultPath: 'out.glb' }).then((value) => ({ value })); });
  const save = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  assert.equal(save.name, 'out.glb');
  await win.dialogCancel(save);
  await win.waitForGone(save);
  assert.deepEqual(await win.eval(() => window.__saved), { value: null });
});

test('closing the window ends moxilyn with code 0', async () => {
  assert.equal(await win.close(), 0);
});
