// Fit, standard views, orthographic projection, the toast, PNG export and saving the edited
// model as a GLB (read back with GLTFLoader, gltf-validator and the viewer itself).
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, boxMesh, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir, state, toast, shellStarted } from './common.mjs';

const validator = createRequire(import.meta.url)('gltf-validator');

let browser, dir, small;
before(async () => { browser = await launch(); dir = tmpDir('views'); small = writeModel(dir, 'small', smallModel({ plain: [{ mesh: boxMesh([40, 20, 0], [50, 30, 10]) }] })); });
after(async () => { await browser.close(); rmDir(dir); });
const withPage = async (opts, fn) => {
  const s = await openPage({ browser, rewrite: false, ...opts });
  try { await shellStarted(s.page); await fn(s.page, s); } finally { await s.close(); }
};
const grid = (n) => Array.from({ length: n }, (_, i) => [i % 20 * 20, Math.floor(i / 20) * 20, 0]);
const far = (n) => Array.from({ length: n }, (_, i) => [70866 + i * 20, 0, 0]);

test('fit names its outliers, one or several, and fits a zero-size model as if it were 10 across', async () => withPage({}, async (page) => {
  for (const [n, text] of [[1, 'Framed to content (1 outlier object ignored)'], [3, 'Framed to content (3 outlier objects ignored)']]) {
    await loadPath(page, writeModel(dir, 'out' + n, { instanced: [{ mesh: boxMesh([0, 0, 0], [10, 10, 10]), translations: [...grid(200), ...far(n)] }], index: false }));
    await page.evaluate(() => window.fitAll());
    assert.equal(await toast(page), text);
    await page.evaluate(() => window.fitAllFull());
    const st = await state(page);
    assert.ok(st.camera.target[0] > 5e5, 'the whole box is framed');
  }
  await loadPath(page, writeModel(dir, 'dot', { plain: [{ mesh: { positions: [[1, 1, 1], [1, 1, 1], [1, 1, 1]], triangles: [[0, 1, 2]] } }], index: false }));
  await page.evaluate(() => window.fitAll());
  const { camera } = await state(page);
  const d = Math.hypot(...camera.position.map((v, i) => v - camera.target[i]));
  assert.ok(Math.abs(d - 5 / Math.tan(27.5 * Math.PI / 180) * 1.6) < 1e-6, String(d));
}));

test('top shows the drawing Y axis up on the screen; front, back, left and right look along the axes with +Z up', async () => withPage({}, async (page) => {
  await loadPath(page, small);
  const look = (view) => page.evaluate((view) => {
    window[view]();
    const T = window.__readerTest.THREE, cam = window.__readerTest.cam();
    cam.updateMatrixWorld();
    const t = new T.Vector3(...window.reader.camera().target);
    const sy = (p) => p.clone().project(cam).y;
    const dir = t.clone().sub(cam.position).normalize().toArray().map((v) => Math.round(v * 1000) / 1000 || 0);
    return { dir, yUp: sy(t.clone().add(new T.Vector3(0, 100, 0))) > sy(t), zUp: sy(t.clone().add(new T.Vector3(0, 0, 100))) > sy(t) };
  }, view);
  const top = await look('viewTop');
  assert.deepEqual([top.dir, top.yUp], [[0, 0, -1], true]);
  assert.deepEqual((await look('viewFront')).dir, [0, 1, 0]);
  assert.deepEqual((await look('viewBack')).dir, [0, -1, 0]);
  assert.deepEqual((await look('viewLeft')).dir, [1, 0, 0]);
  assert.deepEqual((await look('viewRight')).dir, [-1, 0, 0]);
  assert.equal((await look('viewFront')).zUp, true);
  // Drawing axes turned by 180 degrees: their Y is world -Y.
  await page.evaluate(() => window.ucsFlip());
  assert.deepEqual((await look('viewFront')).dir, [0, -1, 0]);
  assert.deepEqual((await look('viewRight')).dir, [1, 0, 0]);
  assert.equal((await look('viewTop')).yUp, false);
}));

