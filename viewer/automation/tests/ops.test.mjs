// The automation object's model operations in the served page: bounds by model, tag, component
// and selection on boxes that are known, selection by world box, screen box, tag and component,
// isolation and its exact undoing, and screenshots written by the real command handler.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from '../../tests/harness.mjs';
import { withLoadedPage } from './page-session.mjs';
import { startCommandSession, haveRunCommand } from '../../tests/native.mjs';
import { writeModel, boxMesh } from '../../tests/fixtures.mjs';
import { tmpDir, rmDir } from '../../tests/common.mjs';
import { readPng } from '../../tests/png.mjs';

const IN = 25.4;
// Three chairs (instanced, tag Furniture), two walls and a door (batched, the door in a material
// of its own and on the tag "2024") and a plain slab without a placement record. Inches, Z up.
const opsModel = () => ({
  materials: [[0.8, 0.8, 0.8], [0.3, 0.5, 0.8]],
  edges: true,
  instanced: [{ mesh: boxMesh([0, 0, 0], [10, 10, 10]), name: 'Chair', layer: 'Furniture', translations: [[0, 0, 0], [20, 0, 0], [40, 0, 0]] }],
  batched: [
    { mesh: boxMesh([0, 0, 0], [10, 10, 10]), at: [0, 50, 0], name: 'Wall', layer: 'Walls' },
    { mesh: boxMesh([0, 0, 0], [10, 10, 20]), at: [30, 50, 0], name: 'Wall', layer: 'Walls' },
    { mesh: boxMesh([0, 0, 0], [10, 10, 10]), at: [60, 50, 0], name: 'Door', layer: '2024', material: 1 },
  ],
  plain: [{ mesh: boxMesh([100, 100, 0], [110, 110, 5]) }],
});
const mm = (...inches) => inches.map((v) => v * IN);
const BOX = {
  chairs: [mm(0, 0, 0), mm(50, 10, 10)],
  walls: [mm(0, 50, 0), mm(40, 60, 20)],
  wall2: [mm(30, 50, 0), mm(40, 60, 20)],
  door: [mm(60, 50, 0), mm(70, 60, 10)],
  model: [mm(0, 0, 0), mm(110, 110, 20)],
};
const NATIVE = ['write_binary_file'];
const skip = !haveRunCommand() && 'moxilyn_run_command is not built';

let browser, dir, files, pipe;
before(async () => {
  browser = await launch();
  dir = tmpDir('auto-ops');
  files = { ops: writeModel(dir, 'ops', opsModel()), bare: writeModel(dir, 'bare', { ...opsModel(), index: false }), other: writeModel(dir, 'other', opsModel()) };
  if (!skip) pipe = startCommandSession();
});
after(async () => { await browser.close(); await pipe?.close(); rmDir(dir); });

const withModel = (file, fn) => withLoadedPage({ browser, native: NATIVE, call: pipe?.call }, file, fn);

// Boxes to the micrometre: the placements' boxes come through float32 vertex data.
const round = (v) => (Array.isArray(v) ? v.map(round) : typeof v === 'number' ? Math.round(v * 1000) / 1000 + 0
  : v && typeof v === 'object' ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, round(x)])) : v);
const box = ([min, max]) => ({ min: round(min), max: round(max) });
const q = (page, fn, arg) => page.evaluate(fn, arg).then(round);

test('bounds: the model, every tag and component group with its own box, one name, and the selection', { skip }, async () => withModel(files.ops, async (page) => {
  assert.deepEqual(await q(page, () => window.qw3d.bounds()), { filter: 'model', ...box(BOX.model), objects: 7 });
  const tags = await q(page, () => window.qw3d.bounds('tag'));
  assert.deepEqual(tags, { filter: 'tag', objects: 6, groups: [
    { name: 'Furniture', objects: 3, ...box(BOX.chairs) },
    { name: 'Walls', objects: 2, ...box(BOX.walls) },
    { name: '2024', objects: 1, ...box(BOX.door) },
  ] }, 'the slab has no tag and is left out');
  const comps = await q(page, () => window.qw3d.bounds({ filter: 'component' }));
  assert.deepEqual(comps.groups.map((g) => [g.name, g.objects]), [['Chair', 3], ['Wall', 2], ['Door', 1], ['plain0', 1]]);
  assert.deepEqual(comps.groups[3], { name: 'plain0', objects: 1, ...box([mm(100, 100, 0), mm(110, 110, 5)]) });
  assert.deepEqual(await q(page, () => window.qw3d.bounds('component', 'Wall')), { filter: 'component', objects: 2, groups: [{ name: 'Wall', objects: 2, ...box(BOX.walls) }] });
  assert.deepEqual(await q(page, () => window.qw3d.bounds({ filter: 'tag', value: 2024 })).then((r) => r.groups[0].name), '2024');
  assert.equal(await page.evaluate(() => { try { window.qw3d.bounds('tag', 'Roof'); } catch (e) { return e.message; } }), 'No tag named "Roof"');
  assert.deepEqual(await q(page, () => window.qw3d.bounds('selection')), { filter: 'selection', min: null, max: null, objects: 0 });
  await page.evaluate(() => { window.qw3d.select({ component: 'Door' }); window.qw3d.select({ tag: 'Furniture', mode: 'add' }); });
  assert.deepEqual(await q(page, () => window.qw3d.bounds('selection')), { filter: 'selection', ...box([BOX.chairs[0], BOX.door[1]]), objects: 4 });
  // A deleted placement no longer counts.
  await page.evaluate(() => { window.qw3d.select({ component: 'Door' }); window.psDeleteSelected(); });
  assert.deepEqual(await q(page, () => [window.qw3d.bounds('tag').objects, window.qw3d.bounds().objects]), [5, 6]);
}));

