// BIM tools in the page, with the shell's real file commands writing the side files into a
// scratch folder: the Model tree (200 rows and the rest counted, "[G]" element rows, names as
// text), assigning a category and the ".bim.json" read back, a damaged file kept aside, failed
// saves shown, BIM data after closing and reopening, level clipping of a three-storey model,
// floor stacks, and a model opened from a browser file touching no side file.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage, loadPath, until } from './harness.mjs';
import { writeModel, boxMesh } from './fixtures.mjs';
import { writeIfc, houseModel } from './ifc-fixtures.mjs';
import { haveRunCommand, startCommandSession } from './native.mjs';
import { tmpDir, rmDir, toast } from './common.mjs';

const IN = 25.4;
const HOSTILE = '<img src=x onerror="window.__xss=1">';
const NATIVE = { desktop: true, native: ['read_text_file', 'write_text_file', 'append_text_file'] };
let browser, dir, pipe;

// One group node "Block" with `n` children (an instanced box, placements 0..n-1, one GUID) and
// a top-level column whose name is markup.
function treeModel(n) {
  const translations = [];
  for (let i = 0; i < n; i++) translations.push([(i % 30) * 15, Math.floor(i / 30) * 15, 0]);
  return {
    materials: [[0.7, 0.7, 0.7], [0.3, 0.5, 0.8]],
    instanced: [{ mesh: boxMesh([0, 0, 0], [10, 10, 10]), material: 0, translations, name: 'Box' }],
    batched: [{ mesh: boxMesh([0, 0, 0], [10, 10, 40]), material: 1, at: [-40, 0, 0], name: HOSTILE }],
    indexPatch: (index) => {
      index.definitions = [{ i: 1, name: 'Box' }, { i: 100 + n, name: 'Column' }];
      index.defGuid = { 1: 'GUID-BOX' };
      index.nodes = [[-1, -1, 0, 0, 'Block', ''],
        ...Array.from({ length: n }, (_, pid) => [0, pid, 1, 0, 'Box ' + pid, 'Tag A']), [-1, n, 100 + n, 0, HOSTILE, '']];
    },
  };
}

// Three storeys of 120 in (3048 mm), each a box 110 in high: levels at 0, 3048, 6096 mm.
const STOREY = 120 * IN;
function storeys() {
  return {
    materials: [[0.9, 0.2, 0.2]],
    batched: [0, 1, 2].map((k) => ({ mesh: boxMesh([0, 0, 0], [100, 100, 110]), at: [0, 0, k * 120], name: 'Storey ' + (k + 1) })),
  };
}

before(async () => { browser = await launch(); dir = tmpDir('bim'); if (haveRunCommand()) pipe = startCommandSession(); });
after(async () => { await browser.close(); await pipe?.close(); rmDir(dir); });

