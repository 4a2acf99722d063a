// The page bridge window.reader and the camera trace.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath, until } from './harness.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser, dir, model;
before(async () => { browser = await launch(); dir = tmpDir('bridge'); model = writeModel(dir, 'b', smallModel()); });
after(async () => { await browser.close(); rmDir(dir); });

test('the bridge answers an empty mesh list without a model, plain camera arrays, and routes .IFC files to the IFC reader', async () => {
  const s = await openPage({ browser, rewrite: false });
  try {
    const r = await s.page.evaluate(async () => {
      const empty = window.reader.meshes().length;
      const cam = window.reader.camera();
      await window.reader.load(new File(['x'], 'HOUSE.IFC'));
      return { empty, plain: Array.isArray(cam.position) && Array.isArray(cam.target), ifcMsg: document.querySelector('#overlay .ov-msg').textContent,
        members: Object.keys(window.reader) };
    });
    assert.equal(r.empty, 0);
    assert.equal(r.plain, true);
    assert.match(r.ifcMsg, /^IFC: /);
    assert.deepEqual(r.members.slice(0, 11), ['open', 'openPath', 'visibility', 'load', 'meshes', 'clearSelection', 'setVisible', 'render',
      'screenshot', 'camera', 'selectMesh']);
    assert.ok(r.members.includes('measure') && r.members.includes('performance'));
  } finally { await s.close(); }
});

test('render sets wireframe on every material and screenshot answers a PNG data URL', async () => {
  const s = await openPage({ browser, rewrite: false });
  try {
    await loadPath(s.page, model);
    const r = await s.page.evaluate(() => {
      window.reader.render('wireframe');
      const w = window.reader.meshes().every((m) => m.material.wireframe);
      window.reader.render('solid');
      const solid = window.reader.meshes().every((m) => !m.material.wireframe);
      return { w, solid, png: window.reader.screenshot().startsWith('data:image/png;base64,') };
    });
    assert.deepEqual(r, { w: true, solid: true, png: true });
  } finally { await s.close(); }
});

test('the camera trace writes a header once a model is open, then event lines with the camera', async () => {
  const trace = dir + '/trace.txt';
  const s = await openPage({ browser, rewrite: false,
    bridge: { desktop: true, probeConfig: [model, '', 25, '', '', '', '', '', '', '', '', '', '', trace] } });
  try {
    await until(s.page, () => window.psState().entries.length === 6);
    const c = await s.page.locator('#cv').boundingBox();
    await s.page.mouse.click(c.x + 10, c.y + 10);
    await until(s.page, (p) => (window.__bridge.files[p] ?? '').includes('click'), trace, 8000);
    const lines = (await s.page.evaluate((p) => window.__bridge.files[p], trace)).split('\n');
    assert.match(lines[0], /^model=b\.glb objects=6 coreBox=\[[-\d.,e+]+\] fullBox=\[[-\d.,e+]+\] outlierCount=0 panMul=\d+\.\d{3}$/);
    assert.ok(lines.slice(1).some((l) => /^\d+ \d+ms click btn=0 tool=false pos=[-\d.]+,[-\d.]+,[-\d.]+ tgt=/.test(l)), lines.join('\n'));
    assert.equal(await s.page.evaluate(() => window.__camTracePath), trace);
  } finally { await s.close(); }
});
