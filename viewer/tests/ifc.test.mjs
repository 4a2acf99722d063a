// IFC files opened in the page: the file input, a drop on the canvas and window.reader.load go to
// the IFC module, whose worker reads the file with web-ifc; the storey and class tree, click
// selection with the properties panel, hide/isolate/show, navigation thinning, and the reset when
// a GLB follows.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launch, openPage, until } from './harness.mjs';
import { writeIfc, houseModel, gridModel } from './ifc-fixtures.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser, dir, house, glb;
before(async () => {
  browser = await launch();
  dir = tmpDir('ifc');
  house = writeIfc(dir, 'house', houseModel());
  glb = writeModel(dir, 'after', smallModel());
});
after(async () => { await browser.close(); rmDir(dir); });

// The Model tree and Properties elements the IFC module fills; added when the page has none yet.
function ensurePanels() {
  const add = (parent, tag, id) => {
    if (document.getElementById(id)) return document.getElementById(id);
    const e = document.createElement(tag);
    e.id = id;
    parent.append(e);
    return e;
  };
  const rp = document.getElementById('rp') ?? document.body;
  const panel = add(rp, 'section', 'tree-panel');
  add(panel, 'div', 'tree-sel');
  add(add(panel, 'div', 'tree-stacks-sec'), 'div', 'tree-stacks');
  const sec = add(panel, 'div', 'tree-tree-sec');
  add(sec, 'div', 'tree-list');
  add(sec, 'div', 'tree-nohier');
  add(rp, 'section', 'info-panel');
}

const withPage = async (fn) => {
  const s = await openPage({ browser, rewrite: false, bridge: { desktop: false } });
  try { await s.page.evaluate(ensurePanels); await fn(s); } finally { await s.close(); }
};

// Waits for the next "reader-loaded" or "reader-load-error" after `start` runs in the page.
function loaded(page, start, arg) {
  return page.evaluate(([start, arg]) => new Promise((resolve) => {
    const ok = (e) => { done(); resolve({ ok: true, detail: e.detail }); };
    const bad = (e) => { done(); resolve({ ok: false, detail: e.detail }); };
    const done = () => { window.removeEventListener('reader-loaded', ok); window.removeEventListener('reader-load-error', bad); };
    window.addEventListener('reader-loaded', ok);
    window.addEventListener('reader-load-error', bad);
    (0, eval)(start)(arg);
  }), [start, arg]);
}
const viaInput = async (page, file) => {
  const waiting = loaded(page, '() => {}');
  await page.locator('input[type=file]').setInputFiles(file);
  return waiting;
};

// A canvas point (page coordinates) over the object named `name`, found through hitAt.
async function pointOn(page, name) {
  return page.evaluate((name) => {
    const id = window.reader.ifc.objects().find((o) => o.name === name).id;
    const r = document.getElementById('cv').getBoundingClientRect();
    for (let y = r.top + 4; y < r.bottom; y += 6) {
      for (let x = r.left + 4; x < r.right; x += 6) if (window.reader.ifc.hitAt(x, y) === id) return [x, y];
    }
    return null;
  }, name);
}