async function session(fn, bridge = NATIVE) {
  const s = await openPage({ browser, rewrite: false, bridge, native: pipe.call });
  try { await fn(s.page, s); } finally { await s.close(); }
}
const readJson = (f) => JSON.parse(fs.readFileSync(f, 'utf8'));
// Polls a file on disk until `ok(document)` holds.
async function fileUntil(f, ok, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    try { const d = readJson(f); if (ok(d)) return d; } catch { /* not written yet */ }
    if (Date.now() > end) throw new Error('timed out waiting for ' + f);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const skip = !haveRunCommand() && 'moxilyn_run_command not built';

test('the Model tree: 200 of 450 children and the rest counted, names as text, a node click selects its subtree', { skip }, async () => {
  const model = writeModel(dir, 'Tree', treeModel(450));
  await session(async (page) => {
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => document.querySelectorAll('#tree-list .tr-row').length === 2);
    const top = await page.$$eval('#tree-list .tr-row', (rows) => rows.map((r) => r.textContent));
    assert.deepEqual(top, ['\u25b8Block(450)\u00b7 group0 mm', HOSTILE + '0 mmColumn']);
    assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('#tree-list img').length, typeof window.__xss]), [0, 'undefined']);
    // Open Block by its arrow: 200 rows one level deeper, then the rest counted.
    await page.click('#tree-list .tr-row[data-node="0"] .tr-arrow');
    const rows = await page.$$eval('#tree-list > *', (els) => els.map((e) => [e.className, e.textContent, e.style.paddingLeft]));
    assert.equal(rows.length, 1 + 200 + 1 + 1);
    assert.deepEqual(rows[1], ['tr-row', 'Box 00 mmBox \u00b7 Tag A', '12px']);
    assert.equal(rows[200][1], 'Box 1990 mmBox \u00b7 Tag A');
    assert.deepEqual(rows[201], ['tr-more', '\u2026 250 more', '12px']);
    assert.equal(rows[202][1], HOSTILE + '0 mmColumn');
    assert.equal(await page.getAttribute('#tree-list .tr-row[data-node="451"] .tr-name', 'title'), HOSTILE + ' \u00b7 Column');
    // A click on a row selects its subtree; the selection line follows.
    await page.click('#tree-list .tr-row[data-node="0"] .tr-name');
    assert.equal(await page.textContent('#tree-sel'), 'Selected: 450 objects');
    assert.deepEqual(await page.evaluate(() => window.treeSelftest()), [
      '[tree] nodes=452 orgNodes=1 maxDepth=2', '[tree] pid phu kin 0..450: OK', '[tree] parent hop le (-1 <= p < i): OK',
      '[tree] floorStacks=0 tongTang=0 lonNhat=count- step-', '[tree] bimForPid(0)=null']);
  });
});

