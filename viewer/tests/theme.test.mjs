// Theme modes and brand tokens: cycling light -> dark -> high contrast, the stored mode, the
// tokens of each mode, the 3D background that follows them, and the embedded brand fonts.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import path from 'node:path';
import { mkdirSync } from 'node:fs';
import { launch, openPage, loadPath, until } from './harness.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser, dir, small;
before(async () => {
  browser = await launch();
  dir = tmpDir('theme');
  small = writeModel(dir, 'small', smallModel());
});
after(async () => { await browser.close(); rmDir(dir); });

// Screenshots of the window in each mode, for looking at.
const SHOTS = process.env.THEME_SHOTS ?? path.join(os.tmpdir(), 'quenwick-theme-shots');

const TOKENS = {
  light: { '--jx-bg': '#FFFFFF', '--jx-panel': '#F4F6FA', '--jx-fg': '#1B2433', '--jx-muted': '#667085', '--jx-line': '#E3E7EF',
    '--jx-canvas': '#FBFCFE', '--jx-hover': '#EEF1F6', '--jx-c': '#1F5FAF', '--jx-c-btn': '#174682', '--jx-c-on': '#FFFFFF',
    '--jx-c-txt': '#174682', '--jx-c-tint': '#e2eaf5', '--jx-c-ring': '#174682', '--bg': '#FFFFFF', '--desk-bg': '#FBFCFE',
    '--fg-dim': '#1B2433', '--accent': '#174682', '--danger': '#B42318', '--right-w': '290px', '--topbar-h': '46px' },
  dark: { '--jx-bg': '#161A23', '--jx-panel': '#1D222D', '--jx-fg': '#E6EAF2', '--jx-muted': '#9AA3B5', '--jx-line': '#2B3341',
    '--jx-canvas': '#12151C', '--jx-hover': '#252B38', '--jx-c': '#1F5FAF', '--jx-c-btn': '#1a5195', '--jx-c-on': '#FFFFFF',
    '--jx-c-txt': '#749ccd', '--jx-c-tint': '#182b45', '--jx-c-ring': '#749ccd', '--bg': '#161A23', '--desk-bg': '#12151C',
    '--fg-dim': '#E6EAF2', '--accent': '#749ccd', '--danger': '#F97066' },
  hc: { '--jx-bg': '#000000', '--jx-panel': '#000000', '--jx-fg': '#FFFFFF', '--jx-muted': '#D6D6DD', '--jx-line': '#6FC3DF',
    '--jx-canvas': '#000000', '--jx-hover': '#000000', '--jx-c': '#1F5FAF', '--jx-c-btn': '#000000', '--jx-c-on': '#FFFFFF',
    '--jx-c-txt': '#1AEBFF', '--jx-c-tint': 'transparent', '--jx-c-ring': '#F38518', '--jx-shadow': 'none', '--bg': '#000000',
    '--desk-bg': '#000000', '--fg-dim': '#FFFFFF', '--danger': '#FFFFFF' },
};
const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

const themeState = (page, names) => page.evaluate((list) => {
  const root = document.documentElement, cs = getComputedStyle(root);
  return {
    mode: root.getAttribute('data-jx-mode'), theme: root.getAttribute('data-theme'), app: root.getAttribute('data-jx-app'),
    stored: localStorage.getItem('quenwick3d-jx-mode'), button: document.getElementById('btn-theme').dataset.mode ?? null,
    tokens: Object.fromEntries(list.map((n) => [n, cs.getPropertyValue(n).trim()])),
  };
}, names);

// The canvas's top-left pixel after a frame: the scene background where no model is drawn.
const canvasCorner = (page) => page.evaluate(() => new Promise((resolve) => {
  const img = new Image();
  img.onload = () => {
    const c = document.createElement('canvas'); c.width = img.width; c.height = img.height;
    const g = c.getContext('2d'); g.drawImage(img, 0, 0);
    resolve(Array.from(g.getImageData(2, 2, 1, 1).data.slice(0, 3)));
  };
  img.src = window.reader.screenshot();
}));

const countEvents = (page) => page.addInitScript(() => {
  window.__themeEvents = [];
  document.addEventListener('shell:theme', (e) => window.__themeEvents.push(e.detail));
});

