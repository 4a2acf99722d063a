// Start-up status, watchdog, shell detection, build mark, error log and the start-page rewrite.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, until } from './harness.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const ovState = (page) => page.evaluate(() => {
  const ov = document.getElementById('overlay');
  return { state: ov.dataset.state, busy: ov.getAttribute('aria-busy'), msg: ov.querySelector('.ov-msg').textContent,
    hidden: ov.classList.contains('hd'), spin: getComputedStyle(ov.querySelector('.spin')).display };
});

test('a page that starts shows the welcome message, idle, not busy, no spinner', async () => {
  const s = await openPage({ browser });
  try {
    assert.deepEqual(await ovState(s.page), { state: 'idle', busy: 'false', msg: 'Drop a .glb, .skp or .ifc file, or click Open.', hidden: false, spin: 'none' });
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

test('readerStatus loading with an empty message keeps the text and shows the spinner; hidden hides', async () => {
  const s = await openPage({ browser });
  try {
    await s.page.evaluate(() => window.readerStatus('loading', ''));
    const st = await ovState(s.page);
    assert.equal(st.msg, 'Drop a .glb, .skp or .ifc file, or click Open.');
    assert.equal(st.busy, 'true');
    assert.notEqual(st.spin, 'none');
    await s.page.evaluate(() => window.readerStatus('hidden'));
    const h = await ovState(s.page);
    assert.equal(h.hidden, true);
    assert.equal(h.msg, st.msg);
    await s.page.evaluate(() => window.readerStatus('error', '<b>x</b>'));
    assert.equal((await ovState(s.page)).msg, '<b>x</b>');
  } finally { await s.close(); }
});

test('a module that cannot be fetched reports that a required script could not load', async () => {
  const s = await openPage({ browser, waitReady: false,
    beforeGoto: (page) => page.route('**/vendor/three/three.module.js', (r) => r.abort()) });
  try {
    await s.page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'error');
    assert.equal((await ovState(s.page)).msg, '3D engine could not start: a required script could not load.');
  } finally { await s.close(); }
});

// A module whose fetch never ends holds the start-up: the watchdog and the early error
// listeners are then seen alone. The reader shell is left out: it would start on the tests'
// own "reader:ready", without the core it wraps.
const stalled = (extra) => openPage({ browser, waitReady: false, gotoWait: 'commit', beforeGoto: async (page) => {
  // Paused: an installed clock otherwise also runs on with real time, and a loaded machine's slow
  // start would count towards the 20 s.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  await page.route('**/qw3d-elevation.js', () => {});
  await page.route('**/reader.js', (r) => r.fulfill({ contentType: 'text/javascript', body: '' }));
  await extra?.(page);
} });

test('without reader:ready in 20 s the watchdog message shows; a late ready restores the welcome', async () => {
  const s = await stalled();
  try {
    await until(s.page, () => typeof window.readerStatus === 'function');
    await s.page.clock.runFor(19000);
    assert.equal((await ovState(s.page)).state, 'idle');
    await s.page.clock.runFor(1500);
    assert.deepEqual([(await ovState(s.page)).state, (await ovState(s.page)).msg],
      ['error', '3D engine could not start: initialization did not finish. Check WebGL support and restart the app.']);
    await s.page.evaluate(() => document.dispatchEvent(new Event('reader:ready')));
    assert.deepEqual([(await ovState(s.page)).state, (await ovState(s.page)).msg], ['idle', 'Drop a .glb, .skp or .ifc file, or click Open.']);
  } finally { await s.close(); }
});

test('before ready a text rejection shows the engine prefix and the text; a broken image changes nothing', async () => {
  const s = await stalled();
  try {
    await until(s.page, () => typeof window.readerStatus === 'function');
    await s.page.evaluate(() => new Promise((r) => { const i = new Image(); i.onerror = r; i.src = '/nothing.png?x'; document.body.appendChild(i); }));
    await s.page.evaluate(() => new Promise((r) => { const i = document.createElement('img'); i.onerror = r; i.src = 'data:image/png;base64,AAAA'; document.body.appendChild(i); }));
    assert.equal((await ovState(s.page)).state, 'idle');
    await s.page.evaluate(() => { Promise.reject('plain reason'); });
    await until(s.page, () => document.getElementById('overlay').dataset.state === 'error');
    assert.equal((await ovState(s.page)).msg, '3D engine could not start: plain reason');
  } finally { await s.close(); }
});

test('in a plain browser nothing is written and the exposure and key light read-outs follow the sliders', async () => {
  const s = await openPage({ browser, bridge: { desktop: false } });
  try {
    const r = await s.page.evaluate(() => {
      window.setExposure('0.4'); window.setKeyLight('3.5');
      return { desktop: !!window.__MOXILYN_BRIDGE__, calls: window.__bridge.calls.length,
        exp: document.getElementById('exposure-val').textContent, key: document.getElementById('keylight-val').textContent };
    });
    assert.deepEqual(r, { desktop: false, calls: 0, exp: '0.40\u00d7', key: '3.50' });
  } finally { await s.close(); }
});

test('on the desktop the build mark is written and two errors in one tick give two log lines', async () => {
  const s = await openPage({ browser, rewrite: false });
  try {
    assert.equal(await s.page.evaluate(() => window.__bridge.files['C:\\build\\build-id.txt']),
      'BUILD 2026-08-24 \u2014 section-depth:true \u2014 fine-slider:true \u2014 projected-lines:true\n');
    await s.page.evaluate(() => { setTimeout(() => { throw new Error('first'); }); setTimeout(() => { throw new Error('second'); }); });
    await s.page.waitForFunction(() => (window.__bridge.files['C:\\build\\moxilyn-errors.log'] ?? '').includes('second'));
    const log = await s.page.evaluate(() => window.__bridge.files['C:\\build\\moxilyn-errors.log']);
    const lines = log.split('\n').filter((l) => /^\[\d{4}-\d\d-\d\dT[\d:.]+Z\] uncaught: /.test(l));
    assert.equal(lines.length, 2);
    assert.match(lines[0], /first/);
    assert.match(lines[1], /second/);
  } finally { await s.close(); }
});

test('the served page carries the automation object and answers the build mark in the page', async () => {
  const s = await openPage({ browser, rewrite: true });
  try {
    const r = await s.page.evaluate(() => ({ qw3d: typeof window.qw3d,
      nativeBuildMark: window.__bridge.calls.some(([c, a]) => c === 'write_text_file' && /build-id/.test(a.path)) }));
    assert.deepEqual(r, { qw3d: 'object', nativeBuildMark: false });
  } finally { await s.close(); }
});

test('a dropped .skp goes to the automation open in the served page and gets the toast in the stored page', async () => {
  const served = await openPage({ browser, rewrite: true });
  try {
    await served.page.evaluate(() => window.__bridge.emit('moxilyn://drag-drop', { paths: ['/m/House.skp'] }));
    await served.page.waitForFunction(() => window.__bridge.calls.some(([c]) => c === 'convert_skp'));
  } finally { await served.close(); }
  const stored = await openPage({ browser, rewrite: false, bridge: { desktop: true, bridgeListen: true } });
  try {
    await stored.page.evaluate(() => window.__bridge.emit('moxilyn://drag-drop', { paths: ['/m/House.SKP'] }));
    assert.equal(await stored.page.textContent('#vtoast'), 'Use Convert\u2026 to turn a .skp into a .glb first');
    assert.equal(await stored.page.evaluate(() => window.__bridge.calls.some(([c]) => c === 'probe_glb')), false);
  } finally { await stored.close(); }
});

test('in the served page a dropped .glb is opened through the automation object', async () => {
  const dir = tmpDir('drop');
  const f = writeModel(dir, 'dropped', smallModel());
  const s = await openPage({ browser, rewrite: true });
  try {
    await s.page.evaluate((p) => window.__bridge.emit('moxilyn://drag-drop', { paths: [p] }), f);
    await until(s.page, () => window.psState().entries.length === 6);
    assert.equal(await s.page.evaluate(() => window.qw3d.status().path), f);
  } finally { await s.close(); rmDir(dir); }
});