test('assigning a category writes the .bim.json, shows a "[G]" row; the data survives closing and reopening', { skip }, async () => {
  const model = writeModel(dir, 'House', treeModel(6));
  const bimFile = path.join(dir, 'House.bim.json');
  await session(async (page) => {
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => document.querySelectorAll('#tree-list .tr-row').length === 2);
    await page.click('#tree-list .tr-row[data-node="0"] .tr-arrow');
    await page.click('#tree-list .tr-row[data-node="2"] .tr-name');
    assert.equal(await page.textContent('#tree-sel'), 'Selected: 1 objects');
    assert.equal(await page.evaluate(() => document.getElementById('bim-assign-type').textContent), 'Type \u00b7 6');
    await page.evaluate(() => { document.getElementById('bim-assign-cat').value = 'Door'; document.getElementById('bim-assign-el').click(); });
    await until(page, () => document.getElementById('vtoast').textContent === 'Assigned 1 objects to element');
    let doc = readJson(bimFile);
    assert.equal(doc.schema, 2);
    assert.deepEqual(doc.bim.elements, [{ id: 'u1', name: 'Box 1', parentId: null, pids: [1], childIds: [], bim: { category: 'Door', ifcType: 'IfcDoor' }, levelId: null }]);
    // The element row sits under Block, in place of its node.
    const rows = await page.$$eval('#tree-list > .tr-row', (els) => els.map((e) => e.textContent));
    assert.equal(rows[1], '\u25b8[G] Box 1Door\u00b7 1 objects');
    assert.equal(rows.filter((t) => t.startsWith('Box 1')).length, 0);
    assert.equal(await page.textContent('#bim-assign-cur'), 'Current: element/Door');
    // A level and a group saved too; every writer keeps the others' keys.
    await page.evaluate(() => window.lvAdd());
    await page.evaluate(() => { window.treeSelect([3, 4]); return window.psGroupSelected('pair'); });
    doc = await fileUntil(bimFile, (d) => d.groups && d.levels?.length);
    assert.deepEqual([doc.levels.map((l) => [l.id, l.elevation]), doc.groups, doc.bim.elements.length], [[['L01', 3000]], [{ id: 1, name: 'pair', pids: [2, 3] }], 1]);

    await page.evaluate(() => window.closeModel());
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => window.EL.elements.size === 1 && window.LEVELS.list.length === 1 && window.GROUPS.byId.size === 1);
    assert.deepEqual(await page.evaluate(() => [window.bimForPid(1), window.LEVELS.list[0].id, [...window.GROUPS.byId.values()][0].pids]),
      [{ source: 'element', elementId: 'u1', bim: { category: 'Door', ifcType: 'IfcDoor' } }, 'L01', [2, 3]]);
    await page.click('#tree-list .tr-row[data-node="0"] .tr-arrow');
    assert.equal(await page.textContent('#tree-list .el-grp'), '\u25b8[G] Box 1Door\u00b7 1 objects');
    // A "[G]" row: one click selects it, a second deselects; Ungroup and Rename follow.
    await page.click('#tree-list .el-grp .tr-name');
    assert.deepEqual(await page.evaluate(() => [document.querySelector('#tree-list .el-grp').classList.contains('sel'),
      document.getElementById('el-ungrp-btn').disabled, document.getElementById('el-ren-btn').disabled]), [true, false, false]);
    await page.click('#tree-list .el-grp .tr-name');
    assert.deepEqual(await page.evaluate(() => [document.querySelector('#tree-list .el-grp').classList.contains('sel'),
      document.getElementById('el-ungrp-btn').disabled]), [false, true]);
    // Ungroup asks because the element carries BIM data; the toast comes once the save landed.
    const asked = [];
    const answer = (text) => page.once('dialog', (d) => { asked.push(d.message()); d.type() === 'prompt' ? d.accept(text) : d.accept(); });
    await page.click('#tree-list .el-grp .tr-name');
    answer();
    await page.evaluate(() => document.getElementById('el-ungrp-btn').click());
    await until(page, () => document.getElementById('vtoast').textContent === 'Ungrouped');
    assert.deepEqual(asked, ['Element "Box 1" has a BIM assignment. Ungroup will delete that BIM data. Continue?']);
    assert.equal((await fileUntil(bimFile, (d) => d.bim.elements.length === 0)).groups.length, 1);
    // Group, then group inside it (nested), then rename the inner one.
    for (const [want, id] of [['Grouped 1 objects', 'u1'], ['Grouped 1 objects (nested)', 'u2']]) {
      await page.evaluate(() => { window.treeSelect([3]); document.getElementById('el-grp-btn').click(); });
      await until(page, (w) => document.getElementById('vtoast').textContent === w, want);
      assert.equal(await page.evaluate(() => [...window.EL.elements.keys()].pop()), id);
    }
    await page.click('#tree-list .el-grp .tr-arrow');
    await page.click('#tree-list .el-grp >> nth=1');
    answer('Porch');
    await page.evaluate(() => document.getElementById('el-ren-btn').click());
    doc = await fileUntil(bimFile, (d) => d.bim.elements.some((e) => e.name === 'Porch'));
    assert.deepEqual(doc.bim.elements.map((e) => [e.id, e.name, e.parentId, e.pids]), [['u1', 'Group 1', null, [2]], ['u2', 'Porch', 'u1', [2]]]);
    assert.equal(asked[1], 'New name for element "Group 2"');
  });
});