test('the theme button cycles light, dark, high contrast, light with each mode\'s tokens and 3D background', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const s = await openPage({ browser, viewport: { width: 1600, height: 950 },
    beforeGoto: (page) => Promise.all([countEvents(page), page.addInitScript(() => localStorage.removeItem('quenwick3d-jx-mode'))]) });
  try {
    await s.page.waitForSelector('#reader-header');
    assert.equal((await loadPath(s.page, small)).ok, true);
    assert.deepEqual(await s.page.evaluate(() => window.__themeEvents), [{ theme: 'light', mode: 'light' }]);
    const steps = [['light', null, 'light'], ['dark', 'dark', 'dark'], ['hc', 'hc', 'dark'], ['light', null, 'light']];
    for (const [i, [mode, attr, theme]] of steps.entries()) {
      if (i) {
        await s.page.click('summary:text("View")');
        await s.page.click('.menu button:text("Light / Dark / High contrast")');
      }
      const st = await themeState(s.page, Object.keys(TOKENS[mode]));
      assert.deepEqual([st.mode, st.theme, st.app], [attr, theme, 'kelvo'], mode);
      assert.deepEqual(st.tokens, TOKENS[mode], mode);
      if (i) assert.deepEqual([st.stored, st.button], [mode, mode]);
      const px = await canvasCorner(s.page);
      const want = rgb(TOKENS[mode]['--jx-canvas']);
      assert.ok(px.every((v, k) => Math.abs(v - want[k]) <= 2), mode + ' background ' + JSON.stringify(px));
      if (i < 3) {
        await s.page.evaluate(() => window.openAbout());
        await s.page.screenshot({ path: path.join(SHOTS, `theme-${i}-${mode}.png`) });
        await s.page.evaluate(() => window.closeAbout());
        await s.page.screenshot({ path: path.join(SHOTS, `theme-${i}-${mode}-model.png`) });
      }
    }
    assert.deepEqual((await s.page.evaluate(() => window.__themeEvents)).map((e) => e.mode), ['light', 'dark', 'hc', 'light']);
    console.log('# theme screenshots in ' + SHOTS);
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

test('high contrast: black page, panels and view, white text, #6FC3DF lines, #F38518 focus rings', async () => {
  const s = await openPage({ browser, beforeGoto: (page) => page.addInitScript(() => localStorage.setItem('quenwick3d-jx-mode', 'hc')) });
  try {
    await s.page.waitForSelector('#reader-header');
    const st = await themeState(s.page, []);
    assert.deepEqual([st.mode, st.theme], ['hc', 'dark']);
    await s.page.focus('.reader-tool[data-action="open"]');
    await s.page.keyboard.press('Tab');
    const r = await s.page.evaluate(() => {
      const c = (sel, p) => getComputedStyle(document.querySelector(sel))[p];
      const a = document.activeElement;
      return { body: [c('body', 'backgroundColor'), c('body', 'color')], panel: c('#right-panel', 'backgroundColor'),
        view: c('#center-panel', 'backgroundColor'), line: c('#reader-header', 'borderBottomColor'),
        focus: [a.dataset.action, getComputedStyle(a).outlineColor, getComputedStyle(a).outlineStyle] };
    });
    assert.deepEqual(r.body, ['rgb(0, 0, 0)', 'rgb(255, 255, 255)']);
    assert.equal(r.panel, 'rgb(0, 0, 0)');
    assert.equal(r.view, 'rgb(0, 0, 0)');
    assert.equal(r.line, 'rgb(111, 195, 223)');
    assert.deepEqual(r.focus, ['btn-fit', 'rgb(243, 133, 24)', 'dotted']);
    assert.deepEqual(await canvasCorner(s.page), [0, 0, 0]);
  } finally { await s.close(); }
});

for (const [stored, mode] of [['hc', 'hc'], ['dark', 'dark'], ['blue', 'light'], [null, 'light']]) {
  test(`a stored mode ${JSON.stringify(stored)} starts in ${mode} and is announced once`, async () => {
    const s = await openPage({ browser, beforeGoto: (page) => Promise.all([countEvents(page),
      page.addInitScript((v) => { if (v === null) localStorage.removeItem('quenwick3d-jx-mode'); else localStorage.setItem('quenwick3d-jx-mode', v); }, stored)]) });
    try {
      const st = await themeState(s.page, []);
      assert.deepEqual([st.mode, st.theme], [mode === 'light' ? null : mode, mode === 'light' ? 'light' : 'dark']);
      assert.deepEqual(await s.page.evaluate(() => window.__themeEvents), [{ theme: mode, mode }]);
      // Starting does not store anything.
      assert.equal(st.stored, stored);
    } finally { await s.close(); }
  });
}

test('setTheme ignores unknown names; a root without its application key gains "kelvo"; cycleTheme and the global handle', async () => {
  const s = await openPage({ browser, beforeGoto: countEvents });
  try {
    const r = await s.page.evaluate(() => {
      const T = window.__fenicTheme;
      const out = {};
      const n0 = window.__themeEvents.length;
      T.set('blue');
      out.blue = [window.__themeEvents.length - n0, T.get(), document.documentElement.getAttribute('data-theme')];
      document.documentElement.removeAttribute('data-jx-app');
      T.set('dark');
      out.app = document.documentElement.getAttribute('data-jx-app');
      T.set('dark');
      out.again = window.__themeEvents.length - n0;
      window.cycleTheme(); out.fromDark = T.get();
      window.cycleTheme(); out.fromLight = T.get();
      T.set('hc'); window.cycleTheme(); out.fromHc = T.get();
      out.cycle = [T.cycle(), T.cycle(), T.cycle()];
      return out;
    });
    assert.deepEqual(r, { blue: [0, 'light', 'light'], app: 'kelvo', again: 2, fromDark: 'light', fromLight: 'dark', fromHc: 'dark',
      cycle: ['hc', 'light', 'dark'] });
  } finally { await s.close(); }
});

test('with local storage refused the page starts light and still switches modes', async () => {
  const s = await openPage({ browser, beforeGoto: (page) => page.addInitScript(() => {
    Storage.prototype.getItem = () => { throw new Error('denied'); };
    Storage.prototype.setItem = () => { throw new Error('denied'); };
  }) });
  try {
    assert.equal(await s.page.evaluate(() => window.__fenicTheme.get()), 'light');
    assert.equal(await s.page.evaluate(() => { window.__fenicTheme.set('dark'); return document.documentElement.getAttribute('data-jx-mode'); }), 'dark');
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

const FONT_FILES = ['baloo2-vf-latin', 'baloo2-vf-vietnamese', ...[400, 500, 600, 700].flatMap((w) => [`bevietnampro-${w}-latin`, `bevietnampro-${w}-vietnamese`])];

test('the ten brand font files are served as WOFF2 and the page draws Latin and Vietnamese text with them', async () => {
  const s = await openPage({ browser });
  try {
    await s.page.waitForSelector('#reader-header');
    for (const f of FONT_FILES) {
      const res = await fetch(s.base + '/brand/fonts/' + f + '.woff2');
      const head = Buffer.from(await res.arrayBuffer()).subarray(0, 4).toString('latin1');
      assert.deepEqual([res.status, res.headers.get('content-type'), head], [200, 'font/woff2', 'wOF2'], f);
    }
    const r = await s.page.evaluate(async () => {
      const p = document.createElement('p');
      p.textContent = 'Mặt đứng — Be Vietnam Pro';
      const h = document.createElement('h2');
      h.textContent = 'Mặt đứng';
      document.body.append(p, h);
      await document.fonts.ready;
      await Promise.all([document.fonts.load('14px "Be Vietnam Pro"', 'Mặt đứng'), document.fonts.load('600 14px "Be Vietnam Pro"', 'a'),
        document.fonts.load('24px "Baloo 2"', 'Mặt đứng')]);
      const faces = [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, '') + ' ' + f.weight + ' ' + (f.unicodeRange.includes('1EA0') ? 'vi' : 'latin'));
      return { faces: [...new Set(faces)].sort(), body: getComputedStyle(document.body).fontFamily, mono: getComputedStyle(document.querySelector('.tree-sel')).fontFamily,
        head: getComputedStyle(document.querySelector('.reader-brand')).fontFamily };
    });
    for (const f of ['Be Vietnam Pro 400 latin', 'Be Vietnam Pro 400 vi', 'Be Vietnam Pro 600 latin', 'Baloo 2 400 800 latin', 'Baloo 2 400 800 vi']) {
      assert.ok(r.faces.includes(f), f + ' in ' + JSON.stringify(r.faces));
    }
    assert.equal(r.body, '"Be Vietnam Pro", system-ui, "Segoe UI", sans-serif');
    assert.equal(r.head, '"Baloo 2", "Be Vietnam Pro", system-ui, sans-serif');
    assert.equal(r.mono, '"Cascadia Mono", Consolas, ui-monospace, monospace');
    await until(s.page, () => document.fonts.status === 'loaded');
  } finally { await s.close(); }
});
