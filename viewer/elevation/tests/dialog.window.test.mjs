// The Elevation dialog in the real moxilyn window: the sample house converted at start, the
// toolbar's Elevation tool clicked (real pointer input), slices suggested by the worker under the
// real web view's policy, "Export all + key plan" clicked, GTK's folder chooser shown with the
// dialog's title and cancelled; then an empty folder typed into the real chooser, the drawings
// and the key plan written there (read back by ezdxf), and a second export into it refused
// without writing.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchWindow, REPO } from '../../../shell/app/tests/window_driver.mjs';
import { readPng, differingFraction } from '../../tests/png.mjs';
import { checkHouseExport, listing } from './exported.mjs';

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

// Clicks "Export all + key plan", chooses `folder` in GTK's folder chooser with real keys and
// answers the status line once the export has ended (the chooser is part of the running action).
async function exportInto(folder) {
  const at = await centre('.qw3d-elevation button', 'Export all + key plan');
  await win.click(at.x, at.y);
  const chooser = await win.chooseFile(folder, { kind: 'file-chooser', action: 'select-folder', title: 'Elevation folder' });
  await win.waitForGone(chooser);
  await win.waitFor(() => document.querySelector('.qw3d-elevation [data-action=cancel]').disabled, [], { timeout: 120000 });
  return statusText();
}

test('an empty folder chosen in the real chooser gets the drawings and the key plan, and a second export there is refused', async () => {
  const out = path.join(dir, 'elevations');
  fs.mkdirSync(out);
  const status = await exportInto(out);
  assert.match(status, new RegExp('^Exported 4 DXF \\(\\d+ lines\\) \\+ KEY_PLAN\\.png to ' + out.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&') + '\\.$'));
  checkHouseExport(out);

  const was = listing(out);
  assert.equal(await exportInto(out), 'Không ghi đè tệp đã tồn tại: ' + out + '/A1_WEST.dxf');
  assert.equal(await win.eval(() => document.querySelector('.qw3d-elevation [role=status]').classList.contains('error')), true);
  assert.deepEqual(listing(out), was);
});

test('closing the window ends moxilyn with code 0', async () => {
  assert.equal(await win.close(), 0);
  win = null;
});
