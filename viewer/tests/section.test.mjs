// Section plane, clipping and the section drawings in the page: which side each cut keeps, the
// view depth, models loaded under a section, hidden-line removal, the exports and their toasts.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, boxMesh } from './fixtures.mjs';
import { tmpDir, rmDir, toast } from './common.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const IN = 25.4;
let browser, dir;
const files = {};

// Two boxes on the diagonal: A (red) below the middle on every axis, B (blue) above it; away
// from the origin, where the drawing-axes gizmo stands.
const twoBoxes = () => ({
  materials: [[0.9, 0.1, 0.1], [0.1, 0.1, 0.9]],
  plain: [{ mesh: boxMesh([200, 200, 200], [210, 210, 210]), material: 0 }, { mesh: boxMesh([290, 290, 290], [300, 300, 300]), material: 1 }],
});
// One sheet at z = 50 whose faces look down, away from a viewer above it.
const downSheet = { positions: [[-10, 20, 50], [40, 20, 50], [40, 80, 50], [-10, 80, 50]], triangles: [[0, 2, 1], [0, 3, 2]] };
// A floor 100 × 100 in, and above its left part (x < 40, 20 < y < 80) a plate that hides it
// from a plan cut at 80 in looking down (a post out at x = 200 gives the model its height).
// `flip` puts a sheet facing away from the viewer in the plate's place.
const floorAndPlate = (flip) => {
  const plate = flip ? downSheet : boxMesh([-10, 20, 50], [40, 80, 52]);
  return {
    materials: [[0.6, 0.6, 0.6], [0.2, 0.5, 0.2]],
    plain: [{ mesh: boxMesh([0, 0, 0], [100, 100, 2]), material: 0 }, { mesh: plate, material: 1 },
      { mesh: boxMesh([200, 200, 0], [201, 201, 100]), material: 0 }],
  };
};

before(async () => {
  browser = await launch();
  dir = tmpDir('sec');
  files.two = writeModel(dir, 'two', twoBoxes());
  files.two2 = writeModel(dir, 'two2', twoBoxes());
  files.plate = writeModel(dir, 'plate', floorAndPlate(false));
  files.reversed = writeModel(dir, 'reversed', floorAndPlate(true));
  files.tagged = writeModel(dir, 'tagged', {
    materials: [[0.8, 0.8, 0.8]],
    batched: [
      { mesh: boxMesh([0, 0, 0], [10, 10, 10]), at: [0, 0, 0], layer: 'Tường' },
      { mesh: boxMesh([0, 0, 0], [10, 10, 10]), at: [20, 0, 0], layer: 'wall' },
      { mesh: boxMesh([0, 0, 0], [10, 10, 10]), at: [40, 0, 0], layer: 'WALL' },
    ],
  });
});
after(async () => { await browser.close(); rmDir(dir); });

// Writes the section bar's fields.
async function bar(page, values = {}) {
  await page.evaluate((values) => {
    for (const [id, v] of Object.entries(values)) {
      const el = document.getElementById(id);
      if (el.type === 'checkbox') el.checked = !!v; else el.value = String(v);
    }
  }, values);
}

// Sets the bar's fields and applies them.
async function cut(page, values) {
  await bar(page, values);
  await page.evaluate(() => window.updSec());
}

const T = (page) => ({
  state: () => page.evaluate(() => window.__sectionTest.state()),
  pixels: (pts) => page.evaluate((pts) => window.__sectionTest.pixels(pts), pts),
  look: (from, to) => page.evaluate(([f, t]) => window.__sectionTest.look(f, t), [from, to]),
});

async function session(fn, bridge = { desktop: true }) {
  const s = await openPage({ browser, rewrite: false, bridge });
  try {
    await fn(s.page, T(s.page));
    assert.deepEqual(s.errors, [], 'no page errors');
  } finally { await s.close(); }
}

const A = [205 * IN, 205 * IN, 205 * IN], B = [295 * IN, 295 * IN, 295 * IN];
const MID = 250 * IN, EYE = [MID - 4270, MID - 3770, MID + 3230];
const red = (p) => p[0] > p[1] + 30 && p[0] > p[2] + 30;
const blue = (p) => p[2] > p[0] + 30 && p[2] > p[1] + 30;