test('a damaged .bim.json is kept aside and the user told; a failed save is shown and no "Assigned" toast follows', { skip }, async () => {
  const model = writeModel(dir, 'Broken', treeModel(3));
  const bimFile = path.join(dir, 'Broken.bim.json');
  const damaged = '{"schema":2,"levels":[{"id":"L01","elevation":0}],"bim":{"elem';
  fs.writeFileSync(bimFile, damaged);
  await session(async (page) => {
    const seen = [];
    await page.exposeFunction('__seenToast', (t) => seen.push(t));
    await page.evaluate(() => new MutationObserver(() => window.__seenToast(document.getElementById('vtoast').textContent))
      .observe(document.getElementById('vtoast'), { childList: true, characterData: true, subtree: true }));
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => /was damaged/.test(document.getElementById('vtoast').textContent));
    const aside = fs.readdirSync(dir).filter((f) => f.startsWith('Broken.bim.json.unreadable-'));
    assert.equal(aside.length, 1, 'kept aside once, though three loaders read it');
    assert.equal(fs.readFileSync(path.join(dir, aside[0]), 'utf8'), damaged);
    assert.equal(fs.readFileSync(bimFile, 'utf8'), damaged, 'not written over by loading');
    assert.match(await toast(page), /^Broken\.bim\.json was damaged \(not a JSON object\): kept as Broken\.bim\.json\.unreadable-\d{8}-\d{6}; /);
    // The next save writes a fresh file; the kept copy stays.
    await page.evaluate(() => { window.treeSelect([1]); document.getElementById('bim-assign-el').click(); });
    await until(page, () => document.getElementById('vtoast').textContent === 'Assigned 1 objects to element');
    assert.equal(readJson(bimFile).bim.elements[0].bim.category, 'Wall');
    assert.equal(fs.readFileSync(path.join(dir, aside[0]), 'utf8'), damaged);
    // A write the shell refuses: the user is told, and nothing says "Assigned".
    seen.length = 0;
    await page.evaluate(() => { window.__bridge.cfg.fail = { write_text_file: 'No space left on device (os error 28)' }; });
    await page.evaluate(() => { window.treeSelect([2]); document.getElementById('bim-assign-el').click(); });
    await until(page, () => /^Could not save/.test(document.getElementById('vtoast').textContent));
    assert.equal(await toast(page), 'Could not save Broken.bim.json: No space left on device (os error 28)');
    assert.ok(!seen.some((t) => /^Assigned/.test(t)), JSON.stringify(seen));
    await page.evaluate(() => window.lvSave().catch(() => {}));
    assert.equal(readJson(bimFile).bim.elements.length, 1);
    // Every other writer of the file: the failure is shown and no success toast follows.
    const writers = [
      ['a level added', () => window.lvAdd(), null],
      ['levels from floor stacks', () => document.getElementById('rvt-lv-stacks-btn').click(), /^Created/],
      ['a placement group', () => { window.treeSelect([1]); window.psGroupSelected('g'); }, null],
      ['an element group', () => { window.treeSelect([1]); document.getElementById('el-grp-btn').click(); }, /^Grouped/],
      ['the BIM form to the selection', () => { window.treeSelect([1]); window.bimUseSelected('pid'); }, /^Assigned/],
      ['the BIM form to the component', () => { window.treeSelect([1]); window.bimUseSelected('comp'); }, /^Assigned/],
      ['a type', () => { window.treeSelect([1]); window.bimAssignType(); }, /^Assigned/],
    ];
    for (const [what, action, success] of writers) {
      await page.evaluate(() => { document.getElementById('vtoast').textContent = ''; });
      seen.length = 0;
      await page.evaluate(action);
      await until(page, () => /^Could not save/.test(document.getElementById('vtoast').textContent));
      // A success toast would follow at once; give it the time to show.
      await page.evaluate(() => new Promise((r) => setTimeout(r, 150)));
      assert.equal(await toast(page), 'Could not save Broken.bim.json: No space left on device (os error 28)', what);
      if (success) assert.ok(!seen.some((t) => success.test(t)), what + ': ' + JSON.stringify(seen));
    }
    assert.deepEqual(readJson(bimFile).levels, [], 'nothing of the failed saves reached the file');
  });
});

