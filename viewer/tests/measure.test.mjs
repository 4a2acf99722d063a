// The measurement tool in the page: snapping at its pixel radii on a box, section planes,
// hidden meshes, instanced copies, BVH rebuilds after an index change, clicks and drags, the
// records with their labels, list and CSV.
import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, boxMesh, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir, shellStarted } from './common.mjs';

const IN = 25.4;
const W = (p) => p.map((v) => v * IN);
let browser, dir, s, files;
before(async () => {
  browser = await launch();
  dir = tmpDir('measure');
  files = {
    box: writeModel(dir, 'box', { plain: [{ mesh: boxMesh([0, 0, 0], [100, 50, 5]) }] }),
    occl: writeModel(dir, 'occl', { plain: [{ mesh: boxMesh([0, 0, 0], [50, 50, 50]) }, { mesh: boxMesh([55, -40, 0], [100, -5, 100]) }] }),
    inst: writeModel(dir, 'inst', smallModel()),
  };
  s = await openPage({ browser, rewrite: false });
  await shellStarted(s.page);
  await loadPath(s.page, files.box);
});
after(async () => { await s.close(); await browser.close(); rmDir(dir); });
beforeEach(async () => {
  await s.page.evaluate(() => {
    window.reader.measure.cancel();
    window.clearAllDims();
    window.settleOrbit();
    window.__readerTest.placeCameraForModel();
    const u = document.getElementById('measure-unit'); u.value = 'mm'; u.dispatchEvent(new Event('change'));
    const a = document.getElementById('measure-axis'); a.value = ''; a.dispatchEvent(new Event('change'));
  });
});
async function open(name) {
  if (await s.page.evaluate(() => window.__readerTest.state().currentModelPath) === files[name]) return;
  await loadPath(s.page, files[name]);
  await s.page.evaluate(() => window.__readerTest.placeCameraForModel());
}

const screen = (p) => s.page.evaluate((p) => window.__readerTest.screenOf(p), p);
const unit = (a, b) => { const d = Math.hypot(b[0] - a[0], b[1] - a[1]); return [(b[0] - a[0]) / d, (b[1] - a[1]) / d]; };
const step = (a, dir, px) => [a[0] + dir[0] * px, a[1] + dir[1] * px];
const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]);
const pick = (xy) => s.page.evaluate(([x, y]) => {
  const r = window.reader.measure.pick(x, y);
  return r && { type: r.type, point: r.point.toArray(), d: r.d, object: r.hit.object.name, instance: r.hit.instance };
}, xy);
const near = (a, b, eps = 1e-6) => a.every((v, i) => Math.abs(v - b[i]) < eps);
const state = () => s.page.evaluate(() => window.reader.measure.state());
const records = () => s.page.evaluate(() => window.reader.measure.records().map((r) => ({ type: r.type, raw: r.raw, name: r.name,
  points: r.points.map((p) => p.toArray()), labels: r.labels.map((l) => l.el.textContent) })));

// The box's top front edge and its right front corner, seen from the default camera.
const C = W([100, 0, 5]), M = W([50, 0, 5]), V = W([100, 0, 2.5]), TOP = W([50, 25, 5]), FRONT = W([50, 0, 2.5]);

test('a corner within 8 px beats a nearer midpoint; beyond 8 px the nearer edge wins', async () => {
  const [c, v, front, top] = await Promise.all([C, V, FRONT, TOP].map(screen));
  const L = dist(c, v);
  assert.ok(L > 7 && L < 14, 'the vertical edge is short on screen: ' + L);
  const p = step(step(c, unit(c, v), 7), unit(c, front), 0.5);
  assert.ok(dist(p, v) < dist(p, c), 'the midpoint is nearer');
  const r = await pick(p);
  assert.equal(r.type, 'vertex');
  assert.ok(near(r.point, C, 1e-6), String(r.point));
  assert.ok(r.d <= 8);
  const far = await pick(step(c, unit(c, top), 9.5));
  assert.notEqual(far.type, 'vertex');
  assert.equal(far.type, 'edge');
  assert.equal((await pick(step(c, unit(c, top), 7))).type, 'vertex');
});