test('each axis, flipped or not, keeps the side it looks into: pixels on both sides of the cut', async () => {
  await session(async (page, t) => {
    assert.equal((await loadPath(page, files.two)).ok, true);
    await t.look(EYE, [MID, MID, MID]);
    assert.deepEqual((await t.pixels([A, B])).map((p) => [red(p), blue(p)]), [[true, false], [false, true]], 'both boxes before the cut ' + JSON.stringify(await t.pixels([A, B])));
    await page.evaluate(() => window.toggleSec());
    for (const axis of ['x', 'y', 'z']) {
      for (const flip of [false, true]) {
        await cut(page, { sax: axis, sflip: flip, ssl: 50, sdep: 100000 });
        const [a, b] = await t.pixels([A, B]);
        assert.deepEqual([red(a), blue(b)], flip ? [false, true] : [true, false], axis + (flip ? ' flipped' : ''));
        const st = await t.state();
        const k = { x: 0, y: 1, z: 2 }[axis], s = flip ? -1 : 1;
        const n = [0, 0, 0]; n[k] = -s;
        assert.deepEqual(st.plane.map((v) => Math.round(v * 1000) / 1000), [...n, s * MID]);
        assert.equal(await page.inputValue('#shh'), MID.toFixed(1));
      }
    }
    // Off: nothing is cut.
    await page.evaluate(() => window.toggleSec());
    assert.deepEqual((await t.pixels([A, B])).map((p) => [red(p), blue(p)]), [[true, false], [false, true]]);
    assert.deepEqual((await t.state()).clip, []);
  });
});

test('the view depth: a band behind the cut, no far plane at 0, empty or negative depth', async () => {
  await session(async (page, t) => {
    await loadPath(page, files.two);
    await t.look(EYE, [MID, MID, MID]);
    await page.evaluate(() => window.toggleSec());
    const rows = [['100', false, 2], ['0', true, 1], ['', true, 1], ['-50', true, 1], ['1500', true, 2]];
    for (const [sdep, aSeen, planes] of rows) {
      await cut(page, { sax: 'z', sflip: false, ssl: 50, sdep });
      const [a] = await t.pixels([A]);
      assert.equal(red(a), aSeen, 'depth ' + JSON.stringify(sdep));
      assert.equal((await t.state()).clip.length, planes);
    }
    // A typed height outside the box puts the cut at its end; at 0 % the cut keeps only what lies on it.
    await bar(page, { sdep: 0, shh: '-500' });
    await page.evaluate(() => window.updSecFromHeight());
    assert.equal(await page.inputValue('#ssl'), '0');
    assert.equal(blue((await t.pixels([B]))[0]), false, 'only what lies on the cut, A\'s bottom face, is left');
    await bar(page, { shh: '999999' });
    await page.evaluate(() => window.updSecFromHeight());
    assert.equal(await page.inputValue('#ssl'), '100');
    assert.deepEqual((await t.pixels([A, B])).map((p) => [red(p), blue(p)]), [[true, false], [false, true]]);
    // Clear: off, bar hidden, button off, both planes away.
    await page.evaluate(() => window.clrSec());
    const st = await t.state();
    assert.deepEqual([st.secActive, st.plane[3], st.far[3], st.clip.length], [false, 1e9, 1e9, 0]);
    assert.equal(await page.evaluate(() => document.getElementById('sb').classList.contains('sh')), false);
  });
});

test('a model loaded while the section is on is cut as the bar shows, and so are its edges', async () => {
  await session(async (page, t) => {
    await loadPath(page, files.two);
    await page.evaluate(() => window.toggleSec());
    await cut(page, { sax: 'z', ssl: 50, sdep: 100000 });
    await loadPath(page, files.two2);
    await t.look(EYE, [MID, MID, MID]);
    assert.deepEqual((await t.pixels([A, B])).map((p) => [red(p), blue(p)]), [[true, false], [false, false]]);
    const counts = await page.evaluate(() => {
      const out = [];
      window.__readerTest.model().traverse((o) => { if ((o.isMesh || o.isLineSegments) && o.material) out.push([o.type, o.material.clippingPlanes?.length ?? 0]); });
      return out;
    });
    assert.ok(counts.some(([type]) => type === 'LineSegments'), 'the model has display edges');
    assert.ok(counts.every(([, n]) => n === 2), JSON.stringify(counts));
    assert.deepEqual((await t.state()).highlights, [2, 2], 'the placement and triangle highlights are cut too');
    // A level clip and the section act together.
    await page.evaluate(() => window.__sectionTest.setLevel(-1, 100));
    assert.equal((await t.state()).clip.length, 4);
    await page.evaluate(() => window.__sectionTest.setLevel(null));
    assert.equal((await t.state()).clip.length, 2);
  });
});

