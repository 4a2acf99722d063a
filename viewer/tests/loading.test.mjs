// Model loading on the desktop and browser roads, the index file, crushing, closing.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import fs from 'node:fs';
import { launch, openPage, loadPath } from './harness.mjs';
import { writeModel, smallModel, boxMesh } from './fixtures.mjs';
import { tmpDir, rmDir, state, toast } from './common.mjs';

let browser, dir, small;
before(async () => {
  browser = await launch();
  dir = tmpDir('load');
  small = writeModel(dir, 'small', smallModel());
});
after(async () => { await browser.close(); rmDir(dir); });

const withPage = async (opts, fn) => { const s = await openPage({ browser, rewrite: false, ...opts }); try { await fn(s); } finally { await s.close(); } };

test('the index path drops .glb/.gltf and then .crushed, in any case', async () => withPage({}, async ({ page }) => {
  const r = await page.evaluate(() => ['C:\\m\\Tower.GLB', 'C:\\m\\Tower.crushed.glb', '/a/b.gltf', '/a/x.CRUSHED.GLB']
    .map((p) => window.__readerTest.indexPathFor(p)));
  assert.deepEqual(r, ['C:\\m\\Tower.index.json', 'C:\\m\\Tower.index.json', '/a/b.index.json', '/a/x.index.json']);
}));

test('a loaded model sets title, counts, placement ids from the index, hides the overlay and fires reader-loaded', async () =>
  withPage({}, async ({ page }) => {
    const r = await loadPath(page, small);
    assert.deepEqual(r, { ok: true, detail: { name: 'small.glb', triangles: 72 } });
    assert.equal(await page.textContent('#file-title'), 'small.glb \u2014 72 tris');
    assert.equal(await toast(page), 'Model loaded \u2014 72 triangles');
    assert.equal(await page.evaluate(() => document.getElementById('overlay').classList.contains('hd')), true);
    const pids = await page.evaluate(() => window.psState().entries.map((e) => e.pid));
    assert.deepEqual(pids, [0, 1, 2, 3, 4, 5]);
    assert.equal(await page.evaluate(() => document.getElementById('btn-edges').classList.contains('on')), true);
  }));

test('a probe that answers ok false fails with "Not a valid GLB file"', async () =>
  withPage({ bridge: { desktop: true, probe: { ok: false } } }, async ({ page }) => {
    const r = await loadPath(page, small);
    assert.deepEqual(r, { ok: false, detail: 'Not a valid GLB file' });
    // The reader shell's open road names the path in place of the core's own message.
    assert.equal(await page.textContent('#overlay .ov-msg'), 'Could not open ' + small + ': Not a valid GLB file');
    assert.equal(await page.getAttribute('#overlay', 'data-state'), 'error');
  }));

test('a failed load keeps the previous model and its path', async () =>
  withPage({}, async ({ page }) => {
    await loadPath(page, small);
    const r = await loadPath(page, path.join(dir, 'missing.glb'));
    assert.equal(r.ok, false);
    assert.match(r.detail, /^fetch 404 /);
    const st = await state(page);
    assert.equal(st.currentModelPath, small);
    assert.equal(st.entries, 6);
  }));

test('an up-to-date crushed copy is used with its index and no crush runs', async () => {
  const crushed = writeModel(dir, 'big.crushed', smallModel({ instanced: [] }));
  await withPage({ bridge: { desktop: true, probe: { ok: true, total_mb: 950, needs_crush: true },
    crushed: [crushed, path.join(dir, 'small.index.json')] } }, async ({ page }) => {
    const r = await loadPath(page, path.join(dir, 'big.glb'));
    assert.equal(r.ok, true);
    const calls = await page.evaluate(() => window.__bridge.calls.map(([c]) => c));
    assert.equal(calls.includes('crush_glb'), false);
    assert.equal(await page.evaluate(() => window.reader.meshes().length), 2);
  });
});

test('a failing crusher loads the unreduced file and says so', async () =>
  withPage({ bridge: { desktop: true, probe: { ok: true, total_mb: 5, needs_crush: true } } }, async ({ page }) => {
    const r = await loadPath(page, small);
    assert.equal(r.ok, true);
    const calls = await page.evaluate(() => window.__bridge.calls.map(([c]) => c));
    assert.ok(calls.includes('crush_glb'));
    assert.equal(await page.evaluate(() => document.querySelector('.crush-panel')), null);
    assert.equal(await page.evaluate(() => window.psState().entries.length), 6);
  }));

test('a Content-Length shorter than the body makes the page fetch the file again whole', async () =>
  withPage({ beforeGoto: (p) => p.addInitScript(() => {
    // The first fetch of the model declares 100 bytes fewer than its body carries.
    const real = window.fetch;
    let lied = false;
    window.fetch = async (url, ...rest) => {
      const res = await real(url, ...rest);
      if (lied || !String(url).endsWith('.glb')) return res;
      lied = true;
      const body = await res.arrayBuffer();
      window.__liedFetches = 1;
      return new Response(body, { status: 200, headers: { 'Content-Length': String(body.byteLength - 100) } });
    };
  }) }, async ({ page }) => {
    const r = await loadPath(page, small);
    assert.equal(await page.evaluate(() => window.__liedFetches), 1);
    assert.deepEqual(r, { ok: true, detail: { name: 'small.glb', triangles: 72 } });
  }));