test('a midpoint within 6 px beats a nearer edge point; beyond 6 px the edge point wins', async () => {
  const [m, c, top] = await Promise.all([M, C, TOP].map(screen));
  const along = unit(m, c), inward = unit(m, top);
  const r = await pick(step(step(m, along, 4), inward, 1));
  assert.equal(r.type, 'midpoint');
  assert.ok(near(r.point, M, 1e-6), String(r.point));
  const e = await pick(step(step(m, along, 7), inward, 1));
  assert.equal(e.type, 'edge');
  assert.ok(Math.abs(e.point[1]) < 1e-6 && Math.abs(e.point[2] - M[2]) < 1e-6 && e.point[0] > M[0], 'on the edge, past the middle: ' + e.point);
  assert.ok(e.d <= 2);
});

test('an edge within 12 px snaps to its nearest point; past 12 px the face itself', async () => {
  const [m, c, top] = await Promise.all([M, C, TOP].map(screen));
  const along = unit(m, c);
  const onEdge = step(m, along, 30);
  // Off the edge across the top face, measured perpendicular to the edge on screen.
  const perp = [-along[1], along[0]];
  const sign = Math.sign((top[0] - m[0]) * perp[0] + (top[1] - m[1]) * perp[1]);
  const r11 = await pick(step(onEdge, perp, 11 * sign));
  assert.equal(r11.type, 'edge');
  assert.ok(r11.d > 10 && r11.d <= 12, String(r11.d));
  const r13 = await pick(step(onEdge, perp, 13 * sign));
  assert.equal(r13.type, 'face');
  assert.equal(r13.d, 0);
  assert.ok(Math.abs(r13.point[2] - W([0, 0, 5])[2]) < 1e-6, 'on the top face');
});

test('a corner cut away by a section plane cannot be reached; hits stay on the kept side', async () => {
  // The section at half height along Z keeps what lies below the cut.
  await s.page.evaluate(() => {
    document.getElementById('sax').value = 'z';
    document.getElementById('ssl').value = '50';
    document.getElementById('sdep').value = '10000';
    window.toggleSec();
  });
  try {
    const cut = W([0, 0, 2.5])[2];
    assert.ok(await s.page.evaluate(() => window.reader.meshes().every((m) => m.material.clippingPlanes?.length === 2)));
    const [c, top, v] = await Promise.all([C, TOP, V].map(screen));
    let hits = 0;
    for (const p of [step(c, unit(c, top), 3), step(c, unit(c, v), 2), c, step(c, unit(c, top), 7)]) {
      const r = await pick(p);
      if (!r) continue;
      hits++;
      assert.ok(r.point[2] <= cut + 1e-6, 'kept side: ' + r.point);
      assert.ok(!near(r.point, C, 1e-3), 'not the cut corner');
    }
    assert.ok(hits > 0, 'the rays reach the inside of the cut box');
    // The corner of the cut face on the kept side is still there to snap to.
    const r = await pick(step(await screen(W([100, 0, 0])), unit(await screen(W([100, 0, 0])), await screen(FRONT)), 3));
    assert.equal(r.type, 'vertex');
  } finally {
    await s.page.evaluate(() => window.clrSec());
  }
});

test('a hidden mesh is neither hit nor an occluder', async () => {
  await open('occl');
  try {
    const corner = W([50, 0, 50]);
    const p = await screen(corner);
    const seen = await pick(p);
    assert.equal(seen.object, 'plain1', 'the front block covers the corner');
    await s.page.evaluate(() => window.reader.setVisible(window.reader.meshes().find((m) => m.name === 'plain1'), false));
    const r = await pick(p);
    assert.equal(r.object, 'plain0');
    assert.equal(r.type, 'vertex');
    assert.ok(near(r.point, corner, 1e-6), String(r.point));
  } finally {
    await s.page.evaluate(() => { for (const m of window.reader.meshes()) window.reader.setVisible(m, true); });
  }
});

