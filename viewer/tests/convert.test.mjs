// Convert dialog: choosing a file, the options as command arguments, the live log and its
// progress rule, cancel, the result and "Open now".
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, until } from './harness.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser, dir, small;
before(async () => {
  browser = await launch();
  dir = tmpDir('convert');
  small = writeModel(dir, 'small', smallModel());
});
after(async () => { await browser.close(); rmDir(dir); });

const dialog = (page) => page.evaluate(() => {
  const shown = (id) => !document.getElementById(id).hidden;
  return {
    open: document.getElementById('cvt-overlay').classList.contains('show'),
    path: document.getElementById('cvt-path').value,
    info: shown('cvt-info') ? document.getElementById('cvt-info').textContent : null,
    warn: shown('cvt-warn'),
    run: shown('cvt-run'), cancel: shown('cvt-cancel'), openNow: shown('cvt-open'),
    prog: shown('cvt-prog'), fill: document.getElementById('cvt-prog-fill').style.width,
    log: shown('cvt-log') ? document.getElementById('cvt-log').textContent : null,
    result: shown('cvt-result') ? document.getElementById('cvt-result').textContent : null,
  };
});
const withDialog = async (bridge, fn) => {
  const s = await openPage({ browser, bridge: { desktop: true, ...bridge }, viewport: { width: 1600, height: 950 } });
  try {
    await s.page.waitForSelector('#reader-header');
    await s.page.click('summary:text("File")');
    await s.page.click('.menu button:text("Convert to GLB…")');
    await fn(s.page);
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
};
const browse = (page) => page.click('#btn-cvt-browse');
const convertCalls = (page) => page.evaluate(() => window.__bridge.calls.filter(([c]) => c === 'convert_skp').map(([, a]) => a));
const emit = (page, lines) => page.evaluate((l) => { for (const x of l) window.__bridge.emit('convert://progress', x); }, lines);

test('the dialog opens empty; a .glb shows its sizes without Convert; a .skp then shows the warning and Convert', async () => {
  await withDialog({ dialogAnswers: ['/m/big.glb', '/m/House.skp'], probeByPath: { '/m/big.glb': { ok: true, total_mb: 12.34, json_mb: 0.06 } } }, async (page) => {
    assert.deepEqual(await dialog(page), { open: true, path: '', info: null, warn: false, run: false, cancel: false, openNow: false,
      prog: false, fill: '0%', log: null, result: null });
    await browse(page);
    await until(page, () => !document.getElementById('cvt-info').hidden);
    const g = await dialog(page);
    assert.deepEqual([g.path, g.info, g.warn, g.run], ['/m/big.glb', 'Size: 12.3 MB\nJSON chunk: 0.1 MB', false, false]);
    assert.deepEqual(await page.evaluate(() => window.__bridge.calls.filter(([c]) => c === 'plugin:dialog|open').map(([, a]) => a)),
      [{ options: { multiple: false, filters: [{ name: 'SKP or GLB', extensions: ['skp', 'glb'] }] } }]);
    await browse(page);
    await until(page, () => !document.getElementById('cvt-run').hidden);
    const k = await dialog(page);
    assert.deepEqual([k.path, k.info, k.warn, k.run], ['/m/House.skp', null, true, true]);
    assert.match(await page.textContent('#cvt-warn'), /^Conversion keeps SketchUp components as GPU instances .* Continue\?$/);
    // A cancelled dialog leaves everything as it was.
    await browse(page);
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(await dialog(page), k);
  });
});

test('a .glb whose probe fails after a .skp was chosen says so and offers no Convert', async () => {
  await withDialog({ dialogAnswers: ['/m/a.skp', '/m/broken.glb'], fail: { probe_glb: 'Not a GLB' } }, async (page) => {
    await browse(page);
    await until(page, () => !document.getElementById('cvt-run').hidden);
    await browse(page);
    await until(page, () => !document.getElementById('cvt-info').hidden);
    const d = await dialog(page);
    assert.deepEqual([d.path, d.info, d.warn, d.run], ['/m/broken.glb', 'Could not probe file.', false, false]);
  });
});

for (const [choice, threshold] of [['#cvt-opt-small', 2], ['#cvt-opt-fast', 8]]) {
  test(`the options become the command's arguments (${choice.slice(9)}: batch threshold ${threshold})`, async () => {
    await withDialog({ dialogAnswer: '/m/House.skp', convert: { glb: '/m/House.glb', seconds: 3.21 } }, async (page) => {
      await browse(page);
      await until(page, () => !document.getElementById('cvt-run').hidden);
      await page.click('#cvt-textures');
      await page.click('#cvt-hidden');
      await page.click(choice);
      await page.click('#cvt-run');
      await until(page, () => !document.getElementById('cvt-result').hidden);
      assert.deepEqual(await convertCalls(page), [{ path: '/m/House.skp', textures: false, edges: true, keepHidden: true, batchThreshold: threshold }]);
      // The choices stay for the life of the page.
      await page.click('#btn-cvt-close');
      await page.evaluate(() => window.openConvertModal());
      assert.deepEqual(await page.evaluate(() => ['cvt-textures', 'cvt-edges', 'cvt-hidden', 'cvt-opt-fast'].map((id) => document.getElementById(id).checked)),
        [false, true, true, threshold === 8]);
    });
  });
}

test('each line goes into the log as text and moves the bar 2 %, up to 90 % until the answer sets 100 %', async () => {
  await withDialog({ dialogAnswer: '/m/House.skp', hold: ['convert_skp'], probe: { ok: true, total_mb: 901, json_mb: 3 } }, async (page) => {
    await browse(page);
    await until(page, () => !document.getElementById('cvt-run').hidden);
    await page.click('#cvt-run');
    await until(page, () => !!window.__bridge.held.convert_skp?.length);
    const d0 = await dialog(page);
    assert.deepEqual([d0.run, d0.cancel, d0.prog, d0.log, d0.result, d0.fill], [false, true, true, '', null, '0%']);
    await emit(page, Array.from({ length: 30 }, (_, i) => (i ? `[    0.${i}s] line ${i}` : '<b>markup</b>')));
    assert.equal((await dialog(page)).fill, '60%');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#cvt-log *').length), 0);
    assert.ok((await dialog(page)).log.startsWith('<b>markup</b>\n[    0.1s] line 1\n'));
    await emit(page, Array.from({ length: 30 }, (_, i) => 'more ' + i));
    assert.equal((await dialog(page)).fill, '90%');
    await emit(page, ['one more']);
    assert.equal((await dialog(page)).fill, '90%');
    assert.equal((await dialog(page)).log.split('\n').length, 62);
    await page.evaluate(() => window.__bridge.release('convert_skp', { glb: '/m/House.glb', seconds: 27.96 }));
    await until(page, () => /very large/.test(document.getElementById('cvt-result').textContent));
    const d = await dialog(page);
    assert.deepEqual([d.fill, d.cancel, d.openNow], ['100%', false, true]);
    assert.equal(d.result, 'Done in 28.0s\nOutput: /m/House.glb\nThis file is very large. If it fails to open, convert again with "Smaller file", or turn off "SketchUp edges".');
    // The subscription ended with the answer.
    await emit(page, ['late line']);
    assert.equal((await dialog(page)).log.includes('late line'), false);
  });
});

test('a result of 900 MB gets no very-large note; a failed size probe after success is silent', async () => {
  for (const probe of [{ ok: true, total_mb: 900, json_mb: 1 }, null]) {
    await withDialog({ dialogAnswer: '/m/a.skp', convert: { glb: '/m/a.glb', seconds: 1 }, ...(probe ? { probe } : { fail: { probe_glb: 'gone' } }) }, async (page) => {
      await browse(page);
      await until(page, () => !document.getElementById('cvt-run').hidden);
      await page.click('#cvt-run');
      await until(page, () => window.__bridge.calls.filter(([c]) => c === 'probe_glb').length === 1);
      await new Promise((r) => setTimeout(r, 100));
      assert.equal((await dialog(page)).result, 'Done in 1.0s\nOutput: /m/a.glb');
    });
  }
});

test('Cancel stops the converter: the log ends with "Cancelled." and the error line, the bar at 0 %, no Convert', async () => {
  await withDialog({ dialogAnswer: '/m/House.skp', hold: ['convert_skp'] }, async (page) => {
    await browse(page);
    await until(page, () => !document.getElementById('cvt-run').hidden);
    await page.click('#cvt-run');
    await until(page, () => !!window.__bridge.held.convert_skp?.length);
    await emit(page, ['a', 'b', 'c']);
    await page.click('#cvt-cancel');
    await until(page, () => window.__bridge.calls.some(([c]) => c === 'cancel_convert'));
    assert.equal((await dialog(page)).cancel, false);
    await page.evaluate(() => window.__bridge.release('convert_skp', undefined, 'ductrel failed (-9): '));
    await until(page, () => /Error: /.test(document.getElementById('cvt-log').textContent));
    const d = await dialog(page);
    assert.equal(d.log, 'a\nb\nc\n\nCancelled.\n\nError: ductrel failed (-9): ');
    assert.deepEqual([d.fill, d.run, d.cancel, d.openNow, d.result], ['0%', false, false, false, null]);
  });
});

test('a second run starts with an empty log; closing during a run leaves it running and its result in the dialog', async () => {
  await withDialog({ dialogAnswer: '/m/House.skp', hold: ['convert_skp'] }, async (page) => {
    await browse(page);
    await until(page, () => !document.getElementById('cvt-run').hidden);
    await page.click('#cvt-run');
    await until(page, () => window.__bridge.held.convert_skp?.length === 1);
    await emit(page, ['first run']);
    await page.evaluate(() => window.__bridge.release('convert_skp', undefined, 'failed'));
    await until(page, () => /Error: failed/.test(document.getElementById('cvt-log').textContent));
    await browse(page);
    await until(page, () => !document.getElementById('cvt-run').hidden);
    await page.click('#cvt-run');
    await until(page, () => window.__bridge.held.convert_skp?.length === 1);
    assert.equal((await dialog(page)).log, '');
    await emit(page, ['second run']);
    await page.click('#btn-cvt-close');
    assert.equal((await dialog(page)).open, false);
    await page.evaluate((glb) => window.__bridge.release('convert_skp', { glb, seconds: 0.04 }), small);
    await until(page, () => !document.getElementById('cvt-open').hidden);
    const d = await dialog(page);
    assert.deepEqual([d.open, d.log, d.result], [false, 'second run\n', 'Done in 0.0s\nOutput: ' + small]);
    // Open now loads the output through the core and closes the dialog.
    await page.evaluate(() => window.openConvertModal());
    await page.evaluate(() => { document.getElementById('cvt-open').hidden = false; });
    const loaded = page.evaluate(() => new Promise((r) => window.addEventListener('reader-loaded', (e) => r(e.detail), { once: true })));
    await page.click('#cvt-open');
    assert.deepEqual(await loaded, { name: 'small.glb', triangles: 72 });
    assert.equal((await dialog(page)).open, false);
  });
});

test('without the desktop program Browse only says that converting needs it', async () => {
  const s = await openPage({ browser, bridge: { desktop: false } });
  try {
    await s.page.evaluate(() => { window.openConvertModal(); window.cvtBrowse(); window.cvtRun(); });
    assert.equal(await s.page.textContent('#vtoast'), 'Converting needs the Quenwick 3D desktop program');
    assert.equal((await dialog(s.page)).path, '');
  } finally { await s.close(); }
});