test('without an index file every placement id is -1 and no toast is shown', async () => {
  const f = writeModel(dir, 'noindex', smallModel({ index: false }));
  await withPage({}, async ({ page }) => {
    await loadPath(page, f);
    assert.deepEqual(await page.evaluate(() => [...new Set(window.psState().entries.map((e) => e.pid))]), [-1]);
    assert.equal(await toast(page), 'Model loaded \u2014 72 triangles');
  });
});

const damaged = [
  ['a run past the end of the index buffer', (ix) => { ix.batchRuns[0][1][2] = 9999; },
    'Sidecar batch count 2 != 2 \u2014 per-object picking off', (pids) => pids.slice(3, 4), [-1]],
  ['a run that splits a triangle', (ix) => { ix.batchRuns[0][1][1] = 37; ix.batchRuns[0][1][2] = 33; },
    'Sidecar batch count 2 != 2 \u2014 per-object picking off', (pids) => pids.slice(3, 4), [-1]],
  ['an instance id past the placements', (ix) => { ix.instanceNodes[0][2] = 99; },
    'Sidecar instanceNodes 1 != 1 InstancedMesh \u2014 chon theo vat the SAI, hay convert lai bang ductrel moi', (pids) => pids.slice(0, 3), [-1]],
  ['a fractional instance id', (ix) => { ix.instanceNodes[0][1] = 1.5; },
    'Sidecar instanceNodes 1 != 1 InstancedMesh \u2014 chon theo vat the SAI, hay convert lai bang ductrel moi', (pids) => pids.slice(0, 3), [-1]],
  ['a shorter instance list', (ix) => { ix.instanceNodes = []; },
    'Sidecar instanceNodes 0 != 1 InstancedMesh \u2014 chon theo vat the SAI, hay convert lai bang ductrel moi', (pids) => pids.slice(0, 3), [-1]],
];
for (const [what, patch, message, pick, want] of damaged) {
  test('an index with ' + what + ' is treated as missing there, with the toast', async () => {
    const name = 'bad' + damaged.findIndex((d) => d[0] === what);
    const f = writeModel(dir, name, smallModel({ indexPatch: patch }));
    await withPage({}, async ({ page }) => {
      const seen = [];
      await page.exposeFunction('__seenToast', (t) => seen.push(t));
      await page.evaluate(() => new MutationObserver(() => window.__seenToast(document.getElementById('vtoast').textContent))
        .observe(document.getElementById('vtoast'), { childList: true, characterData: true, subtree: true }));
      await loadPath(page, f);
      const pids = await page.evaluate(() => window.psState().entries.map((e) => e.pid));
      assert.deepEqual([...new Set(pick(pids))], want);
      assert.ok(seen.includes(message), JSON.stringify(seen));
    });
  });
}

test('names from the file are inserted as text, never as markup', async () => {
  const f = writeModel(dir, 'names', smallModel({ materialNames: ['<img src=x onerror="window.__pwned=1">', 'b', 'c'] }));
  await withPage({}, async ({ page }) => {
    await loadPath(page, f);
    const r = await page.evaluate(() => ({ text: document.querySelector('.mat-name').textContent,
      imgs: document.querySelectorAll('#materials-list img').length, pwned: !!window.__pwned }));
    assert.deepEqual(r, { text: '<img src=x onerror="window.__pwned=1">', imgs: 0, pwned: false });
  });
});

test('feature edges are built below 150000 triangles and not at 150000', async () => {
  const slabs = (n) => ({ batched: Array.from({ length: n }, (_, i) => ({ mesh: boxMesh([0, 0, 0], [5, 5, 5]), at: [i % 200 * 10, Math.floor(i / 200) * 10, 0] })) });
  const under = writeModel(dir, 'under', slabs(12499));
  const at = writeModel(dir, 'at', slabs(12500));
  await withPage({}, async ({ page }) => {
    await loadPath(page, under);
    assert.equal(await page.evaluate(() => document.getElementById('btn-edges').classList.contains('on')), true);
    await loadPath(page, at);
    assert.equal(await page.evaluate(() => document.getElementById('btn-edges').classList.contains('on')), false);
  });
});

test('closing without a model says "Nothing to close"; closing a model resets the page', async () =>
  withPage({}, async ({ page }) => {
    await page.evaluate(() => window.closeModel());
    assert.equal(await toast(page), 'Nothing to close');
    await loadPath(page, small);
    await page.evaluate(() => window.closeModel());
    assert.equal(await toast(page), 'Model closed');
    assert.equal(await page.textContent('#file-title'), 'Quenwick 3D');
    assert.equal(await page.textContent('#info-bar'), 'Vertices: 0\nTriangles: 0\nScale: 1 unit = 1 mm');
    assert.equal(await page.textContent('#overlay .ov-msg'), 'Drop a .glb, .skp or .ifc file, or click Open.');
    assert.equal((await state(page)).currentModelPath, small);
  }));

test('the browser road loads a dropped GLB with its index file', async () =>
  withPage({ bridge: { desktop: false } }, async ({ page }) => {
    const glb = fs.readFileSync(small).toString('base64');
    const ix = fs.readFileSync(path.join(dir, 'small.index.json'), 'utf8');
    const r = await page.evaluate(([b64, ix]) => new Promise((resolve) => {
      window.addEventListener('reader-loaded', (e) => resolve(e.detail), { once: true });
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      window.reader.load(new File([bytes], 'small.glb'), new File([ix], 'small.index.json'));
    }), [glb, ix]);
    assert.deepEqual(r, { name: 'small.glb', triangles: 72 });
    assert.deepEqual(await page.evaluate(() => window.psState().entries.map((e) => e.pid)), [0, 1, 2, 3, 4, 5]);
  }));