test('snapping on the second instanced copy lands on that copy', async () => {
  await open('inst');
  const corner = W([50, 0, 10]);
  const [c, mid] = await Promise.all([corner, W([45, 5, 10])].map(screen));
  const r = await pick(step(c, unit(c, mid), 3));
  assert.equal(r.instance, 1);
  assert.equal(r.type, 'vertex');
  assert.ok(near(r.point, corner, 1e-6), String(r.point));
  const first = await pick(step(await screen(W([10, 0, 10])), unit(await screen(W([10, 0, 10])), await screen(W([5, 5, 10]))), 3));
  assert.equal(first.instance, 0);
  assert.ok(near(first.point, W([10, 0, 10]), 1e-6), String(first.point));
});

test('the BVH is kept while the index stays and rebuilt when it is replaced: hidden triangles are never hit', async () => {
  await open('inst');
  const slabA = W([10, 70, 5]);
  const p = await screen(slabA);
  const r0 = await pick(p);
  const name = r0.object;
  assert.equal(await s.page.evaluate((n) => window.psState().batchOf.get(window.reader.meshes().find((m) => m.name === n))?.runs.length, name), 2,
    'slab A, in the batched mesh with slab B');
  const same = await s.page.evaluate(([x, y, n]) => {
    const g = window.reader.meshes().find((m) => m.name === n).geometry;
    const tree = g.boundsTree;
    window.reader.measure.pick(x, y);
    return g.boundsTree === tree && window.__measureTest.hasBVH(g);
  }, [...p, name]);
  assert.equal(same, true, 'no rebuild without an index change');
  // Hide slab A with the placement visibility: the batched mesh gets an index of the other runs.
  const st = await s.page.evaluate((n) => {
    const mesh = window.reader.meshes().find((m) => m.name === n);
    const key = window.psState().entries.find((e) => e.mesh === mesh && e.run && e.origFirst === 0).key;
    window.__readerTest.selectKeys([key], 'replace');
    const hidden = window.reader.visibility('hide');
    return [hidden, window.__measureTest.hasBVH(mesh.geometry)];
  }, name);
  assert.deepEqual(st, [1, false], 'one placement hidden; the old tree no longer counts');
  const r1 = await pick(p);
  assert.ok(!r1 || r1.object !== name || r1.point[2] < W([0, 0, 5])[2] - 1, 'slab A is gone: ' + JSON.stringify(r1));
  assert.equal(await s.page.evaluate((n) => window.__measureTest.hasBVH(window.reader.meshes().find((m) => m.name === n).geometry), name), true);
  // The core's own casts of the mesh use the rebuilt tree too.
  await s.page.mouse.click(...p);
  assert.equal(await s.page.evaluate(() => [...window.psState().selected].length), 0);
  await s.page.evaluate(() => window.reader.visibility('show'));
  assert.equal((await pick(p)).object, name, 'shown again, slab A is hit again');
  // A deleted instance is not hit either: the instanced mesh is compacted to its other copies.
  const corner = W([50, 0, 10]);
  const q = await screen(W([45, 5, 10]));
  assert.equal((await pick(q)).instance, 1);
  await s.page.evaluate(() => {
    const e = window.psState().entries.find((x) => x.inst === 1);
    window.__readerTest.selectKeys([e.key], 'replace');
    window.psDeleteSelected();
  });
  const gone = await pick(q);
  assert.ok(!gone || !near(gone.point, corner, 1) , 'the deleted copy is not hit: ' + JSON.stringify(gone));
  await s.page.evaluate(() => window.psUndo());
  assert.equal((await pick(q)).instance, 1, 'undo brings the copy back');
  await loadPath(s.page, files.inst);
});

async function clickAt(xy) { await s.page.mouse.click(...xy); }
const inside = async (corner, towards, px = 3) => { const [a, b] = await Promise.all([corner, towards].map(screen)); return step(a, unit(a, b), px); };

test('a drag over 3 px places no point; a click that moved less does', async () => {
  await open('box');
  await s.page.evaluate(() => window.toggleDim());
  const p = await inside(C, TOP);
  await s.page.mouse.move(...p);
  await s.page.mouse.down();
  await s.page.mouse.move(p[0] + 5, p[1], { steps: 3 });
  await s.page.mouse.move(p[0] + 1, p[1], { steps: 2 });
  await s.page.mouse.up();
  assert.equal((await state()).pending, 0);
  await s.page.mouse.move(...p);
  await s.page.mouse.down();
  await s.page.mouse.move(p[0] + 2, p[1]);
  await s.page.mouse.up();
  assert.equal((await state()).pending, 1);
  // A click on empty space keeps the points picked so far.
  const c = await s.page.locator('#cv').boundingBox();
  await clickAt([c.x + 4, c.y + 4]);
  assert.equal((await state()).pending, 1);
});