test('bounds on a model without an index file names components after their meshes', { skip }, async () => withModel(files.bare, async (page) => {
  const r = await page.evaluate(() => [window.qw3d.bounds('component'), window.qw3d.bounds('tag').groups.length]);
  assert.deepEqual(r[0].groups.map((g) => [g.name, g.objects]), [['inst0', 3], ['batched_1', 1], ['batched_2', 1], ['plain0', 1]]);
  assert.equal(r[1], 0);
}));

test('select by tag and component (a number as its text), by world box and by window and crossing screen boxes', { skip }, async () => withModel(files.ops, async (page) => {
  const sel = (query) => page.evaluate((query) => window.qw3d.select(query), query);
  const names = () => page.evaluate(() => [...window.psState().selected].map((k) => window.psState().byKey.get(k).pid).sort());
  assert.deepEqual(await sel({ tag: 'Walls' }), { selected: 2, tag: 'Walls' });
  assert.deepEqual(await sel({ tag: 2024, mode: 'add' }), { selected: 3, tag: '2024' });
  assert.deepEqual(await sel({ component: 'Wall', mode: 'sub' }), { selected: 1, component: 'Wall' });
  assert.deepEqual(await names(), [5]);
  assert.deepEqual(await sel({ component: 'Nothing' }), { selected: 0, component: 'Nothing' });
  // A world box touching the first two chairs and nothing else.
  assert.deepEqual(await sel({ box: { min: mm(5, 5, 5), max: mm(25, 8, 8) } }), { selected: 2 });
  assert.deepEqual(await names(), [0, 1]);
  assert.deepEqual(await sel({ box: { min: mm(200, 200, 200), max: mm(300, 300, 300) } }), { selected: 0 });
  // From above: a screen box around the first chair takes it alone, half of it only when crossing.
  await page.evaluate(() => window.viewTop());
  const key = await page.evaluate(() => window.psState().entries[0].key);
  const [x, y, w, h] = await page.evaluate((k) => window.__readerTest.screenRect(k), key);
  assert.deepEqual(await sel({ box: [x - 2, y - 2, w + 4, h + 4] }), { selected: 1 });
  assert.deepEqual(await names(), [0]);
  assert.deepEqual(await sel({ box: [x - 2, y - 2, w / 2, h + 4], crossing: false }), { selected: 0 });
  assert.deepEqual(await sel({ box: [x - 2, y - 2, w / 2, h + 4], crossing: true }), { selected: 1 });
  assert.equal(await page.evaluate(() => { try { window.qw3d.select({ box: [0, 0, 10, Infinity] }); } catch (e) { return e.message; } }), 'screen box must be [x,y,width,height]');
}));

// Everything that isolation touches, as bytes: instance matrices, colours and counts, indexes,
// visibility of every mesh and line object, every entry's slot and instance number and runs.
const drawState = (page) => page.evaluate(() => {
  const hex = (a) => (a ? Array.from(new Uint8Array(a.buffer, a.byteOffset, a.byteLength)).join(',') : 'none');
  const out = { objects: [], entries: [] };
  window.__readerTest.model().traverse((o) => {
    if (!(o.isMesh || o.isLineSegments) || o.userData.psOverlay) return;
    out.objects.push([o.name, o.visible, o.isInstancedMesh ? o.count : -1, o.isInstancedMesh ? hex(o.instanceMatrix.array) : '',
      o.instanceColor ? hex(o.instanceColor.array) : '', hex(o.geometry.index?.array)]);
  });
  const ps = window.psState();
  for (const e of ps.entries) out.entries.push([e.key, e.slot, e.inst, e.run ? [e.run.first, e.run.count] : null]);
  out.runs = [...ps.batchOf.values()].map((b) => b.runs.map((r) => r.first));
  out.selected = [...ps.selected];
  return out;
});

