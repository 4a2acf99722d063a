// Page layout and bindings: region sizes, every bound control reaching its operation, no markup
// handlers, side panels with their stored choice, the drag handle and the About dialog.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage } from './harness.mjs';
import { buildPage } from '../page/build-page.mjs';
import { toast } from './common.mjs';
import { BIM_CATEGORIES } from '../tools/bim/tree.js';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const WIDE = { width: 1600, height: 950 };
const box = (page, sel) => page.evaluate((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height };
}, sel);

test('at 1600 x 950 the header is 66 px, the top bar 76, the side panel 350 wide, the status bar 36', async () => {
  const s = await openPage({ browser, viewport: WIDE });
  try {
    await s.page.waitForSelector('#reader-header');
    const [header, topbar, side, status, drag, view] = await Promise.all(
      ['#reader-header', '#topbar', '#right-panel', '#status-bar', '#drag-right', '#center-panel'].map((q) => box(s.page, q)));
    assert.deepEqual([header.y, header.h, topbar.y, topbar.h], [0, 66, 66, 76]);
    assert.deepEqual([side.x, side.y, side.w], [0, 142, 350]);
    assert.deepEqual([status.y, status.h, status.w], [950 - 36, 36, 1600]);
    assert.deepEqual([drag.x, drag.w], [350, 4]);
    assert.deepEqual([view.x, view.y, view.w, view.h], [354, 142, 1600 - 354, 950 - 36 - 142]);
    // The core's own legacy buttons stay in the document but are not shown.
    assert.equal(await s.page.evaluate(() => [...document.querySelectorAll('#topbar .tb-btn')].every((b) => b.offsetParent === null)), true);
    assert.equal(await s.page.evaluate(() => getComputedStyle(document.getElementById('hint-bar')).display), 'none');
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

test('the start page writes no handler attributes and no sizes in style attributes', () => {
  const html = buildPage();
  const body = html.slice(html.indexOf('<body>'), html.indexOf('<script type="module">'));
  assert.doesNotMatch(body, /\son[a-z]+=/i);
  assert.doesNotMatch(body, /\sstyle=/i);
  const head = html.slice(0, html.indexOf('</head>'));
  const order = ['<meta charset="utf-8">', 'name="viewport"', '<title>Quenwick 3D — GLB Viewer &amp; Measure</title>',
    'src="./reader-startup.js" defer', 'rel="icon" href="./brand/logo-3d.svg"', 'type="importmap"',
    'href="./ui-shell/shell.css"', '<style>', 'href="./reader.css"', 'src="./reader.js" defer'];
  const at = order.map((t) => head.indexOf(t));
  assert.equal(at.includes(-1), false, JSON.stringify(at));
  assert.deepEqual([...at].sort((a, b) => a - b), at);
  assert.match(html, /<html lang="en" data-jx-app="kelvo">/);
});

// Control -> [operation on the page's global object, the arguments it must get]. "button" stands
// for the clicked element itself.
const CLICKS = {
  'btn-close': ['closeModel', []], 'btn-save': ['saveGLB', []], 'btn-convert': ['openConvertModal', []],
  'btn-png': ['exportPNG', []], 'btn-fit': ['fitAll', []], 'btn-fitall': ['fitAllFull', []], 'btn-reset': ['resetCam', []],
  'btn-top': ['viewTop', []], 'btn-front': ['viewFront', []], 'btn-back': ['viewBack', []], 'btn-left': ['viewLeft', []],
  'btn-right': ['viewRight', []], 'btn-ortho': ['toggleOrtho', []], 'btn-sec': ['toggleSec', []],
  'btn-pick-tool': ['togglePickTool', []], 'btn-split-fused': ['psSplitSelected', []], 'btn-dim': ['toggleDim', ['button']],
  'btn-dim-clear': ['clearDimMode', []], 'btn-edge': ['toggleEdgeTool', ['button']], 'btn-area': ['toggleAreaTool', ['button']],
  'btn-angle': ['toggleAngleTool', ['button']], 'btn-snap': ['toggleSnap', ['button']], 'btn-unit': ['toggleUnit', []],
  'btn-edges': ['toggleEdges', ['button']], 'btn-mat-show': ['showAllMaterials', []], 'btn-mat-hide': ['hideAllMaterials', []],
  'btn-cvt-browse': ['cvtBrowse', []], 'btn-cvt-close': ['closeConvertModal', []], 'cvt-cancel': ['cvtCancel', []],
  'cvt-run': ['cvtRun', []], 'cvt-open': ['cvtOpen', []], 'btn-about': ['openAbout', []], 'btn-about-close': ['closeAbout', []],
  'btn-sb-clear': ['clrSec', []], 'btn-sb-svg': ['exportSectionSVG', []], 'btn-sb-dxf': ['exportSectionDXF', []],
  'clear-all-btn': ['clearAllDims', []], 'lv-add': ['lvAdd', []], 'bim-apply-comp': ['bimUseSelected', ['comp']],
  'bim-apply-pid': ['bimUseSelected', ['pid']], 'bim-clear': ['bimClearSelPids', []], 'bim-assign-el': ['bimAssignElement', []],
  'bim-assign-type': ['bimAssignType', []], 'el-grp-btn': ['elGroupSelected', []], 'el-ungrp-btn': ['elUngroupSelected', []],
  'el-ren-btn': ['elRenameSelected', []], 'rvt-export-btn': ['revitExport', []], 'sch-csv': ['scheduleCSV', []],
  'ucs-pick': ['ucsBeginPick', []], 'ucs-flip': ['ucsFlip', []], 'ucs-org': ['ucsSetOrigin', []], 'ucs-reset': ['ucsReset', []],
};

test('every bound control calls its operation once with its arguments; markup handlers never run', async () => {
  const s = await openPage({ browser, beforeGoto: (page) => page.addInitScript(() => {
    // Handler attributes put into the markup before the page's scripts run.
    document.addEventListener('readystatechange', () => {
      if (document.readyState !== 'interactive') return;
      for (const [id, a] of [['btn-fit', 'onclick'], ['sax', 'onchange'], ['ssl', 'oninput']]) {
        document.getElementById(id).setAttribute(a, 'window.__inline = (window.__inline || 0) + 1');
      }
    });
  }) });
  try {
    const r = await s.page.evaluate((clicks) => {
      const calls = [];
      const stub = (name, answer) => { window[name] = (...a) => { calls.push([name, ...a.map((v) => (v instanceof Element ? 'button:' + v.id : v))]); return answer; }; };
      for (const [name] of Object.values(clicks)) stub(name);
      for (const n of ['lvApply', 'lvRender', 'lvSave', 'updSec', 'updSecFromHeight', 'setLabelScale', 'ucsAngChange', 'schedulePanelLoad']) stub(n);
      stub('selByComponent', 3); stub('selByTag', 0); stub('levelsFromStacks', 2);
      window.qw3dElevation = { open: (...a) => calls.push(['qw3dElevation.open', ...a]) };
      const out = {};
      for (const id of Object.keys(clicks)) {
        calls.length = 0;
        const e = document.getElementById(id);
        e.disabled = false;
        e.click();
        out[id] = calls.slice();
      }
      const seq = (f) => { calls.length = 0; f(); return calls.slice(); };
      const fire = (id, type, value) => seq(() => {
        const e = document.getElementById(id);
        if (value !== undefined) e.value = value;
        e.dispatchEvent(new Event(type, { bubbles: true }));
      });
      return {
        clicks: out,
        elevation: seq(() => document.getElementById('btn-elevation').click()),
        showAll: seq(() => document.getElementById('lv-showall').click()),
        sameComp: [seq(() => document.getElementById('bim-sel-comp').click()), document.getElementById('vtoast').textContent],
        sameTag: [seq(() => document.getElementById('bim-sel-tag').click()), document.getElementById('vtoast').textContent],
        sax: fire('sax', 'change', 'x'), sflip: fire('sflip', 'change'), ssl: fire('ssl', 'input', '20'), sdep: fire('sdep', 'input', '500'),
        shh: fire('shh', 'input', '1200'), labels: fire('label-scale', 'input', '1.5'), ucsAng: fire('ucs-ang', 'change', '12'),
        enter: seq(() => document.getElementById('bim-desc').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))),
        otherKey: seq(() => document.getElementById('bim-omni').dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }))),
        tab: seq(() => document.querySelector('.side-tab[data-panel="info"]').click()),
        inline: window.__inline ?? 0,
        handlers: document.querySelectorAll('[onclick],[onchange],[oninput]').length,
        cats: [...document.querySelectorAll('#bim-cat option')].map((o) => [o.value, o.textContent]),
      };
    }, CLICKS);
    for (const [id, [name, args]] of Object.entries(CLICKS)) {
      assert.deepEqual(r.clicks[id], [[name, ...args.map((a) => (a === 'button' ? 'button:' + id : a))]], id);
    }
    assert.deepEqual(r.elevation, [['qw3dElevation.open']]);
    assert.deepEqual(r.showAll, [['lvApply', null], ['lvRender']]);
    assert.deepEqual(r.sameComp, [[['selByComponent', 'add']], 'Selected 3 more objects']);
    assert.deepEqual(r.sameTag, [[['selByTag', 'add']], 'Selected 0 more objects']);
    for (const k of ['sax', 'sflip', 'ssl', 'sdep']) assert.deepEqual(r[k], [['updSec']], k);
    assert.deepEqual(r.shh, [['updSecFromHeight']]);
    assert.deepEqual(r.labels, [['setLabelScale', '1.5']]);
    assert.deepEqual(r.ucsAng, [['ucsAngChange', '12']]);
    assert.deepEqual(r.enter, [['bimUseSelected', 'pid']]);
    assert.deepEqual(r.otherKey, []);
    assert.deepEqual(r.tab, []);
    assert.deepEqual([r.inline, r.handlers], [0, 0]);
    assert.deepEqual(r.cats, BIM_CATEGORIES.map((c) => [c, c]));
    await s.page.evaluate(() => { const c = document.getElementById('bim-cat'); c.value = 'Door'; c.dispatchEvent(new Event('change')); });
    assert.equal(await s.page.inputValue('#bim-ifc'), 'IfcDoor');
    // Floor stacks become levels, are saved, and the count is reported once the operation answered.
    await s.page.evaluate(() => { window.__saved = 0; window.lvSave = () => { window.__saved++; }; document.getElementById('rvt-lv-stacks-btn').click(); });
    await s.page.waitForFunction(() => document.getElementById('vtoast').textContent === 'Created 2 levels from floor stacks');
    assert.equal(await s.page.evaluate(() => window.__saved), 1);
    // The real sliders of the Display panel.
    await s.page.evaluate(() => { const e = document.getElementById('exposure'); e.value = '1.5'; e.dispatchEvent(new Event('input')); });
    assert.equal(await s.page.textContent('#exposure-val'), '1.50\u00d7');
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

test('operations that are not there are skipped without an error', async () => {
  const s = await openPage({ browser });
  try {
    await s.page.evaluate(() => {
      for (const id of ['btn-sec', 'btn-dim', 'btn-sb-svg', 'lv-add', 'lv-showall', 'bim-sel-tag', 'ucs-pick', 'rvt-lv-stacks-btn', 'btn-elevation']) {
        document.getElementById(id).click();
      }
    });
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

const panelState = (page) => page.evaluate(() => ({
  shown: [...document.querySelectorAll('#rp .rpb')].filter((b) => !b.classList.contains('collapsed')).map((b) => b.id),
  active: [...document.querySelectorAll('.side-tab.active')].map((t) => t.dataset.panel),
  stored: localStorage.getItem('moxv.sidetab'),
}));

test('selectPanel shows one panel, marks its tab and stores it; schedule refreshes; unknown names do nothing', async () => {
  const s = await openPage({ browser });
  try {
    await s.page.waitForSelector('#reader-header');
    assert.deepEqual(await panelState(s.page), { shown: ['tree-panel'], active: ['tree'], stored: 'tree' });
    assert.deepEqual(await s.page.evaluate(() => [...document.querySelectorAll('.side-tab')].map((t) => t.textContent)),
      ['Model tree', 'Properties', 'Measurements']);
    await s.page.click('.side-tab[data-panel="dims"]');
    assert.deepEqual(await panelState(s.page), { shown: ['dims-panel'], active: ['dims'], stored: 'dims' });
    await s.page.evaluate(() => { window.__sched = 0; window.schedulePanelLoad = () => { window.__sched++; }; window.selectPanel('schedule'); });
    assert.deepEqual(await panelState(s.page), { shown: ['schedule-panel'], active: [], stored: 'schedule' });
    assert.equal(await s.page.evaluate(() => window.__sched), 1);
    await s.page.evaluate(() => window.selectPanel('nothing'));
    assert.deepEqual(await panelState(s.page), { shown: ['schedule-panel'], active: [], stored: 'schedule' });
  } finally { await s.close(); }
});

// Without the reader shell (which selects the Model tree once it has started) the binding step's
// own restore is seen.
const withoutShell = (init, arg) => (page) => Promise.all([
  page.route('**/reader.js', (r) => r.fulfill({ contentType: 'text/javascript', body: '' })),
  page.addInitScript(init, arg),
]);

for (const [stored, expect] of [['levels', 'levels'], ['nothing', 'info'], [null, 'info']]) {
  test(`a stored side tab ${JSON.stringify(stored)} restores "${expect}"`, async () => {
    const s = await openPage({ browser, beforeGoto: withoutShell((v) => { if (v === null) localStorage.removeItem('moxv.sidetab'); else localStorage.setItem('moxv.sidetab', v); }, stored) });
    try {
      const st = await panelState(s.page);
      assert.deepEqual([st.shown, st.stored], [[expect + '-panel'], expect]);
    } finally { await s.close(); }
  });
}

test('with local storage refused the restore falls back to "info" and selecting still works', async () => {
  const s = await openPage({ browser, beforeGoto: withoutShell(() => {
    Storage.prototype.getItem = () => { throw new Error('denied'); };
    Storage.prototype.setItem = () => { throw new Error('denied'); };
  }) });
  try {
    assert.deepEqual((await panelState(s.page).catch(() => null)), null);
    const shown = () => s.page.evaluate(() => [...document.querySelectorAll('#rp .rpb:not(.collapsed)')].map((b) => b.id));
    assert.deepEqual(await shown(), ['info-panel']);
    await s.page.evaluate(() => window.selectPanel('dims'));
    assert.deepEqual(await shown(), ['dims-panel']);
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

test('togglePanel flips one panel; for the drawing axes it keeps ucsPanelOpen and cancels a pick on collapse', async () => {
  const s = await openPage({ browser });
  try {
    const r = await s.page.evaluate(() => {
      const open = () => !document.getElementById('ucs-panel').classList.contains('collapsed');
      const st = () => window.__ucsTest.state();
      const out = [];
      window.__ucsTest.setPanelOpen(false);
      window.togglePanel('ucs'); out.push([open(), st().panelOpen]);
      window.ucsBeginPick();
      out.push(st().pickMode);
      window.togglePanel('ucs'); out.push([open(), st().panelOpen, st().pickMode]);
      window.togglePanel('levels');
      out.push(!document.getElementById('levels-panel').classList.contains('collapsed'));
      window.togglePanel('nothing');
      return out;
    });
    assert.deepEqual(r, [[true, true], 1, [false, false, 0], true]);
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

test('dragging the handle widens or narrows the side panel within 160 to 500 px', async () => {
  const s = await openPage({ browser, viewport: WIDE });
  try {
    await s.page.waitForSelector('#reader-header');
    const drag = async (dx) => {
      await s.page.evaluate(() => { document.getElementById('right-panel').style.width = ''; });
      const h = await box(s.page, '#drag-right');
      await s.page.mouse.move(h.x + 2, h.y + 100);
      await s.page.mouse.down();
      await s.page.mouse.move(h.x + 2 + dx / 2, h.y + 100);
      await s.page.mouse.move(h.x + 2 + dx, h.y + 100);
      await s.page.mouse.up();
      return (await box(s.page, '#right-panel')).w;
    };
    assert.equal(await drag(400), 500);
    assert.equal(await drag(-300), 160);
    assert.equal(await drag(100), 450);
    // Released: moving on changes nothing.
    await s.page.mouse.move(1200, 400);
    assert.equal((await box(s.page, '#right-panel')).w, 450);
  } finally { await s.close(); }
});

test('About opens from its button, closes on the backdrop, on Close and on Escape, not inside its panel', async () => {
  const s = await openPage({ browser, viewport: WIDE });
  try {
    await s.page.waitForSelector('#reader-header');
    const shown = () => s.page.evaluate(() => document.getElementById('about-overlay').classList.contains('show'));
    await s.page.click('#reader-header nav > button[data-action="btn-about"]');
    assert.equal(await shown(), true);
    assert.equal(await s.page.textContent('.about-version'), 'Version 0.2.4');
    await s.page.click('.about-panel h2');
    assert.equal(await shown(), true);
    await s.page.mouse.click(20, 20);
    assert.equal(await shown(), false);
    await s.page.evaluate(() => window.openAbout());
    await s.page.keyboard.press('Escape');
    assert.equal(await shown(), false);
    await s.page.evaluate(() => window.openAbout());
    await s.page.click('#btn-about-close');
    assert.equal(await shown(), false);
    const about = await s.page.evaluate(() => {
      window.openAbout();
      const logo = document.querySelector('.about-logo');
      return {
        keys: [...document.querySelectorAll('.about-keys tr')].map((r) => [...r.cells].map((c) => c.textContent)),
        link: [...document.querySelectorAll('#about-scroll a')].map((a) => [a.textContent, a.getAttribute('href'), a.target, a.rel]),
        logo: [logo.getAttribute('src'), logo.alt, logo.getBoundingClientRect().width],
      };
    });
    assert.equal(about.keys.length, 11);
    assert.deepEqual(about.keys[3], ['Click (no drag)', 'Select/Dim | Edge/Area/Angle tools']);
    assert.deepEqual(about.link, [['Join Discord', 'https://discord.gg/quenwick3d', '_blank', 'noopener']]);
    assert.deepEqual(about.logo, ['./brand/logo-3d.svg', 'Quenwick 3D', 72]);
  } finally { await s.close(); }
});

test('the status bar shows its items in one row; the panel bodies keep the ids other tools look up', async () => {
  const s = await openPage({ browser, viewport: WIDE });
  try {
    const r = await s.page.evaluate(() => {
      const items = [...document.querySelectorAll('#info-bar > span')].map((e) => Math.round(e.getBoundingClientRect().top));
      const ids = ['tree-sel', 'tree-stacks-sec', 'tree-tree-sec', 'tree-list', 'tree-nohier', 'bim-assign-sec', 'sch-csv', 'schedule-content',
        'ucs-pick', 'ucs-ang', 'ucs-flip', 'ucs-org', 'ucs-reset', 'ucs-pg', 'ucs-stat', 'lv-add', 'lv-showall', 'lv-list', 'lv-stat',
        'bim-sel', 'bim-cat', 'bim-desc', 'bim-omni', 'bim-lod', 'bim-ifc', 'bim-stat', 'materials-list', 'dims-list', 'sel-info',
        'exposure', 'exposure-val', 'keylight', 'keylight-val', 'label-scale', 'label-scale-val', 'sb', 'sax', 'sflip', 'ssl', 'shh',
        'sdep', 'smin', 'scolor', 'shlr', 'snap-indicator', 'angle-hint', 'snap-cursor', 'marquee', 'vtoast', 'overlay'];
      return { rows: new Set(items).size, text: document.getElementById('info-bar').textContent,
        missing: ids.filter((id) => !document.getElementById(id)),
        lod: document.getElementById('bim-lod').value, nohier: document.getElementById('tree-nohier').hidden,
        stack: ['cv', 'sb', 'overlay', 'vtoast', 'snap-indicator', 'snap-cursor', 'marquee'].map((id) => getComputedStyle(document.getElementById(id)).zIndex) };
    });
    assert.equal(r.rows, 1);
    assert.equal(r.text, 'Vertices: 0\nTriangles: 0\nScale: 1 unit = 1 mm');
    assert.deepEqual(r.missing, []);
    assert.equal(r.lod, '200');
    assert.equal(r.nohier, true);
    assert.deepEqual(r.stack, ['auto', '5', '10', '15', '20', '25', '30']);
    assert.equal(await toast(s.page), '');
  } finally { await s.close(); }
});
