// IFC in the real moxilyn window (WebKitGTK under Xvfb, the embedded page files and policy): an
// .ifc browser file is read by the module worker with web-ifc's WebAssembly, shown with its
// storey tree, and a real click on an object fills the Properties panel.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchWindow } from '../../shell/app/tests/window_driver.mjs';
import { readPng, differingFraction } from './png.mjs';
import { writeIfc, houseModel } from './ifc-fixtures.mjs';

let win, dir, text;
before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'moxilyn-ifc-'));
  text = readFileSync(writeIfc(dir, 'house', houseModel()), 'utf8');
  win = await launchWindow({ args: [] });
  // The core installs the IFC module during its start-up, after window.reader exists.
  await win.waitFor(() => !!window.reader?.ifc, [], { timeout: 30000 });
});
after(async () => {
  await win?.close();
  rmSync(dir, { recursive: true, force: true });
});

test('an IFC browser file opens in the real window: worker, WebAssembly, tree and statistics', async () => {
  const r = await win.eval((text) => new Promise((resolve) => {
    window.addEventListener('reader-loaded', (e) => resolve({ ok: true, detail: e.detail }), { once: true });
    window.addEventListener('reader-load-error', (e) => resolve({ ok: false, detail: e.detail }), { once: true });
    window.reader.load(new File([text], 'house.ifc'));
  }), text);
  assert.deepEqual(r, { ok: true, detail: { name: 'house.ifc', triangles: 108 } });
  const st = await win.eval(() => ({ ...window.reader.ifc.stats, storeys: [...document.querySelectorAll('#tree-list .ifc-storey-name')].map((e) => e.textContent) }));
  assert.deepEqual([st.objects, st.batches, st.triangles, st.closed, st.error], [9, 5, 108, true, null]);
  assert.deepEqual(st.storeys, ['Ground floor', 'First floor', 'Attic', 'Unassigned']);
});

test('a real click on the south wall selects it and its properties reach the panel', async () => {
  await win.eval(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const at = await win.eval(() => {
    const id = window.reader.ifc.objects().find((o) => o.name === 'Wall South').id;
    const c = document.getElementById('cv').getBoundingClientRect();
    for (let y = c.top + 8; y < c.bottom; y += 8) {
      for (let x = c.left + 8; x < c.right; x += 8) if (window.reader.ifc.hitAt(x, y) === id) return [Math.round(x), Math.round(y)];
    }
    return null;
  });
  assert.ok(at, 'the south wall is in view');
  await win.click(...at);
  const rows = await win.waitFor(() => window.reader.ifc.lastProperties?.name === 'Wall South' &&
    [...document.querySelectorAll('#info-panel .ifc-prop')].map((r) => [...r.children].map((c) => c.textContent)), [], { timeout: 30000 });
  assert.deepEqual(rows[0], ['Name', 'Wall South']);
  assert.ok(rows.some((r) => r[0] === 'Height' && r[1] === '2.5 MILLI METRE'), JSON.stringify(rows));
  const file = path.join(win.scratch, 'ifc.png');
  await win.screenshot(file);
  assert.ok(differingFraction(readPng(file)) > 0.02, 'the window shows the model');
});