test('level clipping of a three-storey model: the pixels above and below the level are gone', { skip }, async () => {
  const model = writeModel(dir, 'Storeys', storeys());
  fs.writeFileSync(path.join(dir, 'Storeys.bim.json'), JSON.stringify({ schema: 2, levels: [
    { id: 'L02', name: 'First', elevation: STOREY }, { id: 'L01', name: 'Ground', elevation: 0 }, { id: 'L03', name: 'Second', elevation: 2 * STOREY }] }));
  await session(async (page) => {
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => window.LEVELS.list.length === 3);
    const c = 50 * IN, mid = (k) => [c, 0, (k * 120 + 55) * IN];
    await page.evaluate(([f, t]) => window.__sectionTest.look(f, t), [[c, -12000, 1.5 * STOREY], [c, 0, 1.5 * STOREY]]);
    const seen = async () => (await page.evaluate((p) => window.__sectionTest.pixels(p), [mid(0), mid(1), mid(2)])).map((p) => p[0] > p[1] + 60);
    assert.deepEqual(await seen(), [true, true, true]);
    const cases = [['L01', [true, false, false], '3 levels \u00b7 viewing L01 (+0 \u2192 3048)'], ['L02', [false, true, false], '3 levels \u00b7 viewing L02 (+3048 \u2192 6096)'],
      ['L03', [false, false, true], '3 levels \u00b7 viewing L03 (+6096 \u2192 top)']];
    for (const [id, want, stat] of cases) {
      assert.equal(await page.evaluate((id) => { const r = window.lvApply(id); window.lvRender(); return r; }, id), id);
      assert.deepEqual(await seen(), want, id);
      assert.equal(await page.textContent('#lv-stat'), stat);
      assert.equal(await page.evaluate(() => document.querySelector('#lv-list .lv-row.on input').value), { L01: 'Ground', L02: 'First', L03: 'Second' }[id]);
    }
    assert.equal(await page.evaluate(() => window.lvApply('nope')), 'not found');
    assert.deepEqual(await seen(), [true, true, true]);
    await page.evaluate(() => window.lvApply('L02'));
    await page.evaluate(() => document.getElementById('lv-showall').click());
    assert.deepEqual(await seen(), [true, true, true]);
    // The clip outlives closing the model: reopened, the model is clipped to its L02 again; a
    // model without that level is not clipped by the planes of the one before.
    const view = () => page.evaluate(([f, t]) => window.__sectionTest.look(f, t), [[c, -12000, 1.5 * STOREY], [c, 0, 1.5 * STOREY]]);
    await page.evaluate(() => window.lvApply('L02'));
    await page.evaluate(() => window.closeModel());
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => window.LEVELS.list.length === 3);
    await view();
    assert.deepEqual([await page.evaluate(() => window.LEVELS.activeId), await seen()], ['L02', [false, true, false]]);
    const other = writeModel(dir, 'Other storeys', storeys());
    assert.equal((await loadPath(page, other)).ok, true);
    await until(page, () => window.LEVELS.list.length === 0);
    await view();
    assert.deepEqual([await page.evaluate(() => window.LEVELS.activeId), await seen()], [null, [true, true, true]]);
  });
});

test('"__proto__" as a component name is a name like any other: assigned, saved, read back, selected by', { skip }, async () => {
  const desc = treeModel(3);
  const patch = desc.indexPatch;
  desc.indexPatch = (index) => { patch(index); index.placements[0][1] = '__proto__'; index.placements[0][2] = 'constructor'; };
  const model = writeModel(dir, 'Proto', desc);
  await session(async (page) => {
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => document.querySelectorAll('#tree-list .tr-row').length === 2);
    await page.evaluate(() => {
      window.treeSelect([1]);
      document.getElementById('bim-cat').value = 'Door';
      window.bimUseSelected('comp');
    });
    await until(page, () => document.getElementById('vtoast').textContent === 'Assigned to component "__proto__"');
    assert.equal(await page.textContent('#bim-sel'), 'Selected: 1 objects \u00b7 component "__proto__" \u00b7 tag "constructor"');
    assert.equal(await page.textContent('#bim-stat'), 'Door: 1 comp, ~1 objects');
    const doc = readJson(path.join(dir, 'Proto.bim.json'));
    assert.deepEqual(Object.keys(doc.bim.byComponent), ['__proto__']);
    assert.equal(doc.bim.byComponent['__proto__'].category, 'Door');
    await page.evaluate(() => window.closeModel());
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => Object.keys(window.BIM.byComponent).length === 1);
    assert.deepEqual(await page.evaluate(() => [window.bimOf(0), window.bimOf(1), Object.getPrototypeOf(window.BIM.byComponent), window.selByTag('replace')]),
      [{ category: 'Door', description: '', omniClass: '', lodLevel: 200, ifcType: 'IfcDoor', _from: 'component' }, { _from: null }, null, 0]);
    await page.evaluate(() => window.treeSelect([1]));
    assert.deepEqual(await page.evaluate(() => [window.selByTag('replace'), window.selByComponent('replace'), window.selByCategory('Door', 'replace')]), [1, 1, 1]);
  });
});

