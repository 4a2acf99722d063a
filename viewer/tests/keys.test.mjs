// Shortcut keys, the snap switch with triangle-local snapping, units, sprite label sizing and the
// display edges' question on large models.
import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, boxMesh, smallModel, tenTriangleMesh } from './fixtures.mjs';
import { tmpDir, rmDir, toast, shellStarted } from './common.mjs';

const IN = 25.4;
const W = (p) => p.map((v) => v * IN);
let browser, dir, s, files;
before(async () => {
  browser = await launch();
  dir = tmpDir('keys');
  const many = (n) => ({ instanced: [{ mesh: tenTriangleMesh(), translations: Array.from({ length: n }, (_, i) => [(i % 100) * 40, Math.floor(i / 100) * 40, 0]) }] });
  files = {
    inst: writeModel(dir, 'inst', smallModel()),
    at: writeModel(dir, 'at', many(15000)),
  };
  s = await openPage({ browser, rewrite: false });
  await shellStarted(s.page);
  await loadPath(s.page, files.inst);
  await s.page.evaluate(() => {
    window.__calls = [];
    window.psUndo = () => window.__calls.push('undo');
    window.psRedo = () => window.__calls.push('redo');
    window.addEventListener('keydown', (e) => { if (e.key.length === 1 && (e.ctrlKey || e.metaKey)) window.__calls.push(e.defaultPrevented); });
    const f = document.createElement('input');
    f.id = 'typing';
    document.body.appendChild(f);
  });
});
after(async () => { await s.close(); await browser.close(); rmDir(dir); });
beforeEach(async () => {
  await s.page.evaluate(() => {
    window.reader.measure.cancel();
    if (window.__snapTest.state().snapEnabled) window.toggleSnap(document.getElementById('btn-snap'));
    window.__calls.length = 0;
    document.activeElement?.blur();
    window.settleOrbit();
    window.__readerTest.placeCameraForModel();
  });
});
const mode = () => s.page.evaluate(() => window.reader.measure.state().mode);
const snap = () => s.page.evaluate(() => window.__snapTest.state().snapEnabled);
const on = (id) => s.page.evaluate((id) => document.getElementById(id).classList.contains('on'), id);

test('D, A and G start and end the measuring modes and mark their buttons; Ctrl+A acts as A', async () => {
  const table = [['d', 'Distance', 'btn-dim'], ['a', 'Area', 'btn-area'], ['g', 'Angle', 'btn-angle'], ['G', 'Angle', 'btn-angle']];
  for (const [key, want, id] of table) {
    await s.page.keyboard.press(key);
    assert.equal(await mode(), want, key);
    assert.equal(await on(id), true, id);
    await s.page.keyboard.press(key);
    assert.equal(await mode(), '', key + ' again');
    assert.equal(await on(id), false);
  }
  await s.page.keyboard.press('Control+a');
  assert.equal(await mode(), 'Area');
  await s.page.keyboard.press('d');
  assert.equal(await mode(), 'Distance', 'another mode replaces the current one');
  assert.equal(await on('btn-area'), false);
});

test('starting a mode ends the superseded distance tool through clearDimMode', async () => {
  const r = await s.page.evaluate(() => {
    const keep = window.clearDimMode;
    let calls = 0;
    window.clearDimMode = () => { calls++; keep(); };
    window.toggleAreaTool();
    window.toggleAreaTool();
    window.clearDimMode = keep;
    return calls;
  });
  assert.equal(r, 2);
});

test('S twice: on, then off, with the indicator and the toast', async () => {
  await s.page.keyboard.press('s');
  assert.equal(await snap(), true);
  assert.equal(await s.page.textContent('#snap-indicator'), 'Snap: ON');
  assert.equal(await toast(s.page), 'Snap enabled');
  assert.equal(await on('btn-snap'), true);
  await s.page.keyboard.press('s');
  assert.equal(await snap(), false);
  assert.equal(await s.page.textContent('#snap-indicator'), 'Snap: OFF');
  assert.equal(await toast(s.page), 'Snap disabled');
  assert.equal(await s.page.evaluate(() => document.getElementById('snap-indicator').classList.contains('active')), true);
  await s.page.waitForFunction(() => !document.getElementById('snap-indicator').classList.contains('active'), null, { timeout: 4000 });
});

test('Ctrl/Cmd+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo, each without the browser default', async () => {
  for (const [key, want] of [['Control+z', 'undo'], ['Meta+z', 'undo'], ['Control+y', 'redo'], ['Control+Shift+z', 'redo'], ['Meta+y', 'redo']]) {
    await s.page.evaluate(() => { window.__calls.length = 0; });
    await s.page.keyboard.press(key);
    assert.deepEqual(await s.page.evaluate(() => window.__calls), [want, true], key);
    assert.equal(await mode(), '', key + ' starts no mode');
  }
});

test('letters typed into a text field change no tool; Escape there still cancels', async () => {
  await s.page.evaluate(() => window.toggleDim());
  await s.page.focus('#typing');
  for (const k of ['d', 'a', 'g', 's']) await s.page.keyboard.press(k);
  assert.equal(await mode(), 'Distance');
  assert.equal(await snap(), false);
  assert.equal(await s.page.inputValue('#typing'), 'dags');
  await s.page.keyboard.press('Escape');
  assert.equal(await mode(), '');
  assert.equal(await s.page.textContent('#measure-help'), 'Measurement cancelled');
});