test('isolate shows only the selection; isolating again restores every matrix, colour and index byte for byte', { skip }, async () => withModel(files.ops, async (page) => {
  await page.evaluate(() => window.qw3d.select({ component: 'Door' }));
  const before = await drawState(page);
  await page.evaluate(([a, b]) => window.qw3d.select({ box: { min: a, max: b } }), [mm(21, 1, 1), mm(29, 9, 9)]);
  await page.evaluate(([a, b]) => window.qw3d.select({ box: { min: a, max: b }, mode: 'add' }), [mm(31, 51, 11), mm(39, 59, 19)]);
  const chosen = await drawState(page);
  const r = await page.evaluate(() => window.qw3d.isolate());
  assert.deepEqual(r, { isolated: true, objects: 2, meshes: 2 });
  const iso = await page.evaluate(() => {
    const ps = window.psState(), [c0, c1] = [ps.entries[1], ps.entries[4]];
    const inst = c0.mesh, m = new window.__readerTest.THREE.Matrix4();
    inst.getMatrixAt(0, m);
    const shown = [];
    window.__readerTest.model().traverse((o) => { if ((o.isMesh || o.isLineSegments) && !o.userData.psOverlay && o.visible) shown.push(o.name); });
    return { count: inst.count, slot: c0.slot, x: m.elements[12], hilite: Array.from(inst.instanceColor.array.slice(0, 3)).map((v) => Math.round(v * 100) / 100),
      wallIndex: c1.mesh.geometry.index.count, wallFirst: c1.run.first, shown, selected: ps.selected.size };
  });
  assert.deepEqual(iso, { count: 1, slot: 0, x: 20, hilite: [1, 0.45, 0.05], wallIndex: 36, wallFirst: 0, shown: ['inst0', 'batched_1'], selected: 2 });
  assert.deepEqual(await page.evaluate(() => window.qw3d.isolate()), { isolated: false });
  assert.deepEqual(await drawState(page), chosen);
  // The same again after a different selection, and showAll ends an isolation the same way.
  await page.evaluate(() => { window.qw3d.select({ tag: 'Walls' }); window.qw3d.isolate(); window.qw3d.select({ component: 'Door' }); });
  assert.deepEqual(await page.evaluate(() => window.qw3d.showAll()), { isolated: false });
  assert.deepEqual(await drawState(page), before);
  assert.deepEqual(await page.evaluate(() => window.qw3d.showAll()), { isolated: false });
  assert.equal(await page.evaluate(() => { window.psSelectNone(); try { window.qw3d.isolate(); } catch (e) { return e.message; } }), 'Select objects before isolating');
}));

test('placements hidden during an isolation stay hidden when it ends; another model starts from nothing', { skip }, async () => withModel(files.ops, async (page) => {
  await page.evaluate(() => { window.qw3d.select({ tag: 'Furniture' }); window.qw3d.isolate(); window.qw3d.select({ component: 'Chair' }); });
  await page.evaluate(() => { window.__readerTest.selectKeys([window.psState().entries[0].key], 'replace'); window.psSetVisibility('hide'); });
  await page.evaluate(() => window.qw3d.showAll());
  const after = await page.evaluate(() => {
    const ps = window.psState(), inst = ps.entries[0].mesh;
    return { count: inst.count, slots: ps.entries.slice(0, 3).map((e) => e.slot), wallsShown: ps.entries[3].mesh.visible };
  });
  assert.deepEqual(after, { count: 2, slots: [-1, 0, 1], wallsShown: true });
  await page.evaluate(() => { window.qw3d.select({ tag: 'Walls' }); window.qw3d.isolate(); });
  const opened = await page.evaluate((p) => window.qw3d.open(p), files.other);
  assert.equal(opened.path, files.other);
  assert.equal(await page.evaluate(() => window.psState().entries.every((e) => e.mesh.visible)), true);
  assert.deepEqual(await page.evaluate(() => { window.qw3d.select({ tag: 'Walls' }); return window.qw3d.isolate(); }), { isolated: true, objects: 2, meshes: 1 });
}));

test('screenshot writes a PNG of the canvas size through the real command and refuses other names', { skip }, async () => withModel(files.ops, async (page) => {
  const out = path.join(dir, 'shots', 'view.png');
  const r = await page.evaluate((p) => window.qw3d.screenshot(p), out);
  const size = await page.evaluate(() => [document.getElementById('cv').width, document.getElementById('cv').height]);
  const png = readPng(out);
  assert.deepEqual([r.file, r.width, r.height, r.bytes], [out, size[0], size[1], fs.statSync(out).size]);
  assert.deepEqual([png.width, png.height], size);
  // An existing PNG is replaced; a path of another kind is refused before anything is written.
  const again = await page.evaluate((p) => window.qw3d.screenshot(p), out.replace(/png$/, 'PNG'));
  assert.equal(again.width, size[0]);
  const jpg = path.join(dir, 'shots', 'view.jpg');
  const msg = await page.evaluate((p) => window.qw3d.screenshot(p).then(() => 'written', (e) => e.message), jpg);
  assert.equal(msg, 'screenshot(path) writes PNG files only: the path must end in .png');
  assert.equal(fs.existsSync(jpg), false);
}));