test('a distance by two clicks: record, legs, labels, list, units and CSV', async () => {
  await open('box');
  await s.page.evaluate(() => window.toggleDim());
  assert.equal((await state()).mode, 'Distance');
  assert.equal(await s.page.textContent('#measure-help'), 'Distance: pick two points \u00b7 Shift locks axis \u00b7 Esc cancels');
  assert.equal(await s.page.evaluate(() => document.getElementById('cv').style.cursor), 'crosshair');
  await clickAt(await inside(W([0, 0, 5]), TOP));
  assert.equal(await s.page.textContent('#measure-help'), 'Distance: 1 point(s) picked');
  await clickAt(await inside(W([100, 50, 5]), TOP));
  const [r] = await records();
  assert.equal(r.type, 'Distance');
  assert.equal(r.name, 'Distance 1');
  assert.ok(Math.abs(r.raw - Math.hypot(2540, 1270)) < 1e-6, String(r.raw));
  assert.deepEqual(r.labels, ['2839.8 mm', 'X 2540.0 mm', 'Y 1270.0 mm', 'Z 0.0 mm']);
  assert.equal((await state()).mode, 'Distance', 'the mode stays on');
  assert.equal(await s.page.locator('#dims-list .measurement-row b').textContent(), '2839.8 mm');
  const shown = await s.page.evaluate(() => [...document.querySelectorAll('#measure-overlay .measure-label')].filter((e) => e.style.visibility === 'visible').length);
  assert.equal(shown, 4);
  await s.page.selectOption('#measure-unit', 'm');
  assert.equal(await s.page.locator('#dims-list .measurement-row b').textContent(), '2.840 m');
  assert.deepEqual((await records())[0].labels, ['2.840 m', 'X 2.540 m', 'Y 1.270 m', 'Z 0.000 m']);
  // A name typed with quotes and markup: text in the page, quoted in the CSV.
  await s.page.fill('#dims-list .measurement-row input', 'wall "A" <b>x</b>');
  await s.page.dispatchEvent('#dims-list .measurement-row input', 'change');
  assert.equal(await s.page.getAttribute('#dims-list .measurement-row button', 'aria-label'), 'Delete wall "A" <b>x</b>');
  assert.equal(await s.page.locator('#dims-list b').count(), 1);
  const [download] = await Promise.all([s.page.waitForEvent('download'), s.page.click('#measure-csv')]);
  assert.equal(download.suggestedFilename(), 'quenwick-measurements.csv');
  const csv = readFileSync(await download.path(), 'utf8');
  assert.equal(csv, '\ufeff"Name","Type","Value","Unit","X_mm","Y_mm","Z_mm"\r\n"wall ""A"" <b>x</b>","Distance","' +
    String(r.raw / 1000) + '","m",' + [0, 1, 2].map((k) => '"' + String(r.points[1][k] - r.points[0][k]) + '"').join(',') + '');
  assert.ok(Math.abs(r.points[1][0] - r.points[0][0] - 2540) < 1e-9);
  // Emptied, the name falls back to the type.
  await s.page.fill('#dims-list .measurement-row input', '');
  await s.page.dispatchEvent('#dims-list .measurement-row input', 'change');
  assert.equal((await records())[0].name, 'Distance');
  await s.page.click('#dims-list .measurement-row button');
  assert.equal((await records()).length, 0);
  assert.equal(await s.page.evaluate(() => document.getElementById('measure-overlay').hidden), true);
});

