// Reader shell: header, menus and toolbar with their actions, the open road with its exact
// command arguments, recent models, community links, the Model tree fallback and loadModel.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { launch, openPage, until } from './harness.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser, dir, small, noTree;
before(async () => {
  browser = await launch();
  dir = tmpDir('shell');
  small = writeModel(dir, 'small', smallModel());
  // An index file of the older kind, without tree nodes.
  noTree = writeModel(dir, 'noTree', smallModel({ indexPatch: (index) => { delete index.nodes; } }));
});
after(async () => { await browser.close(); rmDir(dir); });

const CONFIG = JSON.parse(readFileSync(new URL('../reader/reader-config.json', import.meta.url), 'utf8'));
const ready = async (bridge = { desktop: true }, more = {}) => {
  const s = await openPage({ browser, bridge, viewport: { width: 1600, height: 950 }, ...more });
  await s.page.waitForSelector('#reader-header');
  return s;
};
const ovMsg = (page) => page.textContent('#overlay .ov-msg');
const calls = (page, cmd) => page.evaluate((c) => window.__bridge.calls.filter(([n]) => n === c).map(([, a]) => a), cmd);
const loaded = (page) => page.evaluate(() => new Promise((resolve) => {
  window.addEventListener('reader-loaded', (e) => resolve(e.detail), { once: true });
}));

