// A click on the view: its routing, the information panel, the legacy highlight, and the
// cluster selection panel.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, boxMesh, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir, shellStarted } from './common.mjs';

let browser, dir, small, clustered;
before(async () => {
  browser = await launch();
  dir = tmpDir('panels');
  small = writeModel(dir, 'small', smallModel());
  clustered = writeModel(dir, 'clu', {
    plain: [{ mesh: boxMesh([0, 0, 0], [40, 40, 40]), cluster: 7 }, { mesh: boxMesh([80, 0, 0], [120, 40, 40]), cluster: 9 }],
    indexPatch: (ix) => { ix.clusters = [{ id: 7, tris: 1234, verts: 3, materials: 2, bbox: [0, 0, 0, 10, 20, 30] }]; },
  });
});
after(async () => { await browser.close(); rmDir(dir); });
// The selection panel's tab is not shown in the product's side bar: its buttons are pressed
// by script.
const press = (page, label) => page.evaluate((l) => [...document.querySelectorAll('#sel-info button')].find((b) => b.textContent === l).click(), label);
const withPage = async (fn) => {
  const s = await openPage({ browser, rewrite: false });
  try { await shellStarted(s.page); await fn(s.page); } finally { await s.close(); }
};
const info = (page) => page.evaluate(() => [...document.querySelectorAll('#info-body .info-row')].map((r) => [...r.children].map((c) => c.textContent)));

test('the information panel: names after the first named parent, counts, click point, world size, text never markup', async () => withPage(async (page) => {
  const r = await page.evaluate(() => {
    const T = window.__readerTest.THREE;
    const wall = new T.Group(); wall.name = 'Wall';
    const group = new T.Group(); wall.add(group);
    const door = new T.Mesh(new T.BoxGeometry(100, 200, 300)); door.name = 'Door'; group.add(door);
    door.position.set(5, 0, 0);
    window.__readerTest.updateInfoPanel(door, new T.Vector3(1, 2, 3.25));
    const a = document.getElementById('info-body').textContent;
    const soup = new T.Mesh(new T.BufferGeometry().setAttribute('position', new T.Float32BufferAttribute(new Array(27).fill(0), 3)));
    soup.name = '<b>x</b>';
    window.__readerTest.updateInfoPanel(soup, new T.Vector3());
    const b = { bold: document.querySelectorAll('#info-body b').length, text: document.getElementById('info-body').textContent };
    window.ucsFlip();
    window.__readerTest.updateInfoPanel(door, new T.Vector3(1, 2, 3.25));
    const axes = document.getElementById('info-body').textContent;
    window.ucsReset();
    window.__readerTest.updateInfoPanel(null);
    return { a, b, axes, empty: document.getElementById('info-body').textContent };
  });
  assert.match(r.axes, /Click Point \(drawing axes\)X-1\.0mmY-2\.0mmZ3\.3mm/);
  assert.match(r.a, /^NameWall \/ DoorVertices24Triangles12Click PointX1\.0mmY2\.0mmZ3\.3mmSize \(world\)Size X100\.0mmSize Y200\.0mmSize Z300\.0mm$/);
  assert.equal(r.b.bold, 0);
  assert.match(r.b.text, /Name<b>x<\/b>Vertices9Triangles3/);
  assert.equal(r.empty, 'Click on model to see info');
}));