test('a long top level is drawn a chunk at a time as it scrolls into view, every node in the end', { skip }, async () => {
  const translations = Array.from({ length: 700 }, (_, i) => [(i % 30) * 15, Math.floor(i / 30) * 15, 0]);
  const model = writeModel(dir, 'Flat', { materials: [[0.7, 0.7, 0.7]], instanced: [{ mesh: boxMesh([0, 0, 0], [10, 10, 10]), material: 0, translations }] });
  await session(async (page) => {
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => document.querySelectorAll('#tree-list .tr-row').length === 300);
    for (const n of [600, 700]) {
      await page.evaluate(() => document.querySelector('#tree-list .tr-tail').scrollIntoView());
      await until(page, (n) => document.querySelectorAll('#tree-list .tr-row').length === n, n);
    }
    assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('#tree-list .tr-tail').length,
      document.querySelector('#tree-list .tr-row:last-child .tr-name').textContent]), [0, 'inst0']);
  });
});

test('assigning over an element that has BIM data asks first; declined, nothing changes', { skip }, async () => {
  const model = writeModel(dir, 'Ask', treeModel(3));
  const bimFile = path.join(dir, 'Ask.bim.json');
  const stored = { schema: 2, levels: [], bim: { byComponent: {}, byPid: {}, typeBim: {}, elements: [
    { id: 'u1', name: 'Roofing', parentId: null, pids: [1], childIds: [], bim: { category: 'Roof', ifcType: 'IfcRoof' }, levelId: null },
    { id: 'u2', name: 'Plain', parentId: null, pids: [0], childIds: [], bim: null, levelId: null }] } };
  fs.writeFileSync(bimFile, JSON.stringify(stored));
  await session(async (page) => {
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => window.EL.elements.size === 2);
    const asked = [];
    const answer = (accept) => page.once('dialog', (d) => { asked.push(d.message()); accept ? d.accept() : d.dismiss(); });
    answer(false);
    await page.evaluate(() => { window.treeSelect([1, 2]); return window.bimAssignElement(); });
    assert.deepEqual(asked, ['Element "Roofing" has a BIM assignment and would be left without objects and deleted with it. Continue?']);
    assert.deepEqual(readJson(bimFile), stored, 'declined: the file is as it was');
    assert.equal(await page.evaluate(() => window.bimForPid(1).bim.category), 'Roof');
    answer(true);
    await page.evaluate(() => { document.getElementById('bim-assign-cat').value = 'Stair'; return window.bimAssignElement(); });
    assert.equal(await toast(page), 'Assigned 2 objects to element');
    const els = readJson(bimFile).bim.elements;
    assert.deepEqual(els.map((e) => [e.id, e.pids, e.bim.category]), [['u2', [0, 1], 'Stair']]);
  });
});

test('the Schedule panel, the schedule CSV and the Revit hand-off file written by the shell', { skip }, async () => {
  const model = writeModel(dir, 'Sched', treeModel(4));
  await session(async (page) => {
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => document.querySelectorAll('#tree-list .tr-row').length === 2);
    await page.evaluate(async () => {
      window.treeSelect([1, 2]);
      document.getElementById('bim-assign-cat').value = 'Wall';
      await window.bimAssignElement();
      window.LEVELS.list.push({ id: 'L01', name: 'Ground, east', elevation: 0, color: null, structural: false, visible: true });
      window.schMarkDirty();
      window.selectPanel('schedule');
    });
    const secs = await page.$$eval('#schedule-content .sch-sec', (els) => els.map((s) => [...s.children].map((c) => c.textContent)));
    assert.deepEqual(secs, [['BY CATEGORY5', 'Wall2\u00a0\u00a040.0%', '(unassigned)3\u00a0\u00a060.0%'], ['BY LEVEL5', 'Ground, east0 mm\u00a0\u00a05']]);
    await page.evaluate(() => window.scheduleCSV());
    const csvFile = path.join(dir, 'Sched.schedule.csv');
    assert.equal(await toast(page), 'Schedule CSV: ' + csvFile);
    assert.equal(fs.readFileSync(csvFile, 'utf8'), '\ufeffsection,name,count\ncategory,(unassigned),3\ncategory,Wall,2\nlevel,"Ground, east",5');
    await page.evaluate(() => window.revitExport());
    assert.equal(await toast(page), 'Revit export: 5 instances');
    const doc = readJson(path.join(dir, 'Sched.revit.json'));
    assert.deepEqual([doc.source, doc.types.map((t) => [t.key, t.name, t.category, t.count]), doc.instances.slice(0, 3)],
      ['Sched.glb', [['element:u1', 'Box 0', 'Wall', 2]], [[0, 0, 0], [1, 0, 0], [2, -1, 0]]]);
  });
});