test('Escape ends the select tool, a drawing-axes pick and the distance mark, and clears the selection', async () => {
  await s.page.evaluate(() => { window.togglePickTool(); window.__readerTest.selectKeys([window.psState().entries[0].key], 'replace'); });
  await s.page.evaluate(() => window.ucsBeginPick());
  assert.equal(await s.page.evaluate(() => window.__ucsTest.state().pickMode), 1);
  await s.page.evaluate(() => document.getElementById('btn-dim').classList.add('on'));
  await s.page.keyboard.press('Escape');
  const r = await s.page.evaluate(() => ({ tool: window.psState().tool, pick: window.__ucsTest.state().pickMode, snap: window.__snapTest.state().snapEnabled,
    dim: document.getElementById('btn-dim').classList.contains('on') }));
  assert.deepEqual(r, { tool: false, pick: 0, snap: false, dim: false });
});

test('snapToPoint: off gives the face point; on, a corner within 15 px beats a nearer midpoint; copies snap to their own corners', async () => {
  const scr = (p) => s.page.evaluate((p) => window.__readerTest.screenOf(p), p);
  const corner = W([50, 0, 10]), mid = W([45, 0, 10]), inner = W([45, 5, 10]);
  const [c, m, i] = await Promise.all([corner, mid, inner].map(scr));
  const d = Math.hypot(m[0] - c[0], m[1] - c[1]);
  assert.ok(d > 12 && d < 30, 'the half edge on screen: ' + d);
  // Along the edge towards its middle, just inside the top face: nearer the midpoint, within 15 px of the corner.
  const e = [(m[0] - c[0]) / d, (m[1] - c[1]) / d];
  const n = Math.hypot(i[0] - m[0], i[1] - m[1]);
  const p = [c[0] + e[0] * 10 + (i[0] - m[0]) / n, c[1] + e[1] * 10 + (i[1] - m[1]) / n];
  assert.ok(Math.hypot(p[0] - m[0], p[1] - m[1]) < Math.hypot(p[0] - c[0], p[1] - c[1]));
  const off = await s.page.evaluate(([x, y]) => window.__snapTest.snapAt(x, y), p);
  assert.equal(off.type, 'face');
  await s.page.evaluate(() => window.toggleSnap());
  const r = await s.page.evaluate(([x, y]) => window.__snapTest.snapAt(x, y), p);
  assert.equal(r.instance, 1);
  assert.equal(r.type, 'vertex');
  assert.ok(r.point.every((v, k) => Math.abs(v - corner[k]) < 1e-6), String(r.point));
  const far = await s.page.evaluate(([x, y]) => window.__snapTest.snapAt(x, y), i);
  assert.notEqual(far.type, 'vertex');
});

test('units: fmtLen and fmtArea follow the unit switch, written into its button', async () => {
  const f = () => s.page.evaluate(() => [window.__snapTest.fmtLen(1234.56), window.__snapTest.fmtArea(2.5e6)]);
  assert.deepEqual(await f(), ['1234.6mm', '2500000.0mm\u00b2']);
  await s.page.evaluate(() => window.toggleUnit());
  assert.deepEqual(await f(), ['1.235m', '2.5000m\u00b2']);
  assert.equal(await s.page.textContent('#btn-unit'), 'm');
  assert.equal(await toast(s.page), 'Unit: m');
  await s.page.evaluate(() => window.toggleUnit());
  assert.deepEqual(await f(), ['1234.6mm', '2500000.0mm\u00b2']);
});

test('sprite labels keep 0.05 x the label scale of the view height, 4:1', async () => {
  const a = await s.page.evaluate(() => window.__snapTest.sprite());
  const h = 0.05 * 0.8 * 2 * Math.tan(a.fov / 2 * Math.PI / 180) * a.distance;
  assert.ok(Math.abs(a.scale[1] - h) < 1e-9 * h && Math.abs(a.scale[0] - 4 * h) < 1e-9 * h);
  await s.page.evaluate(() => window.setLabelScale('1.6'));
  assert.equal(await s.page.textContent('#label-scale-val'), '1.6\u00d7');
  const b = await s.page.evaluate(() => window.__snapTest.sprite());
  assert.ok(Math.abs(b.scale[1] / a.scale[1] - 2) < 1e-9);
  await s.page.evaluate(() => window.setLabelScale(0.8));
});

test('display edges ask before building on a model of 150,000 triangles; refused, they stay off', async () => {
  await loadPath(s.page, files.at);
  const r = await s.page.evaluate(() => {
    let asked = null;
    const keep = window.confirm;
    window.confirm = (q) => { asked = q; return false; };
    const before = document.getElementById('btn-edges').classList.contains('on');
    window.toggleEdges(document.getElementById('btn-edges'));
    window.confirm = keep;
    let lines = 0;
    window.__readerTest.model().traverse((o) => { if (o.isLineSegments) lines++; });
    return { before, asked, on: document.getElementById('btn-edges').classList.contains('on'), lines, tris: window.__readerTest.state().totalTriangles };
  });
  assert.deepEqual(r, { before: false, asked: 'Model has 150,000 triangles. Building edges may take several minutes. Continue?', on: false, lines: 0, tris: 150000 });
  await loadPath(s.page, files.inst);
});
