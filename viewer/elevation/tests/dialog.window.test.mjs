// The Elevation dialog in the real moxilyn window: the sample house converted at start, the
// toolbar's Elevation tool clicked (real pointer input), slices suggested by the worker under the
// real web view's policy, "Export all + key plan" clicked, GTK's folder chooser shown with the
// dialog's title and cancelled.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchWindow, REPO } from '../../../shell/app/tests/window_driver.mjs';
import { readPng, differingFraction } from '../../tests/png.mjs';

let win, dir;
before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'elevation-window-'));
  const model = path.join(dir, 'house.skp');
  fs.copyFileSync(path.join(REPO, 'samples/house.skp'), model);
  win = await launchWindow({ args: [model] });
});
after(async () => {
  await win?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

// The centre of the first shown element matching `selector` whose text is `text`.
const centre = (selector, text) => win.eval((sel, t) => {
  const el = [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === t && e.getClientRects().length && e.offsetParent !== null);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
}, selector, text);
const statusText = () => win.eval(() => document.querySelector('.qw3d-elevation [role=status]')?.textContent ?? '');

test('the real window suggests slices and its export asks GTK for the folder', async () => {
  await win.waitFor(() => window.reader.meshes().length > 0, [], { timeout: 60000 });
  const tool = await win.waitFor((t) => {
    const el = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === t && e.offsetParent !== null);
    return !!el;
  }, ['Elevation'], { timeout: 20000 });
  assert.ok(tool);
  const at = await centre('button', 'Elevation');
  await win.click(at.x, at.y);
  await win.waitFor(() => /^Found \d+ building blocks/.test(document.querySelector('.qw3d-elevation [role=status]')?.textContent ?? ''), [], { timeout: 60000 });
  assert.match(await statusText(), /^Found 1 building blocks and suggested 4 slices\./);
  assert.equal(await win.eval(() => document.querySelector('.qw3d-elevation').open), true);

  // Export opens GTK's folder chooser with the dialog's title; cancelling it ends the export
  // with its message and writes nothing.
  const before = fs.readdirSync(dir).sort();
  const exportAt = await centre('.qw3d-elevation button', 'Export all + key plan');
  await win.click(exportAt.x, exportAt.y);
  const chooser = await win.waitForDialog({ kind: 'file-chooser', action: 'select-folder' });
  assert.equal(chooser.title, 'Elevation folder');
  await win.screenshot(path.join(win.scratch, 'elevation.png'), { what: 'screen' });
  await win.dialogCancel(chooser);
  await win.waitForGone(chooser);
  await win.waitFor(() => /cancelled/.test(document.querySelector('.qw3d-elevation [role=status]')?.textContent ?? ''), [], { timeout: 20000 });
  assert.equal(await statusText(), 'Folder selection cancelled.');
  assert.equal(await win.eval(() => document.querySelector('.qw3d-elevation [role=status]').classList.contains('error')), true);
  assert.equal(await win.eval(() => document.querySelector('.qw3d-elevation [data-action=cancel]').disabled), true);
  assert.deepEqual(fs.readdirSync(dir).sort(), before);
  // The screen shows the dialog with its key plan over the model.
  assert.ok(differingFraction(readPng(path.join(win.scratch, 'elevation.png'))) > 0.05);
});

test('closing the window ends moxilyn with code 0', async () => {
  assert.equal(await win.close(), 0);
  win = null;
});