test('an IFC through the file input: statistics, objects, storey and class tree, click selection and its properties', () => withPage(async ({ page, errors }) => {
  const r = await viaInput(page, house);
  assert.deepEqual(r, { ok: true, detail: { name: 'house.ifc', triangles: 108 } });
  const st = await page.evaluate(() => ({ ...window.reader.ifc.stats }));
  assert.equal(st.loading, false);
  assert.equal(st.error, null);
  assert.equal(st.closed, true);
  assert.deepEqual([st.objects, st.batches, st.triangles], [9, 5, 108]);
  assert.ok(st.ms >= st.buildMs && st.workerAndTransferMs > 0);
  const page0 = await page.evaluate(() => ({
    active: window.reader.ifc.active(),
    objects: window.reader.ifc.objects().map((o) => [o.name, o.class, o.storey, o.hidden]),
    meshes: window.reader.meshes().map((m) => [m.isInstancedMesh ? 'instanced' : 'merged', m.name]),
    overlayHidden: document.getElementById('overlay').classList.contains('hd'),
    title: document.getElementById('file-title').textContent,
  }));
  assert.equal(page0.active, true);
  assert.equal(page0.overlayHidden, true);
  assert.equal(page0.title, 'house.ifc');
  assert.deepEqual(page0.objects.find((o) => o[0] === 'Door 1'), ['Door 1', 'IfcDoor', 'Ground floor', false]);
  assert.deepEqual(page0.objects.find((o) => o[0] === 'Loose column'), ['Loose column', 'IfcColumn', 'Unassigned', false]);
  assert.deepEqual(page0.meshes.sort(), [['instanced', 'IfcDoor'], ['merged', 'IfcColumn'], ['merged', 'IfcSlab'],
    ['merged', 'IfcWallStandardCase'], ['merged', 'IfcWindow (transparent)']]);

  // The tree: storeys by elevation, then the one without, then Unassigned; classes counted;
  // object buttons only once a class is opened; names from the file as text.
  const tree = await page.evaluate(() => [...document.querySelectorAll('#tree-list .ifc-storey')].map((s) => ({
    name: s.querySelector('.ifc-storey-name').textContent, open: s.open, checked: s.querySelector('input').checked,
    label: s.querySelector('input').getAttribute('aria-label'),
    classes: [...s.querySelectorAll('.ifc-class')].map((c) => [c.querySelector('summary').textContent, c.open]),
    buttons: s.querySelectorAll('.ifc-object').length })));
  assert.deepEqual(tree.map((s) => s.name), ['Ground floor', 'First floor', 'Attic', 'Unassigned']);
  assert.deepEqual(tree[0].classes, [['IfcWallStandardCase (2)', false], ['IfcDoor (2)', false]]);
  assert.deepEqual(tree[1].classes.map((c) => c[0]), ['IfcSlab (1)', 'IfcWindow (1)', 'IfcDoor (1)']);
  assert.ok(tree.every((s) => s.open && s.checked && s.buttons === 0));
  assert.equal(tree[0].label, 'Show Ground floor');
  const win = await page.evaluate(() => {
    const c = [...document.querySelectorAll('#tree-list .ifc-class')].find((x) => x.textContent.startsWith('IfcWindow (1)'));
    c.open = true;
    return new Promise((res) => setTimeout(() => res({ text: c.querySelector('.ifc-object')?.textContent, bold: !!c.querySelector('b') }), 50));
  });
  assert.deepEqual(win, { text: 'Window <b>1</b>', bold: false });
  // Hide without a selection: handled by the IFC module, nothing hidden.
  assert.deepEqual(await page.evaluate(() => [window.reader.ifc.action('hide'), window.reader.ifc.objects().filter((o) => o.hidden).length]), [true, 0]);

  // Click the south wall: it is selected, highlighted, and its properties fill the panel.
  const at = await pointOn(page, 'Wall South');
  assert.ok(at, 'the south wall is in view');
  await page.mouse.click(...at);
  await until(page, () => window.reader.ifc.lastProperties?.name === 'Wall South');
  const info = await page.evaluate(() => ({
    rows: [...document.querySelectorAll('#info-panel .ifc-prop')].map((r) => [...r.children].map((c) => c.textContent)),
    groups: [...document.querySelectorAll('#info-panel .ifc-pset > summary')].map((s) => s.textContent),
    sel: document.getElementById('tree-sel').textContent,
    current: [...document.querySelectorAll('#tree-list .ifc-object.current')].map((b) => b.textContent),
    highlights: window.__readerTest.model().children.filter((o) => o.userData.ifcHighlight).length,
    bridgeMeshes: window.reader.meshes().some((m) => m.userData.ifcHighlight),
    stats: { ...window.reader.ifc.stats },
  }));
  assert.deepEqual(info.rows.slice(0, 5).map((r) => r[0]), ['Name', 'IFC class', 'GlobalId', 'Storey', 'Type']);
  assert.deepEqual(info.rows[0], ['Name', 'Wall South']);
  assert.deepEqual(info.rows[3], ['Storey', 'Ground floor']);
  assert.deepEqual(info.rows[4], ['Type', '\u2014']);
  assert.deepEqual(info.groups, ['Pset_WallCommon', 'Qto_WallBaseQuantities']);
  assert.deepEqual(info.rows.slice(5), [['IsExternal', 'true'], ['Height', '2.5 MILLI METRE'], ['FireRating', 'REI 60'],
    ['Load', '5 KILO NEWTON'], ['Length', '4000 MILLI METRE'], ['NetSideArea', '10.5 SQUARE_METRE'], ['NetVolume', '2.1 CUBIC_METRE']]);
  assert.equal(info.sel, 'IfcWallStandardCase: Wall South');
  assert.deepEqual(info.current, ['Wall South']);
  assert.equal(info.highlights, 1);
  assert.equal(info.bridgeMeshes, false);
  assert.equal(info.stats.propertyReads, 1);
  assert.equal(info.stats.propertyClosed, true);

  // Isolate keeps only the wall drawn; Show all brings everything back and checks the storeys.
  const iso = await page.evaluate(() => {
    const ok = window.reader.ifc.action('isolate');
    return { ok, hidden: window.reader.ifc.objects().filter((o) => o.hidden).map((o) => o.name).sort(),
      boxes: [...document.querySelectorAll('#tree-list .ifc-storey input')].map((b) => b.checked),
      drawn: window.reader.meshes().map((m) => m.isInstancedMesh ? m.userData.ifcIds.length : m.geometry.drawRange.count).sort((a, b) => a - b) };
  });
  assert.equal(iso.ok, true);
  assert.equal(iso.hidden.length, 8);
  assert.ok(!iso.hidden.includes('Wall South'));
  assert.deepEqual(iso.boxes, [false, false, false, false]);
  assert.deepEqual(iso.drawn, [0, 0, 0, 3, 36]);
  assert.equal(await page.evaluate((at) => window.reader.ifc.hitAt(...at), at), await page.evaluate(() => window.reader.ifc.lastProperties.id));
  const shown = await page.evaluate(() => {
    window.reader.ifc.action('show');
    return { hidden: window.reader.ifc.objects().filter((o) => o.hidden).length,
      boxes: [...document.querySelectorAll('#tree-list .ifc-storey input')].map((b) => b.checked),
      drawn: window.reader.meshes().filter((m) => !m.isInstancedMesh).map((m) => m.geometry.drawRange.count).sort((a, b) => a - b) };
  });
  assert.deepEqual(shown, { hidden: 0, boxes: [true, true, true, true], drawn: [36, 36, 72, 72] });

  // Unchecking a storey hides its objects and only them.
  const storey = await page.evaluate(() => {
    const box = [...document.querySelectorAll('#tree-list .ifc-storey')][1].querySelector('input');
    box.click();
    return window.reader.ifc.objects().filter((o) => o.hidden).map((o) => o.storey);
  });
  assert.deepEqual(storey, ['First floor', 'First floor', 'First floor']);
  assert.deepEqual(errors, []);
}));

