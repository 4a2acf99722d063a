// The page's layout, reader shell, Convert dialog and themes in the real moxilyn window under
// Xvfb, driven with the real pointer and the GTK dialogs: File > Open… on a copy of samples/
// converts house.skp and shows it; File > Convert to GLB… converts it again with its log and bar
// while a slow stand-in converter talks, and "Open now" opens the result; View > Light / Dark /
// High contrast cycles the modes. Screenshots of each step are kept in WINDOW_SHOTS (default:
// a folder in the temporary directory).
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync, chmodSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchWindow, REPO } from '../../shell/app/tests/window_driver.mjs';
import { readPng, differingFraction } from './png.mjs';

const SHOTS = process.env.WINDOW_SHOTS ?? path.join(os.tmpdir(), 'quenwick-window-shots');
let win, dir, model;
before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  dir = mkdtempSync(path.join(os.tmpdir(), 'moxilyn-page-shell-'));
  mkdirSync(path.join(dir, 'samples'));
  model = path.join(dir, 'samples', 'house.skp');
  copyFileSync(path.join(REPO, 'samples/house.skp'), model);
  // A converter that talks for six seconds before it converts, so its progress can be watched.
  const real = process.env.MOXILYN_DUCTREL ?? path.join(REPO, 'build/bin/ductrel');
  const slow = path.join(dir, 'slow-ductrel');
  writeFileSync(slow, '#!/usr/bin/env bash\nfor i in $(seq 1 60); do echo "[   $i.0s] step $i of the stand-in converter"; sleep 0.1; done\n' +
    `exec ${JSON.stringify(real)} "$@"\n`);
  chmodSync(slow, 0o755);
  win = await launchWindow({ env: { MOXILYN_DUCTREL: slow, MESA_SHADER_CACHE_DISABLE: 'true' } });
  await win.waitFor(() => !!document.getElementById('reader-header') && document.querySelectorAll('.reader-tool').length === 11, [], { timeout: 60000 });
});
after(async () => {
  await win?.close();
  rmSync(dir, { recursive: true, force: true });
});

const centre = (sel) => win.eval((sel) => {
  const r = document.querySelector(sel).getBoundingClientRect();
  return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
}, sel);
const clickOn = async (sel) => win.click(...await centre(sel));
// A menu entry by its label, clicked as a user does: the menu heading, then the entry.
async function menu(title, entry) {
  const at = await win.eval((title) => {
    const d = [...document.querySelectorAll('details[name="reader-menu"]')].find((x) => x.querySelector('summary').textContent === title);
    const s = d.querySelector('summary').getBoundingClientRect();
    return [Math.round(s.x + s.width / 2), Math.round(s.y + s.height / 2)];
  }, title);
  await win.click(...at);
  await win.waitFor((title) => [...document.querySelectorAll('details[name="reader-menu"]')].find((x) => x.open)?.querySelector('summary').textContent === title, [title]);
  const e = await win.eval((entry) => {
    const b = [...document.querySelectorAll('details[open] .menu > button')].find((x) => x.textContent === entry);
    const r = b.getBoundingClientRect();
    return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
  }, entry);
  await win.click(...e);
}
const shot = async (name) => {
  await win.eval(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const file = path.join(SHOTS, name + '.png');
  await win.screenshot(file);
  return file;
};
const shownModel = (name) => win.waitFor((name) => document.getElementById('overlay').classList.contains('hd') &&
  document.getElementById('file-title').textContent.startsWith(name), [name], { timeout: 90000 });

test('the layout stands in the real window: 66, 76, 350 and 36 px; the brand fonts are drawn; mono falls back to the system', async () => {
  const r = await win.eval(async () => {
    const h = (id) => Math.round(document.getElementById(id).getBoundingClientRect().height);
    await document.fonts.ready;
    const mono = document.querySelector('.tree-sel');
    const width = (t) => { const s = document.createElement('span'); s.textContent = t; mono.appendChild(s); const w = s.getBoundingClientRect().width; s.remove(); return w; };
    return {
      sizes: [h('reader-header'), h('topbar'), Math.round(document.getElementById('right-panel').getBoundingClientRect().width), h('status-bar')],
      window: [innerWidth, innerHeight],
      loaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, '')).sort(),
      monoSame: Math.abs(width('iiiiiiii') - width('MMMMMMMM')) < 0.5,
      handlers: document.querySelectorAll('[onclick],[onchange],[oninput]').length,
      tabs: [...document.querySelectorAll('.side-tab')].map((t) => t.textContent),
    };
  });
  assert.deepEqual(r.window, [1600, 950]);
  assert.deepEqual(r.sizes, [66, 76, 350, 36]);
  assert.ok(r.loaded.includes('Be Vietnam Pro') && r.loaded.includes('Baloo 2'), JSON.stringify(r.loaded));
  assert.equal(r.monoSame, true, 'the monospace stack ends in a monospace face');
  assert.equal(r.handlers, 0);
  assert.deepEqual(r.tabs, ['Model tree', 'Properties', 'Measurements']);
  await shot('01-start-light');
});