test('the Axis box at Z puts the second point straight above the first; two clicks on one point give 0.0 mm', async () => {
  await open('box');
  await s.page.selectOption('#measure-axis', 'Z');
  await s.page.evaluate(() => window.toggleDim());
  await clickAt(await inside(C, TOP));
  await clickAt(await inside(W([0, 0, 0]), FRONT));
  let [r] = await records();
  assert.ok(near(r.points[1].slice(0, 2), C.slice(0, 2), 1e-9), 'x and y of the first point');
  assert.ok(Math.abs(r.raw - C[2]) < 1e-6, String(r.raw));
  assert.equal(r.labels[1], 'X 0.0 mm');
  assert.equal(r.labels[2], 'Y 0.0 mm');
  await s.page.selectOption('#measure-axis', '');
  const p = await inside(C, TOP);
  await clickAt(p);
  await clickAt(p);
  r = (await records())[1];
  assert.equal(r.raw, 0);
  assert.equal(r.labels[0], '0.0 mm');
  assert.equal(r.name, 'Distance 2');
});

test('Shift locks the dominant axis of the second point and the cursor says so', async () => {
  await open('box');
  await s.page.evaluate(() => window.toggleDim());
  await clickAt(await inside(W([0, 0, 5]), TOP));
  const far = await inside(W([100, 50, 5]), TOP);
  await s.page.keyboard.down('Shift');
  await s.page.mouse.move(...far);
  assert.equal((await state()).axis, 'X');
  assert.match(await s.page.textContent('#snap-cursor .snap-label'), / \u00b7 X locked$/);
  await s.page.mouse.click(...far);
  await s.page.keyboard.up('Shift');
  const [r] = await records();
  assert.ok(Math.abs(r.raw - 2540) < 1e-6, String(r.raw));
  assert.equal((await state()).axis, '', 'released after the record');
});

test('angles: 90 degrees at a corner; a first point on the vertex adds nothing', async () => {
  await open('box');
  await s.page.evaluate(() => window.toggleAngleTool());
  await clickAt(await inside(W([0, 0, 5]), TOP));
  await clickAt(await inside(W([100, 0, 5]), TOP));
  await clickAt(await inside(W([100, 50, 5]), TOP));
  let r = await records();
  assert.equal(r.length, 1);
  assert.equal(r[0].type, 'Angle');
  assert.ok(Math.abs(r[0].raw - 90) < 1e-9);
  assert.equal(r[0].labels[0], '90.00\u00b0');
  const v = await inside(W([100, 0, 5]), TOP);
  await clickAt(v);
  await clickAt(v);
  await clickAt(await inside(W([100, 50, 5]), TOP));
  r = await records();
  assert.equal(r.length, 1);
  assert.equal((await state()).pending, 0);
});

test('area of the whole coplanar face under the click', async () => {
  await open('box');
  await s.page.evaluate(() => window.toggleAreaTool());
  await clickAt(await screen(TOP));
  const [r] = await records();
  assert.equal(r.type, 'Area');
  assert.ok(Math.abs(r.raw - 2540 * 1270) < 1e-3, String(r.raw));
  assert.equal(r.labels[0], '3225800.0 mm\u00b2');
  await s.page.selectOption('#measure-unit', 'm');
  assert.equal((await records())[0].labels[0], '3.2258 m\u00b2');
  assert.equal((await state()).mode, 'Area');
});

test('closing the model clears the measurements at once', async () => {
  await open('box');
  await s.page.evaluate(() => window.toggleAreaTool());
  await clickAt(await screen(TOP));
  assert.equal((await records()).length, 1);
  await s.page.evaluate(() => window.closeModel());
  assert.equal((await records()).length, 0);
  assert.equal(await s.page.locator('#dims-list .measurement-row').count(), 0);
  await loadPath(s.page, files.box);
});

test('loading another model clears the measurements', async () => {
  await open('box');
  await s.page.evaluate(() => window.toggleAreaTool());
  await clickAt(await screen(TOP));
  assert.equal((await records()).length, 1);
  await loadPath(s.page, files.occl);
  await s.page.evaluate(() => window.reader.measure.refresh());
  assert.equal((await records()).length, 0);
});

test('the refresh that adopts a new model draws no frame by itself', async () => {
  await loadPath(s.page, files.inst);
  let t = 1e7;
  const frame = () => { t += 16; return s.page.evaluate((x) => window.__readerTest.frame(x), t); };
  await s.page.evaluate(() => window.__readerTest.stopLoop());
  await frame(); await frame();
  await s.page.waitForTimeout(700);
  assert.deepEqual([await frame(), await frame()], [false, false]);
});