test('a second object selected before the first reply shows only its own properties', () => withPage(async ({ page }) => {
  await viaInput(page, house);
  await page.evaluate(() => {
    const [a, b] = ['Door 1', 'Wall North'].map((n) => window.reader.ifc.objects().find((o) => o.name === n).id);
    window.reader.ifc.select(a);
    window.reader.ifc.select(b);
  });
  await until(page, () => !!window.reader.ifc.lastProperties);
  await new Promise((r) => setTimeout(r, 300));
  const r = await page.evaluate(() => ({ name: window.reader.ifc.lastProperties.name, reads: window.reader.ifc.stats.propertyReads,
    shown: document.querySelector('#info-panel .ifc-prop .ifc-prop-v').textContent }));
  assert.deepEqual(r, { name: 'Wall North', reads: 2, shown: 'Wall North' });
}));

test('a drop on the canvas and window.reader.load take .ifc files; a bad header fails with the worker\'s message', () => withPage(async ({ page }) => {
  const text = readFileSync(house, 'utf8');
  const dropped = await loaded(page, `(text) => {
    const dt = new DataTransfer();
    dt.items.add(new File([text], 'Dropped.IFC'));
    document.getElementById('cv').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }`, text);
  assert.deepEqual(dropped, { ok: true, detail: { name: 'Dropped.IFC', triangles: 108 } });
  const bad = await loaded(page, '(t) => window.reader.load(new File([t], "zip.ifc"))', 'PK\u0003\u0004 not a STEP file');
  assert.deepEqual(bad, { ok: false, detail: 'Invalid IFC STEP header' });
  const ov = await page.evaluate(() => ({ msg: document.querySelector('#overlay .ov-msg').textContent, state: document.getElementById('overlay').dataset.state,
    error: window.reader.ifc.stats.error, bar: document.querySelector('#overlay progress').hidden }));
  assert.deepEqual(ov, { msg: 'IFC: Invalid IFC STEP header', state: 'error', error: 'Invalid IFC STEP header', bar: true });
}));

