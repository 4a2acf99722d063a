// The measurement tool in the real moxilyn window under Xvfb: the sample house converted at
// start, the distance mode started from the toolbar, two real clicks on the model, the record
// read back through window.reader.measure.records().
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { launchWindow, REPO } from '../../shell/app/tests/window_driver.mjs';

let win, dir;
before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'moxilyn-measure-'));
  const model = path.join(dir, 'house.skp');
  copyFileSync(path.join(REPO, 'samples/house.skp'), model);
  // Mesa's shader cache is left off: the web view's helpers write it late, racing the clean-up.
  win = await launchWindow({ args: [model], env: { MESA_SHADER_CACHE_DISABLE: 'true' } });
  await win.waitFor(() => window.reader.meshes().length > 0 && document.getElementById('overlay').classList.contains('hd'), [], { timeout: 90000 });
});
after(async () => {
  await win?.close();
  rmSync(dir, { recursive: true, force: true });
});

const centre = (sel) => win.eval((sel) => {
  const r = document.querySelector(sel).getBoundingClientRect();
  return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
}, sel);

test('a distance measured on the house by two real clicks is read back from the records', async () => {
  await win.click(...await centre('button.reader-tool[data-action="btn-dim"]'));
  await win.waitFor(() => window.reader.measure.state().mode === 'Distance');
  // The Measurements panel opens with the mode: let the layout and the camera settle first.
  await win.waitFor(async () => {
    const now = await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => {
      const c = document.getElementById('cv').getBoundingClientRect();
      r(JSON.stringify([c.x, c.y, c.width, c.height, window.reader.camera()]));
    })));
    const same = now === window.__settled;
    window.__settled = now;
    return same;
  }, [], { interval: 300 });
  // Two pixels on the model, at least 150 px apart, and what the tool makes of them.
  const plan = await win.eval(() => {
    const r = document.getElementById('cv').getBoundingClientRect();
    const pts = [];
    for (let gy = 0.3; gy <= 0.7 && pts.length < 40; gy += 0.05) {
      for (let gx = 0.2; gx <= 0.8; gx += 0.05) {
        const x = Math.round(r.x + r.width * gx), y = Math.round(r.y + r.height * gy);
        const p = window.reader.measure.pick(x, y);
        if (p) pts.push({ x, y, point: p.point.toArray(), type: p.type });
      }
    }
    for (const a of pts) for (const b of pts) if (Math.hypot(a.x - b.x, a.y - b.y) >= 150) return [a, b];
    return null;
  });
  assert.ok(plan, 'two points on the model');
  const [a, b] = plan;
  await win.click(a.x, a.y);
  await win.waitFor(() => window.reader.measure.state().pending === 1);
  await win.click(b.x, b.y);
  const recs = await win.waitFor(() => {
    const r = window.reader.measure.records();
    return r.length && r.map((x) => ({ type: x.type, name: x.name, raw: x.raw, points: x.points.map((p) => p.toArray()) }));
  });
  assert.equal(recs.length, 1);
  assert.equal(recs[0].type, 'Distance');
  assert.equal(recs[0].name, 'Distance 1');
  const want = Math.hypot(...a.point.map((v, i) => b.point[i] - v));
  assert.ok(Math.abs(recs[0].raw - want) < 1e-6 * Math.max(1, want), `${recs[0].raw} vs ${want}`);
  assert.ok(recs[0].raw > 0);
  const listed = await win.eval(() => document.querySelector('#dims-list .measurement-row b')?.textContent);
  assert.equal(listed, recs[0].raw.toFixed(1) + ' mm');
  const labels = await win.eval(() => [...document.querySelectorAll('#measure-overlay .measure-label')].map((e) => e.textContent));
  assert.equal(labels[0], recs[0].raw.toFixed(1) + ' mm');
  assert.equal(labels.length, 4);
});

test('Export CSV goes through the native save dialog; Python reads the file back', async () => {
  const rec = await win.eval(() => { const r = window.reader.measure.records()[0]; return { raw: r.raw, points: r.points.map((p) => p.toArray()) }; });
  await win.click(...await centre('#measure-csv'));
  let d = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  for (let i = 0; i < 50 && !d.folder; i++) d = await win.waitForDialog({ kind: 'file-chooser', action: 'save' });
  assert.equal(d.name, 'quenwick-measurements.csv');
  await win.dialogConfirm(d);
  await win.waitForGone(d);
  const file = path.join(win.downloads, 'quenwick-measurements.csv');
  for (let i = 0; i < 50 && !existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
  const bytes = readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'byte-order mark');
  const rows = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
    'import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8-sig")))))', file]).toString());
  assert.deepEqual(rows[0], ['Name', 'Type', 'Value', 'Unit', 'X_mm', 'Y_mm', 'Z_mm']);
  assert.deepEqual(rows[1].slice(0, 2), ['Distance 1', 'Distance']);
  assert.equal(Number(rows[1][2]), rec.raw);
  assert.equal(rows[1][3], 'mm');
  assert.deepEqual(rows[1].slice(4).map(Number), [0, 1, 2].map((k) => rec.points[1][k] - rec.points[0][k]));
});

test('Escape ends the mode in the real window; the record stays', async () => {
  await win.key('Escape');
  await win.waitFor(() => window.reader.measure.state().mode === '');
  assert.equal(await win.eval(() => window.reader.measure.records().length), 1);
});
