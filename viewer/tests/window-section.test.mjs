// The section in the real moxilyn window: the toolbar's Section tool shows the bar, a height
// typed into H cuts the sample house, and the bar's DXF button saves through the real GTK save
// dialog and the native text-file commands; ezdxf reads the file back.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchWindow, REPO } from '../../shell/app/tests/window_driver.mjs';
import { readPng } from './png.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
let win, dir;
before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'moxilyn-section-'));
  const model = path.join(dir, 'house.skp');
  copyFileSync(path.join(REPO, 'samples/house.skp'), model);
  win = await launchWindow({ args: [model] });
  await win.waitFor(() => window.reader.meshes().length > 0 && document.getElementById('overlay').classList.contains('hd'), [], { timeout: 60000 });
});
after(async () => {
  await win?.close();
  rmSync(dir, { recursive: true, force: true });
});

const centre = (selector) => win.eval((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
}, selector);
const frames = () => win.eval(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// The share of pixels whose colour differs between two pictures of one size.
function differingPixels(a, b) {
  const c = a.channels, p = a.pixels, q = b.pixels;
  let n = 0;
  for (let i = 0; i < p.length; i += c) if (Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]) > 30) n++;
  return n / (p.length / c);
}

test('the Section tool shows the bar; a typed height cuts the house as seen in the window', async () => {
  await frames();
  const before = path.join(win.scratch, 'before.png');
  await win.screenshot(before);
  await win.click(...await centre('button.reader-tool[data-action="btn-sec"]'));
  await win.waitFor(() => document.getElementById('sb').classList.contains('sh') && document.getElementById('btn-sec').classList.contains('on'));
  // A third of the house's height, typed as a user does.
  const zs = await win.eval(() => {
    let lo = Infinity, hi = -Infinity;
    for (const m of window.reader.meshes()) {
      m.geometry.computeBoundingBox();
      const b = m.geometry.boundingBox.clone().applyMatrix4(m.matrixWorld);
      lo = Math.min(lo, b.min.z); hi = Math.max(hi, b.max.z);
    }
    return [lo, hi];
  });
  const h = Math.round(zs[0] + (zs[1] - zs[0]) / 3);
  await win.click(...await centre('#shh'));
  await win.key('ctrl+a');
  await win.type(String(h));
  await win.key('Tab');
  // The slider keeps 0.01 % steps of the extent, so the cut lands that close to the typed height.
  const tol = (zs[1] - zs[0]) * 1e-4 + 1e-6;
  const cutAt = await win.waitFor((h, tol) => {
    const c = window.__sectionTest.state().plane[3];
    return Math.abs(c - h) <= tol && c;
  }, [h, tol], { timeout: 15000 }).catch(async () => win.eval(() => [document.getElementById('shh').value, window.__sectionTest.state().plane]));
  assert.equal(typeof cutAt, 'number', 'the cut sits at the typed height ' + h + ': ' + JSON.stringify(cutAt));
  await frames();
  const cut = path.join(win.scratch, 'cut.png');
  await win.screenshot(cut);
  assert.ok(differingPixels(readPng(before), readPng(cut)) > 0.01, 'the cut changes what the window shows');
});

test('DXF from the bar: the save dialog, the native write, the toast; ezdxf reads the drawing', async () => {
  const file = path.join(win.scratch, 'house section.dxf');
  await win.click(...await centre('#btn-sb-dxf'));
  const dialog = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  assert.equal(dialog.name, 'section.dxf');
  await win.chooseFile(file, { kind: 'file-chooser', action: 'save' });
  const toast = await win.waitFor(() => { const t = document.getElementById('vtoast').textContent; return /^DXF saved to /.test(t) && t; }, [], { timeout: 60000 });
  assert.match(toast, new RegExp('^DXF saved to ' + file.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + ' \\(\\d+/\\d+ polylines from \\d+/\\d+ lines, minL=0\\)$'));
  assert.ok(existsSync(file));
  const r = JSON.parse(execFileSync('/usr/bin/python3', [path.join(HERE, 'check_dxf.py'), file], { encoding: 'utf8' }));
  assert.deepEqual([r.version, r.errors, r.fixes], ['AC1009', [], []]);
  assert.deepEqual(r.layers.map((l) => l.name).filter((n) => n !== 'Defpoints'), ['0', 'SECTION-CUT', 'SECTION-VIEW']);
  const cuts = r.entities.filter((e) => e.layer === 'SECTION-CUT').length;
  assert.ok(cuts > 0, 'cut polylines: ' + cuts);
  assert.equal(r.entities.length, Number(/\((\d+)\/(\d+) polylines/.exec(toast).slice(1).reduce((a, b) => Number(a) + Number(b))));
  // The shell's own reader of the file agrees (through the page's command invoker).
  const ins = await win.eval((p) => window.__MOXILYN_BRIDGE__.invoke('inspect_dxf', { path: p }), file);
  assert.deepEqual([ins.polyline, ins.layer], [r.entities.length, ['0', 'SECTION-CUT', 'SECTION-VIEW']]);
});