test('orthographic and back keeps the picture; its height is never below 10; wheel zoom survives a resize', async () => withPage({}, async (page) => {
  await loadPath(page, small);
  const probe = () => page.evaluate(() => {
    const T = window.__readerTest.THREE, cam = window.__readerTest.cam();
    cam.updateMatrixWorld();
    const t = new T.Vector3(...window.reader.camera().target);
    // A point at the target's depth: across the view by the camera's own right and up axes.
    const right = new T.Vector3().setFromMatrixColumn(cam.matrixWorld, 0), up = new T.Vector3().setFromMatrixColumn(cam.matrixWorld, 1);
    const p = t.clone().addScaledVector(right, 500).addScaledVector(up, 300).project(cam);
    return { ortho: cam.isOrthographicCamera, p: [p.x, p.y].map((v) => Math.round(v * 1e4) / 1e4),
      h: cam.isOrthographicCamera ? cam.top - cam.bottom : null, zoom: cam.zoom, on: document.getElementById('btn-ortho').classList.contains('on') };
  });
  const persp = await probe();
  await page.evaluate(() => window.toggleOrtho());
  assert.equal(await toast(page), 'Ortho ON \u2014 wheel to zoom, section stays');
  const ortho = await probe();
  assert.equal(ortho.ortho && ortho.on, true);
  // At the target's depth both projections show the same height, so a point there stays put.
  assert.ok(Math.abs(ortho.p[0] - persp.p[0]) < 0.02 && Math.abs(ortho.p[1] - persp.p[1]) < 0.02, JSON.stringify([persp, ortho]));
  await page.evaluate(() => window.toggleOrtho());
  assert.equal(await toast(page), 'Perspective');
  assert.deepEqual(await probe(), persp);

  await page.evaluate(() => { window.toggleOrtho(); window.__readerTest.cam().position.copy(new (window.__readerTest.THREE.Vector3)(...window.reader.camera().target)).add(new (window.__readerTest.THREE.Vector3)(0.001, 0, 0)); window.updateOrthoFrustum(); });
  assert.equal((await probe()).h, 10);
  await page.evaluate(() => window.viewTop());
  const c = await page.locator('#cv').boundingBox();
  await page.mouse.move(c.x + c.width / 2, c.y + c.height / 2);
  await page.mouse.wheel(0, -100);
  const zoomed = await probe();
  assert.ok(Math.abs(zoomed.zoom - 1 / 0.88) < 1e-9);
  await page.setViewportSize({ width: 800, height: 600 });
  await page.waitForFunction(() => Math.abs(window.__readerTest.cam().right * 2 / (window.__readerTest.cam().top * 2) -
    document.getElementById('cw').clientWidth / document.getElementById('cw').clientHeight) < 1e-6);
  const resized = await probe();
  assert.equal(resized.zoom, zoomed.zoom);
  assert.equal(resized.h, zoomed.h);
}));

test('a new toast replaces the old one at once and shows for a full 3000 ms', async () => withPage({}, async (page) => {
  // Paused: an installed clock otherwise also runs on with real time, which a loaded machine
  // stretches past the 100 ms this test leaves.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60000);
  await page.evaluate(() => window.showToast('first'));
  await page.clock.runFor(2000);
  await page.evaluate(() => window.showToast('second'));
  assert.equal(await toast(page), 'second');
  const shown = () => page.evaluate(() => !document.getElementById('vtoast').classList.contains('hd'));
  await page.clock.runFor(2900);
  assert.equal(await shown(), true);
  await page.clock.runFor(200);
  assert.equal(await shown(), false);
}));

test('PNG export is a download named quenwick3d-screenshot.png', async () => withPage({}, async (page) => {
  await loadPath(page, small);
  const [download] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => window.exportPNG())]);
  assert.equal(download.suggestedFilename(), 'quenwick3d-screenshot.png');
  const bytes = fs.readFileSync(await download.path());
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  assert.equal(await toast(page), 'PNG exported');
}));

// Edits that must be saved (a deleted instance, a hidden run, a hidden plain mesh), and the
// viewer's own additions that must not (selection and triangle overlays, the legacy highlight,
// feature edges).
async function editForSaving(page) {
  const keys = await page.evaluate(() => window.psState().entries.map((e) => e.key));
  await page.evaluate((k) => { window.__readerTest.selectKeys([k], 'replace'); window.psDeleteSelected(); }, keys[1]);
  await page.evaluate((k) => { window.__readerTest.selectKeys(k, 'replace'); window.reader.visibility('hide'); }, [keys[4], keys[6]]);
  await page.mouse.click(...await page.evaluate((k) => window.__readerTest.screenOf(k), keys[3]));
  return page.evaluate(() => ({
    overlays: window.psState().overlay.length, edges: window.reader.meshes().some((m) => m.children.some((c) => c.userData.featureEdge)),
    highlighted: window.reader.meshes().filter((m) => m.material.opacity === 0.85).length,
    bounds: window.__readerTest.state().bounds,
  }));
}