test('the header holds the word mark, four menus of disclosure elements and About; the toolbar eleven tools', async () => {
  const s = await ready();
  try {
    const r = await s.page.evaluate(() => {
      const nav = document.querySelector('#reader-header nav');
      return {
        first: document.getElementById('app').firstElementChild.id,
        brand: [document.querySelector('.reader-brand img').alt, document.querySelector('.reader-brand').textContent],
        label: nav.getAttribute('aria-label'),
        menus: [...nav.querySelectorAll('details')].map((d) => [d.getAttribute('name'), d.querySelector('summary').textContent,
          [...d.querySelectorAll('.menu > *')].map((e) => [e.tagName, e.textContent, e.dataset.action ?? null])]),
        last: [nav.lastElementChild.tagName, nav.lastElementChild.textContent, nav.lastElementChild.dataset.action],
        tools: [...document.querySelectorAll('#topbar .reader-tool')].map((b) => [b.textContent, b.dataset.action,
          b.querySelector('svg path').getAttribute('d'), b.querySelector('svg').getAttribute('aria-hidden')]),
        afterTools: document.querySelector('#topbar .reader-tool:last-of-type').nextElementSibling.id,
        feedbackTitles: [...document.querySelectorAll('[data-action="feedback"]')].map((e) => e.title),
        helpLink: nav.querySelector('a').getAttribute('href'),
        title: document.title,
        accept: document.querySelector('body > input[type="file"]').accept,
        welcome: [document.querySelector('#overlay').firstElementChild.getAttribute('src'),
          document.querySelector('#overlay').lastElementChild.textContent, document.querySelector('#overlay').lastElementChild.getAttribute('href')],
      };
    });
    assert.equal(r.first, 'reader-header');
    assert.deepEqual(r.brand, ['Quenwick 3D', 'Quenwick 3D']);
    assert.equal(r.label, 'Main menu');
    const B = (label, action) => ['BUTTON', label, action];
    assert.deepEqual(r.menus, [
      ['reader-menu', 'File', [B('Open…', 'open'), B('Open recent', 'recent'), B('Close model', 'btn-close'),
        B('Convert to GLB…', 'btn-convert'), B('Export GLB…', 'btn-save'), B('Export PNG…', 'btn-png')]],
      ['reader-menu', 'View', [B('Fit model', 'btn-fit'), B('Reset camera', 'btn-reset'), B('Top', 'btn-top'), B('Front', 'btn-front'),
        B('Perspective / Orthographic', 'btn-ortho'), B('Solid render', 'solid'), B('Wireframe render', 'wireframe'),
        B('Sections', 'btn-sec'), B('Light / Dark / High contrast', 'btn-theme')]],
      ['reader-menu', 'Tools', [B('Select objects', 'select'), B('Measure distance', 'btn-dim'), B('Measure area', 'btn-area'),
        B('Measure angle', 'btn-angle'), B('Section', 'btn-sec'), B('Hide selected', 'hide'), B('Isolate selected', 'isolate'),
        B('Show all', 'show')]],
      ['reader-menu', 'Help', [B('Send Feedback', 'feedback'), ['A', 'Join Discord', null], B('About Quenwick 3D', 'btn-about')]],
    ]);
    assert.deepEqual(r.last, ['BUTTON', 'About', 'btn-about']);
    const P = { close: 'M6 6l12 12 M18 6L6 18', open: 'M3 7h7l2 3h9l-3 10H3z M3 7V4h7l2 3', fit: 'M8 3H3v5 M16 3h5v5 M3 16v5h5 M21 16v5h-5 M8 8h8v8H8z',
      select: 'M4 4h6 M4 4v6 M20 4h-6 M20 4v6 M4 20h6 M4 20v-6 M20 20h-6 M20 20v-6', measure: 'M3 16L16 3l5 5L8 21z M8 11l3 3 M12 7l3 3',
      section: 'M4 4h16v16H4z M2 12h20', hide: 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12 M3 3l18 18', feedback: 'M3 4h18v13H9l-6 4z M7 8h10 M7 12h7' };
    assert.deepEqual(r.tools, [['Open', 'open', P.open], ['Fit', 'btn-fit', P.fit], ['Select', 'select', P.select], ['Measure', 'btn-dim', P.measure],
      ['Section', 'btn-sec', P.section], ['Elevation', 'btn-elevation', P.section], ['Hide', 'hide', P.hide], ['Isolate', 'isolate', P.fit],
      ['Show all', 'show', P.fit], ['Close', 'btn-close', P.close], ['Feedback', 'feedback', P.feedback]].map((t) => [...t, 'true']));
    assert.equal(r.afterTools, 'file-title');
    assert.deepEqual(r.feedbackTitles, Array(2).fill('Report a bug or suggest a feature on our Discord'));
    assert.equal(r.helpLink, CONFIG.discordUrl);
    assert.equal(r.title, 'Quenwick 3D 0.2.4');
    assert.match(r.accept, /\.skp/);
    assert.deepEqual(r.welcome, ['brand/logo-3d.svg', 'Join Discord', CONFIG.discordUrl]);
    const sizes = await s.page.evaluate(() => [...document.querySelectorAll('.reader-tool')].map((b) => {
      const r = b.getBoundingClientRect(); return r.width >= 70 && r.height >= 60;
    }));
    assert.deepEqual(sizes, Array(11).fill(true));
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

test('a menu entry runs its action and closes every menu; one menu open closes the others; Escape closes', async () => {
  const s = await ready();
  try {
    const open = () => s.page.evaluate(() => [...document.querySelectorAll('details[name="reader-menu"]')].filter((d) => d.open).map((d) => d.querySelector('summary').textContent));
    await s.page.click('summary:text("File")');
    assert.deepEqual(await open(), ['File']);
    await s.page.click('summary:text("View")');
    assert.deepEqual(await open(), ['View']);
    await s.page.evaluate(() => { window.__fit = 0; window.fitAll = () => { window.__fit++; }; });
    await s.page.click('.menu button:text("Fit model")');
    assert.deepEqual([await open(), await s.page.evaluate(() => window.__fit)], [[], 1]);
    await s.page.click('summary:text("Tools")');
    await s.page.keyboard.press('Escape');
    assert.deepEqual(await open(), []);
    // An action id of the shell's own, and one that names a legacy button.
    await s.page.evaluate(() => { window.__pick = 0; window.togglePickTool = () => { window.__pick++; }; window.__sec = 0; window.toggleSec = () => { window.__sec++; }; });
    await s.page.click('.reader-tool[data-action="select"]');
    await s.page.click('.reader-tool[data-action="btn-sec"]');
    assert.deepEqual(await s.page.evaluate(() => [window.__pick, window.__sec]), [1, 1]);
    await s.page.evaluate(() => window.readerShell.run('no-such-element'));
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

test('Ctrl+O and Command+O open the native dialog with the models filter; with Shift nothing happens; a cancel changes nothing', async () => {
  const s = await ready();
  try {
    const before = [await ovMsg(s.page), await s.page.getAttribute('#overlay', 'data-state')];
    await s.page.keyboard.press('Control+o');
    await s.page.keyboard.press('Meta+o');
    await s.page.keyboard.press('Control+Shift+O');
    await until(s.page, () => window.__bridge.calls.filter(([c]) => c === 'plugin:dialog|open').length >= 2);
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual(await calls(s.page, 'plugin:dialog|open'), Array(2).fill({ options: { multiple: false,
      filters: [{ name: '3D models', extensions: ['glb', 'gltf', 'skp', 'ifc'] }] } }));
    assert.deepEqual([await ovMsg(s.page), await s.page.getAttribute('#overlay', 'data-state')], before);
  } finally { await s.close(); }
});

test('File > Open… on House.SKP converts with textures and edges, no hidden objects, threshold 2, then loads the GLB', async () => {
  const s = await ready({ desktop: true, dialogAnswer: '/models/House.SKP', convert: null, hold: ['convert_skp'] });
  try {
    const done = loaded(s.page);
    await s.page.click('summary:text("File")');
    await s.page.click('.menu button:text("Open…")');
    await until(s.page, () => !!window.__bridge.held.convert_skp?.length);
    assert.equal(await ovMsg(s.page), 'Opening House.SKP\u2026');
    assert.equal(await s.page.getAttribute('#overlay', 'data-state'), 'loading');
    assert.deepEqual(await calls(s.page, 'convert_skp'), [{ path: '/models/House.SKP', textures: true, edges: true, keepHidden: false, batchThreshold: 2 }]);
    await s.page.evaluate((glb) => window.__bridge.release('convert_skp', { glb, seconds: 0.5 }), small);
    assert.deepEqual(await done, { name: 'small.glb', triangles: 72 });
    assert.deepEqual((await calls(s.page, 'probe_glb')).map((a) => a.path), [small]);
  } finally { await s.close(); }
});

test('a failed .skp conversion through File > Open… ends with "Could not open file: " and the converter\'s text', async () => {
  const text = 'ductrel failed (1): parse failed: bad header';
  const s = await ready({ desktop: true, dialogAnswer: '/m/broken.skp', fail: { convert_skp: text } });
  try {
    await s.page.evaluate(() => window.reader.open());
    assert.equal(await ovMsg(s.page), 'Could not open file: ' + text);
    assert.equal(await s.page.getAttribute('#overlay', 'data-state'), 'error');
  } finally { await s.close(); }
});

test('an .ifc path goes through convert_ifc with its PROGRESS lines, then its GLB is loaded; the subscription ends', async () => {
  const s = await ready({ desktop: true, hold: ['convert_ifc'] });
  try {
    const done = loaded(s.page);
    const opened = s.page.evaluate(() => window.reader.openPath('C:\\models\\Tower.IFC').then(() => 'ok', (e) => 'failed ' + e));
    await until(s.page, () => !!window.__bridge.held.convert_ifc?.length);
    assert.equal(await ovMsg(s.page), 'Opening Tower.IFC\u2026');
    const emit = (p) => s.page.evaluate((x) => window.__bridge.emit('convert://progress', x), p);
    await emit('PROGRESS 40 Reading geometry');
    assert.equal(await ovMsg(s.page), 'Preparing IFC (40%) \u2014 Reading geometry');
    for (const p of ['PROGRESS forty Reading', 'progress 50 Lower case', 'x PROGRESS 60 y', 'PROGRESS 70', 'PROGRESS  80 two blanks']) await emit(p);
    assert.equal(await ovMsg(s.page), 'Preparing IFC (40%) \u2014 Reading geometry');
    assert.deepEqual(await calls(s.page, 'convert_ifc'), [{ path: 'C:\\models\\Tower.IFC' }]);
    await s.page.evaluate((glb) => window.__bridge.release('convert_ifc', { glb, seconds: 2 }), small);
    assert.deepEqual(await done, { name: 'small.glb', triangles: 72 });
    assert.equal(await opened, 'ok');
    assert.equal(await s.page.evaluate(() => (window.__bridge.listeners['convert://progress'] ?? []).length), 0);
  } finally { await s.close(); }
});

test('a path of another kind is read through the asset address and loaded as a file; a missing one fails with HTTP 404', async () => {
  const s = await ready();
  try {
    const copy = path.join(dir, 'copy.model');
    const { copyFileSync } = await import('node:fs');
    copyFileSync(small, copy);
    const r = await s.page.evaluate((p) => window.reader.openPath(p).then((d) => d, (e) => 'failed ' + e.message), copy);
    assert.deepEqual(r, { name: 'copy.model', triangles: 72 });
    const missing = path.join(dir, 'none.model');
    const f = await s.page.evaluate((p) => window.reader.openPath(p).then(() => 'ok', (e) => e.message), missing);
    assert.equal(f, 'HTTP 404');
    assert.equal(await ovMsg(s.page), 'Could not open ' + missing + ': HTTP 404');
  } finally { await s.close(); }
});

test('Hide, Isolate and Show all write their lines in the Model tree; without a selection nothing is hidden', async () => {
  const s = await ready();
  try {
    await s.page.evaluate((p) => window.reader.openPath(p), small);
    const line = () => s.page.textContent('#tree-sel');
    await s.page.click('.reader-tool[data-action="hide"]');
    assert.equal(await line(), 'Select an object in Model tree first.');
    await s.page.evaluate(() => {
      window.__cleared = 0;
      const clear = window.reader.clearSelection;
      window.reader.clearSelection = () => { window.__cleared++; clear(); };
      window.reader.visibility = (a) => (a === 'show' ? 0 : 3);
    });
    await s.page.click('.reader-tool[data-action="hide"]');
    assert.equal(await line(), 'Hidden: 3 objects');
    await s.page.click('.reader-tool[data-action="isolate"]');
    assert.equal(await line(), 'Isolated: 3 objects');
    assert.equal(await s.page.evaluate(() => window.__cleared), 2);
    await s.page.click('.reader-tool[data-action="show"]');
    assert.equal(await line(), 'Showing all 6 objects');
    // An IFC model takes the three actions itself.
    await s.page.evaluate(() => { window.__ifc = []; window.reader.ifc = { action: (k) => { window.__ifc.push(k); return true; } }; });
    for (const a of ['hide', 'isolate', 'show']) await s.page.click(`.reader-tool[data-action="${a}"]`);
    assert.deepEqual(await s.page.evaluate(() => window.__ifc), ['hide', 'isolate', 'show']);
    assert.equal(await line(), 'Showing all 6 objects');
  } finally { await s.close(); }
});

test('a model without tree nodes lists its meshes in the Model tree; unnamed ones as Mesh n; a click selects', async () => {
  const s = await ready();
  try {
    await s.page.evaluate((p) => window.reader.openPath(p), noTree);
    const r = await s.page.evaluate(() => {
      const meshes = window.reader.meshes();
      meshes[0].name = '';
      meshes[2].name = '';
      window.treePanelLoad();
      return { labels: [...document.querySelectorAll('#tree-list button')].map((b) => b.textContent), n: meshes.length,
        note: document.getElementById('tree-nohier').hidden };
    });
    assert.equal(r.labels.length, r.n);
    assert.equal(r.labels[0], 'Mesh 1');
    assert.equal(r.labels[2], 'Mesh 3');
    assert.equal(r.note, true);
    await s.page.evaluate(() => { window.__sel = []; window.reader.selectMesh = (m) => window.__sel.push(m.uuid); });
    await s.page.click('#tree-list button >> nth=1');
    assert.equal(await s.page.textContent('#tree-sel'), 'Selected: ' + r.labels[1]);
    assert.equal(await s.page.evaluate(() => window.__sel.length), 1);
  } finally { await s.close(); }
});

// Recent records straight into the store, with distinct times.
const putRecords = (page, names) => page.evaluate((list) => new Promise((resolve, reject) => {
  const rq = indexedDB.open('quenwick3d', 1);
  rq.onupgradeneeded = () => rq.result.createObjectStore('recent', { keyPath: 'name' });
  rq.onerror = () => reject(rq.error);
  rq.onsuccess = () => {
    const tx = rq.result.transaction('recent', 'readwrite');
    list.forEach((name, i) => tx.objectStore('recent').put({ name, file: new File([new Uint8Array(4)], name), time: 1000 + i }));
    tx.oncomplete = () => { rq.result.close(); resolve(); };
  };
}), names);
const recentList = (page) => page.evaluate(() => [...document.querySelectorAll('#recent-dialog button')].map((b) => b.textContent));

test('Open recent lists the 10 newest of 12 stored models, newest first; an empty store says so', async () => {
  const s = await ready();
  try {
    await s.page.click('summary:text("File")');
    await s.page.click('.menu button:text("Open recent")');
    await s.page.waitForSelector('#recent-dialog[open]');
    assert.equal(await s.page.textContent('#recent-dialog h2'), 'Open recent');
    assert.equal(await s.page.textContent('#recent-dialog p'), 'No recent models yet.');
    assert.deepEqual(await recentList(s.page), ['Close']);
    await s.page.click('#recent-dialog button:text("Close")');
    await putRecords(s.page, Array.from({ length: 12 }, (_, i) => `m${i}.glb`));
    await s.page.evaluate(() => window.readerShell.showRecent());
    await s.page.waitForSelector('#recent-dialog[open]');
    assert.deepEqual(await recentList(s.page), [...Array.from({ length: 10 }, (_, i) => `m${11 - i}.glb`), 'Close']);
    assert.equal(await s.page.evaluate(() => document.querySelectorAll('#recent-dialog').length), 1);
  } finally { await s.close(); }
});

test('a .glb chosen in the page\'s file picker is recorded with its bytes and reopens from Open recent', async () => {
  const s = await ready({ desktop: false });
  try {
    await s.page.setInputFiles('body > input[type="file"]', [small, small.replace(/\.glb$/, '.index.json')]);
    await until(s.page, () => document.getElementById('file-title').textContent.startsWith('small.glb'));
    await s.page.evaluate(() => window.closeModel());
    const names = await s.page.evaluate(() => new Promise((resolve) => {
      const rq = indexedDB.open('quenwick3d', 1);
      rq.onsuccess = () => {
        const g = rq.result.transaction('recent').objectStore('recent').getAll();
        g.onsuccess = () => resolve(g.result.map((r) => [r.name, r.file.size, typeof r.time]));
      };
    }));
    assert.deepEqual(names, [['small.glb', readFileSync(small).length, 'number']]);
    const done = loaded(s.page);
    await s.page.evaluate(() => window.readerShell.showRecent());
    await s.page.click('#recent-dialog button:text("small.glb")');
    assert.deepEqual(await done, { name: 'small.glb', triangles: 72 });
    assert.equal(await s.page.evaluate(() => document.getElementById('recent-dialog').open), false);
  } finally { await s.close(); }
});

test('community links open through the shell\'s link opener; a refused opener alerts; without the shell a new window', async () => {
  const s = await ready();
  try {
    await s.page.click('summary:text("Help")');
    await s.page.click('.menu a:text("Join Discord")');
    await s.page.click('.reader-tool[data-action="feedback"]');
    await until(s.page, () => window.__bridge.calls.filter(([c]) => c === 'plugin:shell|open').length === 2);
    assert.deepEqual(await calls(s.page, 'plugin:shell|open'), [{ path: CONFIG.discordUrl }, { path: CONFIG.feedbackUrl }]);
    // The welcome screen's link never reaches the overlay's open dialog nor the link routing.
    await s.page.evaluate(() => { document.querySelector('#overlay > a').addEventListener('click', (e) => e.preventDefault()); });
    await s.page.click('#overlay > a');
    await new Promise((r) => setTimeout(r, 100));
    assert.equal((await calls(s.page, 'plugin:shell|open')).length, 2);
    assert.equal((await calls(s.page, 'plugin:dialog|open')).length, 0);
  } finally { await s.close(); }
  const refused = await ready({ desktop: true, fail: { 'plugin:shell|open': 'not allowed to open' } });
  try {
    const alerted = new Promise((r) => refused.page.once('dialog', (d) => { r(d.message()); d.dismiss(); }));
    await refused.page.evaluate(() => window.readerShell.openFeedback());
    assert.equal(await alerted, 'Could not open your browser. Please try again.');
  } finally { await refused.close(); }
  const browserOnly = await ready({ desktop: false });
  try {
    const r = await browserOnly.page.evaluate(() => {
      const got = [];
      window.open = (...a) => { got.push(a); return null; };
      window.readerShell.openFeedback();
      return got;
    });
    assert.deepEqual(r, [[CONFIG.feedbackUrl, '_blank', 'noopener']]);
    // Without the shell, Open clicks the page's own file picker.
    const chooser = browserOnly.page.waitForEvent('filechooser');
    await browserOnly.page.click('.reader-tool[data-action="open"]');
    assert.equal((await chooser).isMultiple(), true);
  } finally { await browserOnly.close(); }
});

test('loadModel settles with its own load: limit 0 never times out, a short limit does, the default after 120 s', async () => {
  const s = await ready();
  try {
    const r = await s.page.evaluate(async () => {
      window.reader.load = () => new Promise(() => {});
      const f = new File([new Uint8Array(4)], 'x.glb');
      const short = await window.readerShell.loadModel(f, 50).then(() => 'ok', (e) => e.message);
      let none = 'pending';
      window.readerShell.loadModel(f, 0).then(() => { none = 'ok'; }, (e) => { none = e.message; });
      // Another load's outcome is not this one's.
      window.dispatchEvent(new CustomEvent('reader-loaded', { detail: { name: 'other.glb', triangles: 1 } }));
      await new Promise((res) => setTimeout(res, 300));
      return { short, none };
    });
    assert.equal(r.short, 'Model loading timed out.');
    assert.equal(r.none, 'pending');
    await s.page.clock.install();
    const slow = s.page.evaluate(() => {
      window.reader.load = () => new Promise(() => {});
      return window.readerShell.loadModel(new File([new Uint8Array(4)], 'z.glb')).then(() => 'ok', (e) => e.message);
    });
    await s.page.clock.runFor(119000);
    await s.page.clock.runFor(2000);
    assert.equal(await slow, 'Model loading timed out.');
  } finally { await s.close(); }
});

test('a load call that throws rejects at once; a GLB load settles with its own answer, an IFC load with its events', async () => {
  const s = await ready();
  try {
    const r = await s.page.evaluate(async () => {
      const outcome = (name) => window.readerShell.loadModel(new File([], name), 0).then((d) => d, (e) => 'failed ' + e.message);
      window.reader.load = () => { throw new Error('no loader'); };
      const thrown = await outcome('a.glb');
      // Another load's events while this one runs change nothing.
      window.reader.load = () => new Promise((res) => setTimeout(() => {
        window.dispatchEvent(new CustomEvent('reader-load-error', { detail: 'other file' }));
        window.dispatchEvent(new CustomEvent('reader-loaded', { detail: { name: 'b.glb', triangles: 9 } }));
        res({ loaded: false, detail: 'broken file' });
      }, 10));
      const failed = await outcome('b.glb');
      window.reader.load = () => Promise.resolve({ loaded: true, detail: { name: 'c.glb', triangles: 3 } });
      const ok = await outcome('c.glb');
      window.reader.load = () => new Promise((res) => setTimeout(() => {
        window.dispatchEvent(new CustomEvent('reader-load-error', { detail: 'bad IFC' }));
        res();
      }, 10));
      const ifc = await outcome('d.ifc');
      return { thrown, failed, ok, ifc };
    });
    assert.deepEqual(r, { thrown: 'failed no loader', failed: 'failed broken file', ok: { name: 'c.glb', triangles: 3 }, ifc: 'failed bad IFC' });
  } finally { await s.close(); }
});

for (const [what, body] of [['missing', null], ['not JSON', '{ "app": ']]) {
  test(`a configuration that is ${what} stops the start with the start-up message and no header`, async () => {
    const s = await openPage({ browser, beforeGoto: (page) => page.route('**/reader-config.json',
      (r) => (body === null ? r.fulfill({ status: 404, body: '' }) : r.fulfill({ contentType: 'application/json', body }))) });
    try {
      await until(s.page, () => document.getElementById('overlay').dataset.state === 'error');
      const msg = await ovMsg(s.page);
      assert.match(msg, /^Quenwick 3D could not finish starting: \S/);
      if (body === null) assert.equal(msg, 'Quenwick 3D could not finish starting: reader-config.json: HTTP 404');
      assert.equal(await s.page.evaluate(() => !!document.getElementById('reader-header')), false);
      assert.equal(await s.page.evaluate(() => document.querySelectorAll('.side-tab').length), 11);
    } finally { await s.close(); }
  });
}