// Exports with the forced path and reads the DXF back with ezdxf.
async function exportDxf(page, file) {
  await page.evaluate((p) => { window.__moxvExportPath = p; }, file);
  await page.evaluate(() => window.exportSectionDXF());
  const text = await page.evaluate((p) => window.__bridge.files[p] ?? null, file);
  if (text === null) return { text, toast: await toast(page) };
  const local = path.join(dir, path.basename(file));
  writeFileSync(local, text);
  const r = JSON.parse(execFileSync('/usr/bin/python3', [path.join(HERE, 'check_dxf.py'), local], { encoding: 'utf8' }));
  return { text, toast: await toast(page), dxf: r };
}

test('a plan DXF of a known box: its cut rectangle closed, in drawing-axes millimetres, ezdxf audit clean', async () => {
  await session(async (page) => {
    await loadPath(page, files.two);
    await page.evaluate(() => window.toggleSec());
    await cut(page, { sax: 'z', ssl: 2.5, sdep: 0 });
    const r = await exportDxf(page, '/out/plan.dxf');
    assert.match(r.toast, /^DXF saved to \/out\/plan\.dxf \(1\/0 polylines from 8\/0 lines, minL=0\)$/);
    assert.deepEqual([r.dxf.errors, r.dxf.fixes, r.dxf.version], [[], [], 'AC1009']);
    assert.deepEqual(r.dxf.layers.map((l) => l.name).filter((n) => n !== 'Defpoints'), ['0', 'SECTION-CUT', 'SECTION-VIEW']);
    const [rect] = r.dxf.entities;
    assert.equal(r.dxf.entities.length, 1);
    assert.deepEqual([rect.layer, rect.closed], ['SECTION-CUT', true]);
    const pts = rect.points.map(([x, y]) => [Math.round(x), Math.round(y)]).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    assert.deepEqual(pts, [[5080, 5080], [5080, 5334], [5334, 5080], [5334, 5334]]);
    const st = await page.evaluate(() => window._lastSectionStat);
    assert.ok(Object.values(st).every((v) => v === 0 || v === false), 'depth 0: no projected lines, every count 0: ' + JSON.stringify(st));
    // Turning the drawing axes by 30° about the origin turns the plan by −30°.
    await page.evaluate(() => window.ucsAngChange(30));
    const t = await exportDxf(page, '/out/plan30.dxf');
    const c = Math.cos(Math.PI / 6), s = Math.sin(Math.PI / 6);
    const want = [[5080, 5080], [5334, 5080], [5334, 5334], [5080, 5334]].map(([x, y]) => [Math.round(c * x + s * y), Math.round(-s * x + c * y)]).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    assert.deepEqual(t.dxf.entities[0].points.map(([x, y]) => [Math.round(x), Math.round(y)]).sort((a, b) => a[0] - b[0] || a[1] - b[1]), want);
    // The audit is written beside the diagnostics and carried in the file.
    const audit = await page.evaluate(() => window.__bridge.files['C:\\build\\section-audit.log']);
    assert.ok(r.text.startsWith('999\nSECTION CHECK LOG\n'));
    assert.match(audit, /cut lines {11}: 1 \(NO filtering\)/);
  });
});

test('colour by tag: layers per tag with Vietnamese names decoded, case clashes apart, an elevation with world up', async () => {
  await session(async (page) => {
    await loadPath(page, files.tagged);
    await page.evaluate(() => window.toggleSec());
    await cut(page, { sax: 'y', sflip: false, ssl: 50, sdep: 0, scolor: 'tag' });
    const r = await exportDxf(page, '/out/tags.dxf');
    assert.deepEqual([r.dxf.errors, r.dxf.fixes], [[], []]);
    assert.deepEqual(r.dxf.layers.map((l) => [l.name, l.color]).filter(([n]) => n !== 'Defpoints'),
      [['0', 7], ['CUT-T\u01b0\u1eddng', 1], ['VIEW-T\u01b0\u1eddng', 1], ['CUT-wall', 2], ['VIEW-wall', 2], ['CUT-WALL_2', 3], ['VIEW-WALL_2', 3]]);
    assert.deepEqual(r.dxf.entities.map((e) => [e.layer, e.closed]), [['CUT-T\u01b0\u1eddng', true], ['CUT-wall', true], ['CUT-WALL_2', true]]);
    // Y cut unflipped: sheet x = −world X, sheet y = world Z.
    const xs = r.dxf.entities.map((e) => Math.round(Math.max(...e.points.map((p) => p[0]))));
    const ys = r.dxf.entities[0].points.map((p) => Math.round(p[1])).sort((a, b) => a - b);
    assert.deepEqual(xs, [0, -508, -1016]);
    assert.deepEqual([ys[0], ys[3]], [0, 254]);
  });
});