test('the edited model saved through the native dialog reads back as it was loaded, with the edits and nothing of the viewer', async () => {
  const out = path.join(dir, 'saved.glb');
  await withPage({ bridge: { desktop: true, saveAnswer: out } }, async (page) => {
    await loadPath(page, small);
    const edit = await editForSaving(page);
    assert.deepEqual([edit.overlays, edit.edges, edit.highlighted], [1, true, 1]);
    await page.evaluate(() => { document.getElementById('file-title').textContent = 'House \u2014 72 tris'; return window.saveGLB(); });
    const calls = await page.evaluate(() => window.__bridge.calls.filter(([c]) => c === 'plugin:dialog|save').map(([, a]) => a));
    assert.deepEqual(calls, [{ options: { defaultPath: 'House_edited.glb', filters: [{ name: 'GLB', extensions: ['glb'] }] } }]);
    const data = await page.evaluate((p) => window.__bridge.files[p].data, out);
    assert.match(await toast(page), new RegExp('^Saved ' + out.replace(/[.\\/]/g, '\\$&') + ' \\(0\\.0 MB\\)$'));
    fs.writeFileSync(out, Buffer.from(data));

    const read = await page.evaluate(async (bytes) => {
      const { GLTFLoader } = await import('three/addons/loaders/GLTFLoader.js');
      const T = window.__readerTest.THREE;
      const gltf = await new GLTFLoader().parseAsync(new Uint8Array(bytes).buffer, '');
      const meshes = [];
      gltf.scene.traverse((o) => { if (o.isMesh) meshes.push({ name: o.name, count: o.isInstancedMesh ? o.count : null,
        tris: o.geometry.index.count / 3, opacity: o.material.opacity, transparent: o.material.transparent, colour: !!o.instanceColor }); });
      const raw = new T.Box3().setFromObject(gltf.scene);
      gltf.scene.rotation.x = Math.PI / 2;
      gltf.scene.updateMatrixWorld(true);
      const turned = new T.Box3().setFromObject(gltf.scene);
      return { meshes, rootTurn: gltf.scene.children[0].rotation.toArray().slice(0, 3), raw: [...raw.min.toArray(), ...raw.max.toArray()],
        turned: [...turned.min.toArray(), ...turned.max.toArray()] };
    }, data);
    // The instance mesh lost its deleted instance, the first batched mesh its hidden slab, the
    // hidden plain mesh is gone; no overlay, no feature edge, no highlight material.
    assert.deepEqual(read.meshes.map((m) => [m.count, m.tris]), [[2, 12], [null, 12], [null, 12]]);
    assert.ok(read.meshes.every((m) => m.opacity === 1 && !m.transparent && !m.colour), JSON.stringify(read.meshes));
    assert.deepEqual(read.rootTurn, [0, 0, 0]);
    // Not turned: the file's own frame (Y up), which the viewer turns into the loaded world box.
    const b = edit.bounds;
    const near = (a, e) => a.every((v, i) => Math.abs(v - e[i]) < 1e-3);
    const r = read.raw;
    assert.ok(near([r[0], -r[5], r[1], r[3], -r[2], r[4]], b), JSON.stringify([r, b]));
    assert.ok(near(read.turned, b), JSON.stringify([read.turned, b]));

    const report = await validator.validateBytes(new Uint8Array(data));
    assert.equal(report.issues.numErrors, 0, JSON.stringify(report.issues.messages.filter((m) => m.severity === 0)));

    // Reopened in the viewer: not turned twice, the same place in the world.
    const reopened = await loadPath(page, out);
    assert.equal(reopened.ok, true);
    const st = await state(page);
    assert.ok(Math.abs(st.bounds[2] - b[2]) < 1e-3 && Math.abs(st.bounds[5] - b[5]) < 1e-3, JSON.stringify([st.bounds, b]));
  });
});

test('saving: no model, a cancelled dialog, a failed write, and the browser download', async () => {
  await withPage({ bridge: { desktop: true } }, async (page) => {
    await page.evaluate(() => window.saveGLB());
    assert.equal(await toast(page), 'No model to save');
    await loadPath(page, small);
    const said = await toast(page);
    await page.evaluate(() => window.saveGLB());
    assert.equal(await toast(page), said);
    assert.equal(await page.evaluate(() => window.__bridge.calls.some(([c]) => c === 'write_binary_file')), false);
  });
  await withPage({ bridge: { desktop: true, saveAnswer: '/nowhere/x.glb', fail: { write_binary_file: 'Permission denied (os error 13)' } } }, async (page) => {
    await loadPath(page, small);
    await page.evaluate(() => window.saveGLB());
    assert.equal(await toast(page), 'Save failed: Permission denied (os error 13)');
  });
  await withPage({ bridge: { desktop: false } }, async (page) => {
    const file = fs.readFileSync(small);
    await page.evaluate(async (bytes) => {
      const loaded = new Promise((r) => window.addEventListener('reader-loaded', r, { once: true }));
      window.reader.load(new File([new Uint8Array(bytes)], 'small.glb'));
      await loaded;
    }, [...file]);
    const [download] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => window.saveGLB())]);
    assert.equal(download.suggestedFilename(), 'small.glb_edited.glb');
    assert.equal(await toast(page), 'Downloaded small.glb_edited.glb');
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(await download.path())));
    assert.equal(report.issues.numErrors, 0);
  });
});