test('an IFC model opened from a browser file after a GLB writes no side file of the GLB', { skip }, async () => {
  const model = writeModel(dir, 'Before', treeModel(2));
  const ifc = writeIfc(dir, 'house', houseModel());
  await session(async (page) => {
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => document.querySelectorAll('#tree-list .tr-row').length === 2);
    const shown = page.evaluate(() => new Promise((r) => window.addEventListener('reader-loaded', (e) => r(e.detail), { once: true })));
    await page.locator('input[type=file]').setInputFiles(ifc);
    assert.equal((await shown).name, 'house.ifc');
    await page.evaluate(() => window.lvAdd());
    assert.deepEqual(await page.evaluate(() => [window.TREE.nodes.length, window.bimForPid(0)]), [0, null]);
    assert.equal(fs.existsSync(path.join(dir, 'Before.bim.json')), false);
  });
});

test('a GLB opened from a browser file after the same model by path: no side file read or written, every loader empty', { skip }, async () => {
  const model = writeModel(dir, 'Picked', treeModel(3));
  const bimFile = path.join(dir, 'Picked.bim.json');
  const stored = { schema: 2, levels: [{ id: 'L01', name: 'Ground', elevation: 0 }], groups: [{ id: 1, name: 'g', pids: [0] }],
    bim: { byComponent: { Box: { category: 'Wall' } }, byPid: {}, typeBim: { 'GUID-BOX': { category: 'Door' } },
      elements: [{ id: 'u1', name: 'E', parentId: null, pids: [1], childIds: [], bim: { category: 'Roof' }, levelId: null }] } };
  fs.writeFileSync(bimFile, JSON.stringify(stored));
  await session(async (page) => {
    assert.equal((await loadPath(page, model)).ok, true);
    const held = () => [window.EL.elements.size, Object.keys(window.EL.typeBim).length, window.LEVELS.list.length, window.GROUPS.byId.size,
      Object.keys(window.BIM.byComponent).length];
    await until(page, (want) => JSON.stringify([window.EL.elements.size, Object.keys(window.EL.typeBim).length, window.LEVELS.list.length,
      window.GROUPS.byId.size, Object.keys(window.BIM.byComponent).length]) === want, JSON.stringify([1, 1, 1, 1, 1]));
    const before = await page.evaluate(() => window.__bridge.calls.length);
    const shown = page.evaluate(() => new Promise((r) => window.addEventListener('reader-loaded', (e) => r(e.detail), { once: true })));
    await page.locator('input[type=file]').setInputFiles([model, model.replace(/\.glb$/, '.index.json')]);
    assert.equal((await shown).name, 'Picked.glb');
    // The tree is the picked file's; the BIM data of the file beside the path is not.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    assert.deepEqual(await page.evaluate(held), [0, 0, 0, 0, 0]);
    assert.deepEqual(await page.evaluate(() => [window.TREE.nodes.length, window.bimForPid(1)]), [5, null]);
    // Edits stay in the page.
    await page.evaluate(async () => { window.treeSelect([1]); await window.bimAssignElement(); await window.lvAdd(); window.psGroupSelected('x'); });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    const sideCalls = await page.evaluate((n) => window.__bridge.calls.slice(n).filter(([c, a]) => /_text_file$/.test(c) && /Picked\./.test(a?.path ?? '')), before);
    assert.deepEqual(sideCalls, []);
    assert.deepEqual(readJson(bimFile), stored);
  });
});

