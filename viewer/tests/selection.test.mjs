// Placement table, click and box selection, highlight, lock, invert and keys.
import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir, toast } from './common.mjs';

// A thin diagonal strip: its box covers a square, its triangles only the diagonal.
const strip = { positions: [[200, 0, 0], [203, 0, 0], [300, 97, 0], [300, 100, 0], [297, 100, 0], [200, 3, 0]],
  triangles: [[0, 1, 2], [0, 2, 3], [0, 3, 4], [0, 4, 5]] };
let browser, dir, s, keys;
before(async () => {
  browser = await launch();
  dir = tmpDir('sel');
  const f = writeModel(dir, 'sel', smallModel({ plain: [{ mesh: strip, material: 0 }] }));
  s = await openPage({ browser, rewrite: false });
  await loadPath(s.page, f);
  keys = await s.page.evaluate(() => window.psState().entries.map((e) => e.key));
});
after(async () => { await s.close(); await browser.close(); rmDir(dir); });
beforeEach(async () => {
  await s.page.evaluate(() => { const ps = window.psState(); ps.locked.clear(); if (ps.tool) window.togglePickTool(); window.psSelectNone(); });
});

const selected = () => s.page.evaluate(() => [...window.psState().selected].sort());
const at = (k) => s.page.evaluate((k) => window.__readerTest.screenOf(k), k);
async function drag(from, to, steps = 8) {
  await s.page.mouse.move(...from);
  await s.page.mouse.down();
  await s.page.mouse.move(...to, { steps });
  await s.page.mouse.up();
}

test('instances, batched runs and a plain mesh give keys :i, :r with the run start, and :m', () => {
  const suffix = keys.map((k) => k.slice(k.indexOf(':')));
  assert.deepEqual(suffix, [':i0', ':i1', ':i2', ':r0', ':r36', ':r0', ':m']);
  assert.equal(new Set(keys).size, 7);
});

test('a click on an instance selects it and tints only that instance', async () => {
  await s.page.mouse.click(...await at(keys[1]));
  assert.deepEqual(await selected(), [keys[1]]);
  const colours = await s.page.evaluate(() => {
    const m = window.psState().entries[0].mesh;
    return [0, 1, 2].map((i) => Array.from(m.instanceColor.array.slice(i * 3, i * 3 + 3)).map((v) => Math.round(v * 100) / 100));
  });
  assert.deepEqual(colours, [[1, 1, 1], [1, 0.45, 0.05], [1, 1, 1]]);
});

test('a click on empty space with replace empties the selection', async () => {
  await s.page.mouse.click(...await at(keys[1]));
  const box = await s.page.locator('#cv').boundingBox();
  await s.page.mouse.click(box.x + 5, box.y + 5);
  assert.deepEqual(await selected(), []);
});

test('selecting two runs of one batched mesh draws one overlay with both ranges', async () => {
  const r = await s.page.evaluate((k) => { window.__readerTest.selectKeys(k, 'replace'); const o = window.psState().overlay;
    return [o.length, o[0].geometry.index.count]; }, [keys[3], keys[4]]);
  assert.deepEqual(r, [1, 72]);
});

const rectOf = (k) => s.page.evaluate((k) => window.__readerTest.screenRect(k), k);
const marquee = (r, mode, crossing) => s.page.evaluate(([r, mode, crossing]) => window.__readerTest.psMarquee(...r, mode, crossing), [r, mode, crossing]);

test('a window box selects only what lies wholly inside; a crossing box also what it cuts', async () => {
  const [x, y, w, h] = await rectOf(keys[0]);
  await marquee([x - 2, y - 2, w + 4, h + 4], 'replace', false);
  assert.deepEqual(await selected(), [keys[0]]);
  await marquee([x - 2, y - 2, w / 2, h + 4], 'replace', false);
  assert.deepEqual(await selected(), []);
  await marquee([x - 2, y - 2, w / 2, h + 4], 'replace', true);
  assert.deepEqual(await selected(), [keys[0]]);
  assert.match(await toast(s.page), /^1 in box \(crossing\) \u2014 1 selected \(\d+ ms\)$/);
});