// The view lines of a plan export as sheet segments [x0, y0, x1, y1] in inches.
async function viewLines(page, hlr, file) {
  await cut(page, { sax: 'z', sflip: false, ssl: 80, sdep: 10000, shlr: hlr });
  const r = await exportDxf(page, file);
  assert.deepEqual([r.dxf.errors, r.dxf.fixes], [[], []]);
  const segs = [];
  for (const e of r.dxf.entities.filter((x) => x.layer === 'SECTION-VIEW')) {
    const p = e.points.map(([x, y]) => [x / IN, y / IN]);
    if (e.closed) p.push(p[0]);
    for (let i = 1; i < p.length; i++) segs.push([...p[i - 1], ...p[i]]);
  }
  return { segs, stat: await page.evaluate(() => window._lastSectionStat), toast: r.toast };
}

// Length of the view lines along x = at (in inches) inside y0..y1.
const along = (segs, at, y0, y1) => segs.filter(([a, , c]) => Math.abs(a - at) < 0.2 && Math.abs(c - at) < 0.2)
  .reduce((s, [, b, , d]) => s + Math.max(0, Math.min(y1, Math.max(b, d)) - Math.max(y0, Math.min(b, d))), 0);

for (const [name, file] of [['an asymmetric occluder', 'plate'], ['an occluder facing away', 'reversed']]) {
  test('hidden-line removal with ' + name + ': the lines under it go, the others stay', async () => {
    await session(async (page) => {
      await loadPath(page, files[file]);
      await page.evaluate(() => window.toggleSec());
      const off = await viewLines(page, false, '/out/' + file + '-all.dxf');
      assert.ok(along(off.segs, 0, 20, 80) > 59, 'without removal the floor edge x = 0 is whole: ' + along(off.segs, 0, 20, 80));
      const on = await viewLines(page, true, '/out/' + file + '-hlr.dxf');
      assert.deepEqual([on.stat.hlrOn, on.stat.hlrRes], [true, 2048]);
      assert.ok(on.stat.hlrHidden > 0, JSON.stringify([on.stat, on.segs.filter(([a, , c]) => Math.abs(a) < 1 && Math.abs(c) < 1), off.segs.length, on.segs.length]));
      // Under the plate (x = 0, 20 < y < 80) the floor's edge is hidden; beside it, it stays;
      // the far edge x = 100 is whole (a mirrored depth image would hide it instead).
      assert.ok(along(on.segs, 0, 22, 78) < 1, 'hidden under the plate: ' + along(on.segs, 0, 22, 78));
      assert.ok(along(on.segs, 0, 0, 18) > 17 && along(on.segs, 0, 82, 100) > 17, 'kept beside the plate: ' + JSON.stringify(on.segs.filter(([a, , c]) => Math.abs(a) < 1 && Math.abs(c) < 1)) + JSON.stringify(off.segs.filter(([a, , c]) => Math.abs(a) < 1 && Math.abs(c) < 1)));
      assert.ok(along(on.segs, 100, 0, 100) > 99, 'the far edge stays whole: ' + along(on.segs, 100, 0, 100));
      assert.match(on.toast, /^DXF saved to /);
    });
  });
}

test('a minimum chain length above every view chain leaves the cut lines alone', async () => {
  await session(async (page) => {
    await loadPath(page, files.plate);
    await page.evaluate(() => window.toggleSec());
    const all = await viewLines(page, false, '/out/l0.dxf');
    assert.ok(all.segs.length > 0);
    await bar(page, { smin: 1e7 });
    const r = await exportDxf(page, '/out/lbig.dxf');
    assert.match(r.toast, /^DXF saved to \/out\/lbig\.dxf \((\d+)\/0 polylines from \d+\/\d+ lines, minL=10000000\)$/);
    assert.ok(r.dxf.entities.length > 0 && r.dxf.entities.every((e) => e.layer === 'SECTION-CUT'));
    assert.match(r.text, /visible chains {6}: (\d+) -> kept 0 \(dropped \1 shorter than L=10000000\.0\)/);
  });
});