test('floor stacks in the Model tree: the list, a click selects the storeys, Type follows the shared GUID, levels made from them', { skip }, async () => {
  // Four storeys of one definition under "Building", 3000 mm apart, and a site of another.
  const model = writeModel(dir, 'Stack', {
    materials: [[0.7, 0.7, 0.7]],
    instanced: [{ mesh: boxMesh([0, 0, 0], [10, 10, 10]), material: 0, translations: [0, 1, 2, 3, 4].map((k) => [k * 20, 0, 0]), name: 'Box' }],
    indexPatch: (index) => {
      index.definitions = [{ i: 2, name: 'Storey' }, { i: 3, name: 'Site' }];
      index.defGuid = { 2: 'G-STOREY', 3: 'G-SITE' };
      index.nodes = [[-1, -1, 0, 0, 'Building', ''], ...[0, 1, 2, 3].map((k) => [0, k, 2, k * 3000, 'Storey ' + k, '']), [-1, 4, 3, 0, 'Site', '']];
    },
  });
  await session(async (page) => {
    assert.equal((await loadPath(page, model)).ok, true);
    await until(page, () => document.querySelectorAll('#tree-stacks .tr-stack').length === 1);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('tree-stacks-title').textContent,
      document.querySelector('#tree-stacks .tr-stack').textContent, document.querySelector('#tree-stacks .tr-stack-sub').textContent]),
    ['1 stacks \u00b7 4 floors', '\u25b8 4 floors \u00b7 3,000 mm0 \u2192 9,000 mm', '0 \u2192 9,000 mm']);
    assert.equal((await page.evaluate(() => window.treeSelftest()))[3], '[tree] floorStacks=1 tongTang=4 lonNhat=count4 step3000');
    // The shipped page hides the stack list; its entries work all the same.
    await page.evaluate(() => document.querySelector('#tree-stacks .tr-stack').click());
    const type = () => page.evaluate(() => { const b = document.getElementById('bim-assign-type'); return [b.textContent, b.disabled, b.title]; });
    assert.equal(await page.textContent('#tree-sel'), 'Selected: 4 objects');
    assert.deepEqual(await type(), ['Type \u00b7 4', false, 'Assign BIM to this type \u2014 4 copies']);
    await page.evaluate(() => window.treeSelect([1, 5]));
    assert.deepEqual(await type(), ['Type \u00b7 mixed', true, 'Assign BIM to this type \u2014 mixed selection']);
    // A level typed in and viewed; the levels made from the stacks replace it, and its clip ends.
    await page.evaluate(async () => { await window.lvAdd(); window.lvApply('L01'); });
    await page.evaluate(() => document.getElementById('rvt-lv-stacks-btn').click());
    await until(page, () => document.getElementById('vtoast').textContent === 'Created 4 levels from floor stacks');
    const doc = readJson(path.join(dir, 'Stack.bim.json'));
    assert.deepEqual(doc.levels.map((l) => [l.id, l.name, l.elevation]), [['L02', 'Level 1', 0], ['L03', 'Level 2', 3000], ['L04', 'Level 3', 6000], ['L05', 'Level 4', 9000]]);
    assert.deepEqual(await page.evaluate(() => [window.LEVELS.activeId, document.getElementById('lv-stat').textContent]), [null, '4 levels']);
    // The schedule counts the storeys by level: each storey node on its own level, the site on the lowest.
    const s = await page.evaluate(() => { const d = window.scheduleData(); return [d.n, [...d.lvls].map(([n, r]) => [n, r.count]), d.noLevel]; });
    assert.deepEqual(s, [5, [['Level 1', 2], ['Level 2', 1], ['Level 3', 1], ['Level 4', 1]], 0]);
  });
});