test('clicks select with replace, Shift adds, Alt removes; a drag selects nothing; the highlight copy is disposed when it goes', async () => withPage(async (page) => {
  await loadPath(page, small);
  const keys = await page.evaluate(() => window.psState().entries.map((e) => e.key));
  const at = (k) => page.evaluate((k) => window.__readerTest.screenOf(k), k);
  const selected = () => page.evaluate(() => [...window.psState().selected].sort());
  await page.mouse.click(...await at(keys[3]));
  assert.deepEqual(await selected(), [keys[3]]);
  assert.deepEqual((await info(page))[0], ['Name', 'batched / batched_1']);
  const hl = await page.evaluate(() => {
    const m = window.psState().entries[3].mesh;
    window.__copy = m.material;
    window.__copyGone = false;
    m.material.addEventListener('dispose', () => { window.__copyGone = true; });
    return { opacity: m.material.opacity, transparent: m.material.transparent, emissive: m.material.emissive.getHex() };
  });
  assert.deepEqual(hl, { opacity: 0.85, transparent: true, emissive: 0x1a5a1a });
  await page.keyboard.down('Shift');
  await page.mouse.click(...await at(keys[1]));
  await page.keyboard.up('Shift');
  assert.deepEqual(await selected(), [keys[1], keys[3]].sort());
  assert.deepEqual(await page.evaluate(() => [window.__copyGone, window.psState().entries[3].mesh.material.opacity]), [true, 1]);
  await page.keyboard.down('Alt');
  await page.mouse.click(...await at(keys[1]));
  await page.keyboard.up('Alt');
  assert.deepEqual(await selected(), [keys[3]]);
  // A drag of more than 3 pixels is navigation, not a click.
  const [x, y] = await at(keys[5]);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 12, y, { steps: 2 });
  await page.mouse.up();
  assert.deepEqual(await selected(), [keys[3]]);
  await page.evaluate(() => { window.__copy = window.psState().entries[0].mesh.material; window.__copy.addEventListener('dispose', () => { window.__copyGone = 'again'; }); });
  await page.evaluate(() => window.clearSelection());
  assert.deepEqual(await page.evaluate(() => [window.__copyGone, window.psState().entries[0].mesh.material.transparent]), ['again', false]);
  assert.equal(await page.textContent('#info-body'), 'Click on model to see info');
}));

test('the cluster panel: rows, zoom, isolate and deselect; an unknown cluster', async () => withPage(async (page) => {
  await loadPath(page, clustered);
  const centre = (i) => page.evaluate((i) => window.__readerTest.screenOf(window.psState().entries[i].key), i);
  await page.mouse.click(...await centre(0));
  const rows = () => page.evaluate(() => [...document.querySelectorAll('#sel-info > div:not(.sel-btns)')].map((d) => d.textContent));
  assert.deepEqual(await rows(), ['ID: 7', 'Triangles: 1,234', 'Vertices: 3', 'Materials: 2', 'BBox: 10.0 \u00d7 20.0 \u00d7 30.0']);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#sel-info button')].map((b) => b.textContent)), ['Zoom', 'Isolate', 'Deselect']);
  assert.equal(await page.evaluate(() => document.querySelector('#info-body .info-row > :last-child').textContent), 'model / plain0');
  await press(page, 'Zoom');
  const cam = await page.evaluate(() => window.reader.camera());
  assert.deepEqual(cam.target, [5, 10, 15]);
  const d = Math.hypot(...cam.position.map((v, i) => v - cam.target[i]));
  assert.ok(Math.abs(d - 1.6 * Math.hypot(10, 20, 30)) < 1e-6);
  const iso = () => page.evaluate(() => [window.psState().entries[0].mesh.material.userData.shader?.uniforms.uIso.value,
    document.querySelector('#sel-info [data-isolate]')?.classList.contains('on')]);
  await press(page, 'Isolate');
  assert.deepEqual(await iso(), [7, true]);
  await press(page, 'Isolate');
  assert.deepEqual(await iso(), [-1, false]);
  await press(page, 'Deselect');
  assert.equal(await page.evaluate(() => window.psState().entries[0].mesh.material.userData.shader?.uniforms.uSel.value), -1);
  assert.match(await page.textContent('#sel-info'), /^Mode: Object/);
  await page.evaluate(() => window.fitAll());
  await page.mouse.click(...await centre(1));
  assert.equal(await page.textContent('#sel-info'), 'Cluster not found in sidecar');
}));
