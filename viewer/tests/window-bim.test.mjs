// BIM data in the real moxilyn window: a real click on a Model tree row selects its subtree, a
// category assigned to it is written by the shell into the model's ".bim.json" (read back
// here), and after closing and reopening the model the tree shows the "[G]" element row; a
// level written beside the model clips the picture away and back, and the Revit file and the
// schedule CSV are written by the shell.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchWindow } from '../../shell/app/tests/window_driver.mjs';
import { writeModel, boxMesh } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';
import { canvasFraction } from './png.mjs';

let win, dir, model;
// A group node "Block" with three boxes under it (placements 0..2), one GUID for their definition.
const blockModel = () => ({
  materials: [[0.7, 0.7, 0.7]],
  instanced: [{ mesh: boxMesh([0, 0, 0], [10, 10, 10]), material: 0, translations: [[0, 0, 0], [20, 0, 0], [40, 0, 0]], name: 'Box' }],
  indexPatch: (index) => {
    index.definitions = [{ i: 1, name: 'Box' }];
    index.defGuid = { 1: 'GUID-BOX' };
    index.nodes = [[-1, -1, 0, 0, 'Block', ''], [0, 0, 1, 0, 'Box 0', ''], [0, 1, 1, 0, 'Box 1', ''], [0, 2, 1, 0, 'Box 2', '']];
  },
});

before(async () => {
  dir = tmpDir('window-bim');
  model = writeModel(dir, 'Block House', blockModel());
  win = await launchWindow({ args: [model] });
  await win.waitFor(() => window.psState?.().entries.length === 3 && document.getElementById('overlay').classList.contains('hd'), [], { timeout: 60000 });
  await win.waitFor(() => !!document.getElementById('reader-header') && document.querySelectorAll('#tree-list .tr-row').length === 1);
});
after(async () => { await win?.close(); rmDir(dir); });

const centre = (selector) => win.eval((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
}, selector);

test('a real click on a tree row selects its subtree; the assigned category is in the .bim.json and its "[G]" row is back after reopening', async () => {
  await win.eval(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await win.click(...await centre('#tree-list .tr-row[data-node="0"] .tr-name'));
  await win.waitFor(() => document.getElementById('tree-sel').textContent === 'Selected: 3 objects');
  await win.eval(() => { document.getElementById('bim-assign-cat').value = 'Column'; window.bimAssignElement(); });
  await win.waitFor(() => document.getElementById('vtoast').textContent === 'Assigned 3 objects to element');
  const file = path.join(dir, 'Block House.bim.json');
  const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual(doc.bim.elements.map((e) => [e.id, e.name, e.pids, e.bim]), [['u1', 'Box 0', [0, 1, 2], { category: 'Column', ifcType: 'IfcColumn' }]]);
  assert.deepEqual(fs.readdirSync(dir).sort(), ['Block House.bim.json', 'Block House.glb', 'Block House.index.json']);

  await win.eval(() => window.closeModel());
  await win.eval((p) => { window.reader.openPath(p); }, model);
  await win.waitFor(() => window.psState().entries.length === 3 && window.EL.elements.size === 1 &&
    document.getElementById('overlay').classList.contains('hd'), [], { timeout: 60000 });
  // The element covers Block's children: its row is under Block, which a real click opens.
  await win.click(...await centre('#tree-list .tr-row[data-node="0"] .tr-arrow'));
  await win.waitFor(() => document.querySelector('#tree-list .el-grp') !== null);
  assert.deepEqual(await win.eval(() => [...document.querySelectorAll('#tree-list > .tr-row')].map((r) => r.textContent)),
    ['\u25beBlock(3)\u00b7 group0 mm', '\u25b8[G] Box 0Column\u00b7 3 objects']);
  assert.deepEqual(await win.eval(() => window.bimForPid(2)), { source: 'element', elementId: 'u1', bim: { category: 'Column', ifcType: 'IfcColumn' } });
});

test('a level above the model clips it out of the picture and back; the level, the Revit file and the schedule CSV are written beside the model', async () => {
  // The web view's own canvas, read back at once: the share of pixels that are not background.
  const drawn = async (name) => {
    await win.eval(() => { window.clearSelection?.(); return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); });
    return canvasFraction(win, path.join(win.scratch, name + '.png'));
  };
  await win.eval(() => window.lvAdd());
  const file = path.join(dir, 'Block House.bim.json');
  await win.waitFor(() => window.LEVELS.list.length === 1);
  const before = await drawn('level-none');
  assert.equal(await win.eval(() => { const r = window.lvApply('L01'); window.lvRender(); return r; }), 'L01');
  const clipped = await drawn('level-L01');
  assert.equal(await win.eval(() => window.lvApply(null)), null);
  const back = await drawn('level-back');
  assert.ok(before > 0.02 && clipped < before / 4 && back > before * 0.9, [before, clipped, back].join(' '));
  // The level's save lands on its own time.
  const levels = () => JSON.parse(fs.readFileSync(file, 'utf8')).levels?.map((l) => [l.id, l.elevation]);
  for (let i = 0; i < 100 && levels()?.length !== 1; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(levels(), [['L01', 3000]]);

  await win.eval(() => window.revitExport());
  await win.waitFor(() => document.getElementById('vtoast').textContent === 'Revit export: 3 instances');
  const revit = JSON.parse(fs.readFileSync(path.join(dir, 'Block House.revit.json'), 'utf8'));
  assert.deepEqual([revit.source, revit.types.map((t) => [t.key, t.name, t.category, t.count]), revit.instances],
    ['Block House.glb', [['element:u1', 'Box 0', 'Column', 3]], [[0, 0, -1], [1, 0, -1], [2, 0, -1]]]);
  await win.eval(() => window.scheduleCSV());
  const csv = path.join(dir, 'Block House.schedule.csv');
  await win.waitFor((p) => document.getElementById('vtoast').textContent === 'Schedule CSV: ' + p, [csv]);
  assert.equal(fs.readFileSync(csv, 'utf8'), '\ufeffsection,name,count\ncategory,Column,3\nlevel,(no level),3');
});