test('a left-to-right drag is a window, a right-to-left drag a crossing', async () => {
  await s.page.evaluate(() => window.togglePickTool());
  const c = await s.page.locator('#cv').boundingBox();
  const [x, y, w, h] = await rectOf(keys[0]);
  const L = c.x + x - 2, T = c.y + y - 2, M = c.x + x + w / 2, B = c.y + y + h + 2;
  await drag([L, T], [M, B]);
  assert.deepEqual(await selected(), []);
  await drag([M, B], [L, T]);
  assert.deepEqual(await selected(), [keys[0]]);
});

test('a crossing box over the empty part of a mesh box selects nothing; add and sub modes', async () => {
  const [cx, cy] = await at([290 * 25.4, 10 * 25.4, 0]);
  const c = await s.page.locator('#cv').boundingBox();
  await marquee([cx - c.x - 3, cy - c.y - 3, 6, 6], 'replace', true);
  assert.deepEqual(await selected(), []);
  const [x, y, w, h] = await rectOf(keys[2]);
  await marquee([x - 2, y - 2, w + 4, h + 4], 'replace', false);
  const [x1, y1, w1, h1] = await rectOf(keys[1]);
  await marquee([x1 - 2, y1 - 2, w1 + 4, h1 + 4], 'add', false);
  assert.deepEqual(await selected(), [keys[1], keys[2]].sort());
  await marquee([x - 2, y - 2, w + 4, h + 4], 'sub', false);
  assert.deepEqual(await selected(), [keys[1]]);
});

test('a drag shorter than 4 pixels with the tool on acts as a click', async () => {
  await s.page.evaluate(() => window.togglePickTool());
  const [x, y] = await at(keys[1]);
  await drag([x, y], [x + 2, y + 2], 2);
  assert.deepEqual(await selected(), [keys[1]]);
});

test('a slow orbit of many 1-pixel steps does not select on release', async () => {
  const [x, y] = await at(keys[1]);
  await drag([x, y], [x + 12, y], 12);
  assert.deepEqual(await selected(), []);
});

test('a locked placement is skipped by the box and refused by a click', async () => {
  await s.page.mouse.click(...await at(keys[1]));
  await s.page.evaluate(() => window.psLockSelected());
  assert.equal(await toast(s.page), 'Locked 1 \u2014 they will be ignored by marquee');
  await s.page.mouse.click(...await at(keys[1]));
  assert.equal(await toast(s.page), 'Object locked \u2014 unlock to select');
  await s.page.evaluate(() => window.psInvert());
  const inv = await selected();
  assert.equal(inv.includes(keys[1]), false);
  assert.equal(inv.length, keys.length - 1);
  await s.page.evaluate(() => window.psUnlockAll());
  assert.equal(await toast(s.page), 'Unlocked all');
  await s.page.evaluate(() => window.psUnlockAll());
  assert.equal(await toast(s.page), 'Nothing locked');
});

test('Ctrl+Z typed into a text field is not taken as undo', async () => {
  await s.page.evaluate(() => {
    window.__undo = 0; window.psUndo = () => window.__undo++;
    const i = document.createElement('input'); i.id = 'tf'; document.body.appendChild(i);
  });
  await s.page.focus('#tf');
  await s.page.keyboard.press('Control+z');
  assert.equal(await s.page.evaluate(() => window.__undo), 0);
  await s.page.evaluate(() => document.activeElement.blur());
  await s.page.keyboard.press('Control+z');
  assert.equal(await s.page.evaluate(() => window.__undo), 1);
});

test('the bridge lists meshes without overlays and selectMesh selects every live entry of the mesh', async () => {
  const r = await s.page.evaluate(() => {
    const m = window.psState().entries[0].mesh;
    window.reader.selectMesh(m);
    const overlays = window.psState().overlay.length;
    return { sel: window.psState().selected.size, listed: window.reader.meshes().some((x) => x.userData.psOverlay),
      camera: window.reader.camera(), overlays };
  });
  assert.equal(r.sel, 3);
  assert.equal(r.listed, false);
  assert.ok(Array.isArray(r.camera.position) && r.camera.position.length === 3);
});