test('File > Open… through the GTK dialog on samples/ converts house.skp and shows it', async () => {
  await menu('File', 'Open…');
  const dlg = await win.chooseFile(model, { kind: 'file-chooser', action: 'open' });
  await win.waitForGone(dlg);
  await win.waitFor(() => /^Opening house\.skp/.test(document.querySelector('#overlay .ov-msg').textContent) ||
    document.getElementById('overlay').classList.contains('hd'));
  await shownModel('house.glb');
  assert.ok(existsSync(path.join(dir, 'samples', 'house.glb')), 'house.glb beside the chosen model');
  const file = await shot('02-opened');
  assert.ok(differingFraction(readPng(file)) > 0.02);
  assert.ok(await win.eval(() => window.reader.meshes().length > 0));
});

test('File > Convert to GLB… converts with its live log and 2 % a line up to 90 %, then Open now opens the result', async () => {
  const glb = path.join(dir, 'samples', 'house.glb');
  const before = statSync(glb).mtimeMs;
  await menu('File', 'Convert to GLB…');
  await win.waitFor(() => document.getElementById('cvt-overlay').classList.contains('show'));
  await clickOn('#btn-cvt-browse');
  const dlg = await win.chooseFile(model, { kind: 'file-chooser', action: 'open' });
  await win.waitForGone(dlg);
  await win.waitFor(() => !document.getElementById('cvt-run').hidden);
  assert.equal(await win.eval(() => document.getElementById('cvt-path').value), model);
  await clickOn('#cvt-run');
  const progress = () => win.eval(() => ({
    lines: document.getElementById('cvt-log').textContent.split('\n').length - 1,
    fill: document.getElementById('cvt-prog-fill').style.width,
    cancel: !document.getElementById('cvt-cancel').hidden,
  }));
  await win.waitFor(() => document.getElementById('cvt-log').textContent.split('\n').length > 20, [], { timeout: 30000 });
  const mid = await progress();
  assert.equal(mid.cancel, true);
  assert.equal(mid.fill, Math.min(90, 2 * mid.lines) + '%');
  await shot('03-converting');
  await win.waitFor(() => !document.getElementById('cvt-open').hidden, [], { timeout: 60000 });
  const done = await win.eval(() => ({ result: document.getElementById('cvt-result').textContent,
    fill: document.getElementById('cvt-prog-fill').style.width, log: document.getElementById('cvt-log').textContent }));
  assert.match(done.result, new RegExp('^Done in \\d+\\.\\ds\\nOutput: ' + glb.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$'));
  assert.equal(done.fill, '100%');
  assert.match(done.log, /step 60 of the stand-in converter\n[\s\S]*DONE/);
  assert.ok(statSync(glb).mtimeMs > before, 'the dialog wrote the GLB again');
  await shot('04-converted');
  await win.eval(() => { window.__opened = new Promise((r) => window.addEventListener('reader-loaded', (e) => r(e.detail), { once: true })); });
  await clickOn('#cvt-open');
  const detail = await win.waitFor(() => window.__opened, [], { timeout: 60000 });
  assert.equal(detail.name, 'house.glb');
  assert.equal(await win.eval(() => document.getElementById('cvt-overlay').classList.contains('show')), false);
});

// The top-left pixel of the 3D canvas after a frame: the scene background.
const canvasCorner = () => win.eval(() => new Promise((resolve) => {
  const img = new Image();
  img.onload = () => {
    const c = document.createElement('canvas'); c.width = img.width; c.height = img.height;
    const g = c.getContext('2d'); g.drawImage(img, 0, 0);
    resolve(Array.from(g.getImageData(2, 2, 1, 1).data.slice(0, 3)));
  };
  img.src = window.reader.screenshot();
}));
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2);

test('View > Light / Dark / High contrast goes dark, high contrast, light, with each mode\'s page and 3D colours', async () => {
  for (const [mode, attr, bg, canvasBg] of [['dark', 'dark', '#161A23', '#12151C'], ['hc', 'hc', '#000000', '#000000'], ['light', null, '#FFFFFF', '#FBFCFE']]) {
    await menu('View', 'Light / Dark / High contrast');
    await win.waitFor((m) => window.__fenicTheme.get() === m, [mode]);
    const st = await win.eval(() => ({ attr: document.documentElement.getAttribute('data-jx-mode'),
      stored: localStorage.getItem('quenwick3d-jx-mode'), canvas: getComputedStyle(document.documentElement).getPropertyValue('--jx-canvas').trim() }));
    assert.deepEqual(st, { attr, stored: mode, canvas: canvasBg });
    assert.ok(near(await canvasCorner(), hex(canvasBg)), mode + ': 3D background');
    // The window repaints a moment after the page changed: look again until it has.
    let header, view;
    for (let i = 0; i < 20; i++) {
      const png = readPng(await shot('05-theme-' + mode));
      const at = (x, y) => Array.from(png.pixels.subarray((y * png.width + x) * png.channels, (y * png.width + x) * png.channels + 3));
      [header, view] = [at(1500, 33), at(1590, 150)];
      if (near(header, hex(bg)) && near(view, hex(canvasBg))) break;
      await new Promise((r) => setTimeout(r, 250));
    }
    assert.ok(near(header, hex(bg)), mode + ': header ' + header);
    assert.ok(near(view, hex(canvasBg)), mode + ': 3D view in the window ' + view);
  }
  console.log('# screenshots in ' + SHOTS);
});

test('toolbar, side tabs, drag handle, About and Ctrl+O answer real input', async () => {
  await clickOn('.reader-tool[data-action="select"]');
  assert.equal(await win.waitFor(() => window.psState().tool), true);
  await clickOn('.reader-tool[data-action="select"]');
  assert.equal(await win.waitFor(() => !window.psState().tool), true);
  await clickOn('.side-tab[data-panel="info"]');
  // Real input reaches the page a moment after xdotool has sent it.
  await win.waitFor(() => localStorage.getItem('moxv.sidetab') === 'info');
  assert.deepEqual(await win.eval(() => [...document.querySelectorAll('#rp .rpb:not(.collapsed)')].map((b) => b.id)), ['info-panel']);
  await clickOn('.side-tab[data-panel="tree"]');
  const [hx, hy] = await centre('#drag-right');
  const panelWidth = (w) => win.waitFor((w) => Math.round(document.getElementById('right-panel').getBoundingClientRect().width) === w, [w]);
  await win.drag([hx, hy], [hx + 400, hy]);
  await panelWidth(500);
  await win.drag([hx + 150, hy], [20, hy]);
  await panelWidth(160);
  await win.eval(() => { document.getElementById('right-panel').style.width = ''; });
  await clickOn('#reader-header nav > button[data-action="btn-about"]');
  await win.waitFor(() => document.getElementById('about-overlay').classList.contains('show'));
  await shot('06-about');
  await win.click(40, 900);
  await win.waitFor(() => !document.getElementById('about-overlay').classList.contains('show'));
  await win.eval(() => window.openAbout());
  await win.key('Escape');
  await win.waitFor(() => !document.getElementById('about-overlay').classList.contains('show'));
  // Ctrl+O opens the GTK chooser of the models filter; a cancel changes nothing.
  const before = await win.eval(() => document.getElementById('file-title').textContent);
  await win.key('ctrl+o');
  const dlg = await win.waitForDialog({ kind: 'file-chooser', action: 'open' });
  await win.dialogCancel(dlg);
  await win.waitForGone(dlg);
  assert.equal(await win.eval(() => document.getElementById('file-title').textContent), before);
});

test('a model chosen in a page file picker is kept in IndexedDB with its bytes and reopens from File > Open recent', async () => {
  // The page's own file input, as a browser file picker leaves it.
  await win.eval(async (p) => {
    const bytes = await (await fetch(window.__MOXILYN_BRIDGE__.convertFileSrc(p))).blob();
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], 'recent house.glb'));
    const input = document.querySelector('body > input[type="file"]');
    input.files = dt.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, path.join(dir, 'samples', 'house.glb'));
  await shownModel('recent house.glb');
  await win.eval(() => window.closeModel());
  await menu('File', 'Open recent');
  await win.waitFor(() => document.getElementById('recent-dialog')?.open);
  assert.deepEqual(await win.eval(() => [...document.querySelectorAll('#recent-dialog button')].map((b) => b.textContent)),
    ['recent house.glb', 'Close']);
  await shot('07-recent');
  await clickOn('#recent-dialog button.recent-item');
  await shownModel('recent house.glb');
  assert.ok(await win.eval(() => window.reader.meshes().length > 0));
});

test('closing the window ends moxilyn with code 0', async () => {
  assert.equal(await win.close(), 0);
  win = null;
});
