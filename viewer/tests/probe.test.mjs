// The probe harness driven by probe_config: open, wait, camera, screenshot and marker, layout.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, openPage, until } from './harness.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser, dir, model;
before(async () => { browser = await launch(); dir = tmpDir('probe'); model = writeModel(dir, 'probe', smallModel()); });
after(async () => { await browser.close(); rmDir(dir); });

const config = (o) => [o.open ?? '', o.shot ?? '', o.wait ?? 25, o.zoom ?? '', o.orbit ?? '', o.target ?? '', o.dist ?? '',
  o.layout ?? '', '', '', '', '', '', ''];
async function probe(o, fn) {
  const s = await openPage({ browser, rewrite: false, bridge: { desktop: true, probeConfig: config(o) } });
  try { await fn(s.page); } finally { await s.close(); }
}
const shotPath = () => path.join(dir, 'shot.png');
const waitMarker = (page) => until(page, (p) => !!window.__bridge.files[p + '.txt'], shotPath(), 20000);
const camera = (page) => page.evaluate(() => window.reader.camera());

test('only the open path: the model opens and nothing else is written', () => probe({ open: model }, async (page) => {
  await until(page, () => window.psState().entries.length === 6);
  await new Promise((r) => setTimeout(r, 300));
  const calls = await page.evaluate(() => window.__bridge.calls.map(([c]) => c));
  assert.equal(calls.includes('write_binary_file'), false);
}));

test('an empty open path with a layout path writes the layout report at once', () => {
  const layout = path.join(dir, 'layout.txt');
  return probe({ layout }, async (page) => {
    await until(page, (p) => !!window.__bridge.files[p], layout);
    const lines = (await page.evaluate((p) => window.__bridge.files[p], layout)).split('\n');
    assert.match(lines[0], /^#right-panel rect\.top=\S+ rect\.height=\S+ clientHeight=\d+ scrollHeight=\d+ inlineStyleHeight= computedHeight=/);
    // Every panel of the layout is in the document (the hidden ones report no size).
    assert.deepEqual(lines.slice(0, 9).filter((l) => l.endsWith(' MISSING')), []);
    assert.match(lines[4], /^#dims-panel rect\.top=/);
    assert.match(lines[9], /^window\.innerWidth=1000 window\.innerHeight=700 devicePixelRatio=1$/);
    assert.match(lines[10], /^rp\.scrollHeight=\d+ rp\.clientHeight=\d+ rp\.canScroll=(true|false)$/);
    assert.match(lines[11], /^userAgent=/);
    assert.equal(lines[12], '');
  });
});

for (const orbit of ['0', '90']) {
  test(`a target of three numbers with orbit ${orbit}: 60000 mm away, 25 degrees above, screenshot and marker`, () =>
    probe({ open: model, shot: shotPath(), target: '1000, 2000,300', orbit }, async (page) => {
      await waitMarker(page);
      const c = await camera(page);
      const off = c.position.map((v, i) => v - c.target[i]);
      assert.deepEqual(c.target, [1000, 2000, 300]);
      assert.ok(Math.abs(Math.hypot(...off) - 60000) < 1e-6);
      assert.ok(Math.abs(Math.asin(off[2] / 60000) * 180 / Math.PI - 25) < 1e-9);
      const side = orbit === '0' ? off[1] : off[0];
      assert.ok(orbit === '0' ? side < 0 : side > 0);
      const files = await page.evaluate(() => window.__bridge.files);
      assert.equal(files[shotPath() + '.txt'], 'PROBE-OK ' + model);
      assert.deepEqual(files[shotPath()].head, [137, 80, 78, 71, 13, 10, 26, 10]);
    }));
}

test('a target of two numbers frames the model, and zoom 2 halves the framed distance', async () => {
  let fitted;
  await probe({ open: model, shot: shotPath(), target: '1,2' }, async (page) => { await waitMarker(page); fitted = await camera(page); });
  await probe({ open: model, shot: shotPath(), target: '1,2', zoom: '2' }, async (page) => {
    await waitMarker(page);
    const c = await camera(page);
    const d = (k) => Math.hypot(...k.position.map((v, i) => v - k.target[i]));
    assert.deepEqual(c.target, fitted.target);
    assert.ok(Math.abs(d(c) - d(fitted) / 2) < 1e-6);
  });
});

test('when no model arrives the marker says PROBE-NO-MODEL with the open path', () => {
  const missing = path.join(dir, 'missing.glb');
  return probe({ open: missing, shot: shotPath(), wait: 1 }, async (page) => {
    await waitMarker(page);
    assert.equal(await page.evaluate((p) => window.__bridge.files[p + '.txt'], shotPath()), 'PROBE-NO-MODEL ' + missing);
  });
});