test('SVG export: the sheet at its scale with the margin, pens, the toast', async () => {
  await session(async (page) => {
    await loadPath(page, files.two);
    await page.evaluate(() => window.toggleSec());
    await cut(page, { sax: 'z', ssl: 2.5, sdep: 0 });
    await page.evaluate(() => { window.__moxvExportPath = '/out/plan.svg'; });
    await page.evaluate(() => window.exportSectionSVG());
    assert.match(await toast(page), /^SVG saved to \/out\/plan\.svg \(1\/0 polylines from 8\/0 lines, minL=0\)$/);
    const text = await page.evaluate(() => window.__bridge.files['/out/plan.svg']);
    const local = path.join(dir, 'plan.svg');
    writeFileSync(local, text);
    const r = JSON.parse(execFileSync('/usr/bin/python3', [path.join(HERE, 'check_svg.py'), local], { encoding: 'utf8' }));
    // 254 mm at 1:1 with a 10 mm margin on each side.
    assert.deepEqual([r.attrib.width, r.attrib.height, r.attrib.viewBox], ['274.00mm', '274.00mm', '5070.00 -5344.00 274.00 274.00']);
    assert.deepEqual(r.groups.map((g) => [g.attrib.id, g.attrib['stroke-width'], g.lines.map((l) => l.tag)]), [['section-cut', '0.13', ['polygon']]]);
  });
});

test('no intersection, a cancelled dialog and a failed walk end without a file; the save dialog without a forced path', async () => {
  await session(async (page) => {
    await loadPath(page, files.two);
    await page.evaluate(() => window.toggleSec());
    await cut(page, { sax: 'z', ssl: 50, sdep: 0 });
    const written = () => page.evaluate(() => Object.keys(window.__bridge.files).filter((k) => !k.startsWith('C:\\')));
    assert.equal((await exportDxf(page, '/out/none.dxf')).toast, 'No section intersection \u2014 move slider into model');
    // Empty forced path: the dialog, here cancelled: no file, no toast of its own.
    await cut(page, { ssl: 2.5 });
    await page.evaluate(() => { window.__moxvExportPath = ''; document.getElementById('vtoast').textContent = ''; });
    await page.evaluate(() => window.exportSectionDXF());
    const dialog = await page.evaluate(() => window.__bridge.calls.filter(([c]) => c === 'plugin:dialog|save').map(([, a]) => a));
    assert.deepEqual(dialog, [{ options: { defaultPath: 'section.dxf', filters: [{ name: 'DXF', extensions: ['dxf'] }] } }]);
    assert.deepEqual(await written(), []);
    // A failure in the cut walk is reported and nothing is saved.
    // Positions that fail when read (the drawing has them on the GPU already).
    await page.evaluate(() => {
      const attr = window.reader.meshes()[0].geometry.attributes.position;
      attr.array = new Proxy(attr.array, { get: (t, k) => { if (typeof k === 'string' && /^\d+$/.test(k)) throw new Error('broken walk'); return Reflect.get(t, k); } });
    });
    const r = await exportDxf(page, '/out/broken.dxf');
    assert.equal(r.toast, 'Section error: broken walk');
    assert.deepEqual(await written(), []);
    assert.equal(await page.evaluate(() => document.getElementById('overlay').classList.contains('hd')), true);
  });
});

test('in a plain browser the drawing is offered as a download', async () => {
  await session(async (page) => {
    await page.evaluate(async (p) => {
      const blob = await (await fetch('/__asset/' + encodeURIComponent(p))).blob();
      await window.reader.load(new File([blob], 'two.glb'));
    }, files.two);
    await page.evaluate(() => window.toggleSec());
    await cut(page, { sax: 'z', ssl: 2.5, sdep: 0 });
    const [download] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => window.exportSectionDXF())]);
    assert.equal(download.suggestedFilename(), 'section.dxf');
    const local = path.join(dir, 'download.dxf');
    await download.saveAs(local);
    const r = JSON.parse(execFileSync('/usr/bin/python3', [path.join(HERE, 'check_dxf.py'), local], { encoding: 'utf8' }));
    assert.deepEqual([r.errors, r.entities.length], [[], 1]);
    assert.equal(await toast(page), 'DXF exported 8 cut, 0 view, minL=0');
  }, { desktop: false });
});