test('a second IFC opened while the first is loading replaces it: the first never mounts', () => withPage(async ({ page }) => {
  const text = readFileSync(house, 'utf8');
  const names = await page.evaluate((text) => new Promise((resolve) => {
    const seen = [];
    window.addEventListener('reader-loaded', (e) => { seen.push(e.detail.name); setTimeout(() => resolve(seen), 500); });
    window.reader.load(new File([text], 'first.ifc'));
    window.reader.load(new File([text], 'second.ifc'));
  }), text);
  assert.deepEqual(names, ['second.ifc']);
}));

test('a GLB opened after an IFC model resets the IFC module', () => withPage(async ({ page }) => {
  await viaInput(page, house);
  await page.evaluate(() => window.reader.ifc.select(window.reader.ifc.objects()[0].id));
  const r = await viaInput(page, glb);
  assert.equal(r.ok, true);
  const st = await page.evaluate(() => ({ active: window.reader.ifc.active(), objects: window.reader.ifc.objects().length,
    action: window.reader.ifc.action('show'), last: window.reader.ifc.lastProperties ?? null, tree: document.querySelectorAll('.ifc-tree').length,
    props: document.querySelectorAll('#info-panel .ifc-props').length, glbMeshes: window.reader.meshes().length,
    title: document.getElementById('file-title').textContent }));
  assert.deepEqual(st, { active: false, objects: 0, action: false, last: null, tree: 0, props: 0, glbMeshes: 3, title: 'after.glb \u2014 72 tris' });
}));

test('a large IFC model is thinned while the camera moves and drawn whole again when it rests', () => withPage(async ({ page }) => {
  const big = writeIfc(dir, 'grid', gridModel({ count: 5200, typeCount: 20, storeyCount: 4, kindCount: 2 }));
  const r = await viaInput(page, big);
  assert.equal(r.ok, true);
  const st = await page.evaluate(() => {
    const T = window.__readerTest;
    T.stopLoop();
    const full = () => window.reader.meshes().filter((m) => !m.isInstancedMesh).map((m) => m.geometry.drawRange.count);
    const before = full();
    T.setMd(true);
    T.frame(10000);
    const moving = { ...window.reader.ifc.stats, drawn: full(), indexSwapped: window.reader.meshes().some((m) => m.userData.ifcThinSaved) };
    T.setMd(false);
    T.frame(10100);
    T.frame(10700);
    return { before, moving, after: full(), stats: { ...window.reader.ifc.stats } };
  });
  assert.equal(st.moving.objects, 5200);
  assert.ok(st.moving.indexSwapped);
  assert.ok(st.moving.navKept > 0 && st.moving.navHidden > 0, JSON.stringify(st.moving));
  assert.equal(st.moving.navKept + st.moving.navHidden, 5200);
  assert.ok(st.moving.drawn.reduce((a, b) => a + b, 0) < st.before.reduce((a, b) => a + b, 0));
  assert.deepEqual(st.after, st.before);
  assert.equal(st.stats.navHidden, 0);
}));
