// BIM data in Node: which data applies to a placement, the BIM data file's migration and
// writers, side files kept aside and saves kept in order (with the shell's real file commands),
// floor stacks and levels, groups and elements, the Revit hand-off document and the schedule CSV
// read back by Python's csv module.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { makeTree, treeExpandPids, ifcOf } from '../tools/bim/tree.js';
import {
  makeEl, elFromStored, bimForPid, elAnchorsBuild, elGroup, elRemove, elAssignPlan, elAssignApply, elNextId,
} from '../tools/bim/elements.js';
import { migrateDoc, bimSaveDoc, groupSaveDoc, elSaveDoc, fallbackDoc, bimPathFor, revitPathFor, schedulePathFor } from '../tools/bim/doc.js';
import { createSideFiles, SideFileError, asideName } from '../tools/bim/side-file.js';
import { findFloorStacks, levelsFromStackList, nextLevel, levelBand, levelIndexOf, levelStatus, clusterElevations } from '../tools/bim/levels.js';
import { makeGroups, groupsLoad, groupsStored, groupPids, ungroupPids, expandToGroups } from '../tools/bim/groups.js';
import { buildRevitDoc, scheduleOf, scheduleCsv, csvCell } from '../tools/bim/revit.js';
import { runCommands, haveRunCommand } from './native.mjs';
import { tmpDir, rmDir } from './common.mjs';

// Node tuples: [parent, pid, def, z, name, tag].
const node = (parent, pid, def, z = 0, name = '', tag = '') => [parent, pid, def, z, name, tag];
const elements = (list) => elFromStored(makeEl(), { elements: list, typeBim: {} });

test('bimForPid: element chain, then the type by GUID, "name:" and index; placements without nodes', () => {
  const tree = makeTree({
    nodes: [node(-1, 0, 1), node(-1, 1, 2), node(-1, 2, 3), node(-1, 3, 1), node(-1, 4, 4)],
    placements: [[1, 'A', ''], [2, 'B', ''], [3, 'C', ''], [1, 'A', ''], [4, 'D', ''], [9, 'Z', '']],
    definitions: [{ i: 1, name: 'Wall' }, { i: 2, name: 'Door' }, { i: 3, name: 'Slab' }, { i: 4, name: 'Beam' }, { i: 9, name: 'Site' }],
    defGuid: { 1: 'G-WALL', 2: 'G-DOOR', 4: '' },
  });
  const base = { id: 'x', pids: [], childIds: [], levelId: null, name: null, parentId: null };
  const cases = [
    ['inner element without data takes the outer one', [{ ...base, id: 'u1', pids: [3], bim: { category: 'Wall' } }, { ...base, id: 'u2', parentId: 'u1', pids: [3], bim: null }], {}, 3,
      { source: 'element', elementId: 'u1', bim: { category: 'Wall' } }],
    ['element beats GUID type data', [{ ...base, id: 'u1', pids: [0], bim: { category: 'Column' } }], { 'G-WALL': { category: 'Wall' } }, 0,
      { source: 'element', elementId: 'u1', bim: { category: 'Column' } }],
    ['the later of two elements holding a placement', [{ ...base, id: 'u1', pids: [0], bim: { category: 'Wall' } }, { ...base, id: 'u2', pids: [0], bim: { category: 'Roof' } }], {}, 0,
      { source: 'element', elementId: 'u2', bim: { category: 'Roof' } }],
    ['GUID first', [], { 'G-DOOR': { category: 'Door' }, 'name:Door': { category: 'Window' }, 2: { category: 'Stair' } }, 1,
      { source: 'type', key: 'G-DOOR', bim: { category: 'Door' } }],
    ['then "name:" and the definition name', [], { 'name:Door': { category: 'Window' }, 2: { category: 'Stair' } }, 1,
      { source: 'type', key: 'name:Door', bim: { category: 'Window' } }],
    ['then the definition index', [], { 2: { category: 'Stair' } }, 1, { source: 'type', key: 2, bim: { category: 'Stair' } }],
    ['an empty GUID counts as none', [], { 'name:Beam': { category: 'Beam' } }, 4, { source: 'type', key: 'name:Beam', bim: { category: 'Beam' } }],
    ['a cycle of parents ends with no element and falls back to the type',
      [{ ...base, id: 'u1', parentId: 'u2', pids: [2], bim: null }, { ...base, id: 'u2', parentId: 'u1', pids: [2], bim: null }], { 3: { category: 'Slab' } }, 2,
      { source: 'type', key: 3, bim: { category: 'Slab' } }],
    ['a cycle and no type: null', [{ ...base, id: 'u1', parentId: 'u1', pids: [2], bim: null }], {}, 2, null],
    ['a placement without a node: its definition from "placements"', [], { 9: { category: 'Site' } }, 5, { source: 'type', key: 9, bim: { category: 'Site' } }],
    ['nothing: null', [], {}, 1, null],
  ];
  for (const [what, list, typeBim, pid, want] of cases) {
    const el = elFromStored(makeEl(), { elements: list, typeBim });
    assert.deepEqual(bimForPid(el, tree, pid), want, what);
  }
  // An index file without nodes: the definition comes from "placements".
  const flat = makeTree({ placements: [[7, 'Door', '']], definitions: [{ i: 7, name: 'Door' }] });
  assert.deepEqual(bimForPid(elFromStored(makeEl(), { typeBim: { 7: { category: 'Door' } } }), flat, 0), { source: 'type', key: 7, bim: { category: 'Door' } });
  assert.equal(ifcOf('__proto__'), 'IfcBuildingElementProxy');
  assert.equal(ifcOf('Furniture'), 'IfcFurnishingElement');
});

test('schema-1 document migrates: components to type data by GUID or "name:", placements to elements, other keys kept', () => {
  const tree = makeTree({
    // The definition named Door is slot 5 at position 0: its GUID is the one of slot 5.
    definitions: [{ i: 5, name: 'Door' }, { i: 6, name: 'Window' }],
    defGuid: { 0: 'WRONG', 5: 'G-DOOR' },
  });
  const doc = {
    levels: [{ id: 'L01', name: 'Ground', elevation: 0 }], groups: [{ id: 1, name: 'g', pids: [1] }], note: 'kept',
    bim: { byComponent: { Door: { category: 'Door', lodLevel: 300 }, Window: { category: 'Window' }, __proto__x: 1 }, byPid: { 3: { category: 'Wall' }, 4: null, junk: { category: 'Roof' } }, other: [1] },
  };
  doc.bim.byComponent = JSON.parse('{"Door":{"category":"Door","lodLevel":300},"Window":{"category":"Window"},"__proto__":{"category":"Site"}}');
  const m = migrateDoc(doc, tree);
  assert.deepEqual({ ...m.typeBim }, {
    'G-DOOR': { category: 'Door', lodLevel: 300, name: 'Door' },
    'name:Window': { category: 'Window' },
    'name:__proto__': { category: 'Site' },
  });
  assert.equal(m.warnings.length, 2);
  assert.deepEqual(m.elements.map((e) => [e.id, e.pids, e.bim, e.parentId, e.name]), [['el3', [3], { category: 'Wall' }, null, null]]);
  const out = JSON.parse(JSON.stringify(m.doc));
  assert.equal(out.schema, 2);
  assert.deepEqual(Object.keys(out.bim).sort(), ['byPid', 'elements', 'other', 'typeBim']);
  assert.deepEqual(out.bim.byPid, { junk: { category: 'Roof' } }, 'a key that is no placement id stays');
  assert.equal(out.note, 'kept');
  assert.deepEqual(out.levels, doc.levels);
  assert.deepEqual(out.groups, doc.groups);
});

test('writers: each changes its own keys and keeps every other key, at the top and inside "bim"', () => {
  const read = {
    schema: 2, levels: [{ id: 'L01' }], groups: [{ id: 3, name: 'old', pids: [1] }], extra: { a: 1 },
    bim: { byComponent: { A: { category: 'Wall' } }, byPid: {}, elements: [{ id: 'u1', pids: [1] }], typeBim: { G: {} }, other: 'x' },
  };
  const mem = { levels: [{ id: 'L02' }], byComponent: { B: { category: 'Roof' } }, byPid: { 4: { category: 'Door' } }, elements: [{ id: 'u9', pids: [2] }], typeBim: { H: {} } };
  const groups = [{ id: 5, name: 'new', pids: [7] }];
  const rows = [
    ['bimSave', bimSaveDoc(read, mem), { levels: mem.levels, groups: read.groups, bim: { ...mem, levels: undefined, other: 'x' } }],
    ['lvSave (same document)', bimSaveDoc(read, mem), { levels: mem.levels, groups: read.groups, bim: { ...mem, levels: undefined, other: 'x' } }],
    ['groupSave', groupSaveDoc(read, groups), { levels: read.levels, groups, bim: read.bim }],
    ['elSave', elSaveDoc(read, mem), { levels: read.levels, groups: read.groups, bim: { ...read.bim, elements: mem.elements, typeBim: mem.typeBim } }],
    ['bimSave of parts the page has not loaded: the file\'s', bimSaveDoc(read, { elements: mem.elements }), { levels: read.levels, groups: read.groups, bim: { ...read.bim, elements: mem.elements } }],
  ];
  for (const [what, doc, want] of rows) {
    const j = JSON.parse(JSON.stringify(doc));
    assert.deepEqual(j.extra, { a: 1 }, what + ': extra key kept');
    assert.deepEqual(j.levels, want.levels, what + ': levels');
    assert.deepEqual(j.groups, want.groups, what + ': groups');
    assert.deepEqual(j.bim, JSON.parse(JSON.stringify(want.bim)), what + ': bim');
  }
  // groupSave after a failed read starts from the page's state: elements and types stay.
  const fb = groupSaveDoc(fallbackDoc({ elements: mem.elements, typeBim: mem.typeBim, levels: mem.levels }), groups);
  assert.deepEqual(fb.bim.elements, mem.elements);
  assert.deepEqual(fb.bim.typeBim, mem.typeBim);
  assert.deepEqual(fb.levels, mem.levels);
  assert.deepEqual(fb.groups, groups);
  assert.deepEqual(Object.keys(fallbackDoc({})), ['schema', 'levels', 'bim'], 'no groups key when none is held');
  const paths = [['C:\\m\\House.glb', 'C:\\m\\House'], ['/m/House.CRUSHED.GLB', '/m/House'], ['/m/a.gltf', '/m/a'], ['/m/a.crushed.glb.x', '/m/a.crushed.glb.x']];
  for (const [p, stem] of paths) {
    assert.equal(bimPathFor(p), stem + '.bim.json');
    assert.equal(revitPathFor(p), stem + '.revit.json');
    assert.equal(schedulePathFor(p), stem + '.schedule.csv');
  }
});

// An in-memory file system answering like the shell, each answer a few turns late so that
// concurrent jobs really interleave.
function memoryFs(files = {}) {
  const calls = [];
  const later = () => new Promise((r) => setTimeout(r, 1 + Math.random() * 4));
  const invoke = async (cmd, { path: p, contents }) => {
    calls.push([cmd, p]);
    await later();
    if (cmd === 'read_text_file') { if (p in files) return files[p]; throw 'No such file or directory (os error 2)'; }
    if (cmd === 'write_text_file') { files[p] = contents; return null; }
    throw 'unknown ' + cmd;
  };
  return { files, calls, invoke };
}

test('two saves started together both land; a job waits for the one before it', async () => {
  const fsm = memoryFs({ 'm.bim.json': JSON.stringify({ schema: 2, levels: [], bim: { elements: [] }, keep: 1 }) });
  const sf = createSideFiles({ invoke: fsm.invoke });
  const a = sf.update('m.bim.json', (r) => groupSaveDoc(r.doc, [{ id: 1, name: 'g', pids: [1, 2] }]));
  const b = sf.update('m.bim.json', (r) => bimSaveDoc(r.doc, { levels: [{ id: 'L01', elevation: 0 }] }));
  const c = sf.update('m.bim.json', (r) => ({ ...r.doc, third: true }));
  await Promise.all([a, b, c]);
  const doc = JSON.parse(fsm.files['m.bim.json']);
  assert.deepEqual(doc.groups, [{ id: 1, name: 'g', pids: [1, 2] }]);
  assert.deepEqual(doc.levels, [{ id: 'L01', elevation: 0 }]);
  assert.equal(doc.third, true);
  assert.equal(doc.keep, 1);
  // Strictly read, write, read, write ...
  assert.deepEqual(fsm.calls.map((c) => c[0][0]), ['r', 'w', 'r', 'w', 'r', 'w']);
  // A failing job does not stop the next one.
  const bad = sf.update('m.bim.json', () => { throw new Error('boom'); });
  const next = sf.update('m.bim.json', (r) => ({ ...r.doc, after: 1 }));
  await assert.rejects(bad, /boom/);
  await next;
  assert.equal(JSON.parse(fsm.files['m.bim.json']).after, 1);
});

// The shell's real command handler, one process per call so that calls overlap.
const realInvoke = async (cmd, args) => {
  const [a] = await runCommands([[cmd, args]]);
  if (!a.ok) throw a.error;
  return a.value;
};

test('with the real file commands: concurrent saves land, a damaged file is kept aside and the user told, an unreadable one is left alone',
  { skip: !haveRunCommand() && 'moxilyn_run_command not built' }, async () => {
    const dir = tmpDir('bim-side');
    try {
      const file = path.join(dir, 'House.bim.json');
      const told = [];
      const sf = createSideFiles({ invoke: realInvoke, notify: (t) => told.push(t), now: () => new Date(2026, 7, 24, 10, 15, 0) });
      await Promise.all([
        sf.update(file, (r) => groupSaveDoc(r.state === 'ok' ? r.doc : fallbackDoc({}), [{ id: 1, name: 'g', pids: [3] }])),
        sf.update(file, (r) => bimSaveDoc(r.state === 'ok' ? r.doc : fallbackDoc({}), { levels: [{ id: 'L01', elevation: 3000 }] })),
      ]);
      let doc = JSON.parse(fs.readFileSync(file, 'utf8'));
      assert.deepEqual([doc.groups[0].pids, doc.levels[0].elevation], [[3], 3000]);
      assert.deepEqual(fs.readdirSync(dir), ['House.bim.json'], 'no temporary file left beside it');

      const damaged = '{"schema":2,"levels":[{"id":"L01"';
      for (const [what, text] of [['truncated JSON', damaged], ['JSON that is not an object', '[1,2,3]']]) {
        told.length = 0;
        fs.writeFileSync(file, text);
        const r = await sf.read(file);
        assert.equal(r.state, 'aside', what);
        assert.equal(fs.readFileSync(file, 'utf8'), text, what + ': reading never writes over it');
        assert.equal(fs.readFileSync(r.to, 'utf8'), text, what + ': kept aside');
        assert.match(told[0], /^House\.bim\.json was damaged \(not a JSON object\): kept as House\.bim\.json\.unreadable-20260824-101500(-\d+)?; /, what);
        // The next save starts afresh and the kept copy stays.
        await sf.update(file, (x) => { assert.equal(x.state, 'missing', what + ': already kept'); return fallbackDoc({ levels: [] }); });
        assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).schema, 2);
        assert.equal(fs.readFileSync(r.to, 'utf8'), text);
      }
      assert.deepEqual(fs.readdirSync(dir).sort(), ['House.bim.json', 'House.bim.json.unreadable-20260824-101500', 'House.bim.json.unreadable-20260824-101500-2']);

      // Not UTF-8: it cannot be read, so it is neither kept aside nor written over.
      told.length = 0;
      const bytes = Buffer.from([0x7b, 0xff, 0xfe, 0x7d]);
      fs.writeFileSync(file, bytes);
      await assert.rejects(sf.update(file, () => ({ schema: 2 })), (e) => e instanceof SideFileError && /^Not saved: House\.bim\.json could not be read \(stream did not contain valid UTF-8\)$/.test(e.message));
      assert.deepEqual(fs.readFileSync(file), bytes);
      assert.match(told[0], /^Could not read House\.bim\.json: stream did not contain valid UTF-8/);
      assert.equal(asideName('a.bim.json', new Date(2026, 0, 2, 3, 4, 5)), 'a.bim.json.unreadable-20260102-030405');
    } finally { rmDir(dir); }
  });

test('floor stacks: siblings of one definition at a constant step; levels from their clusters', () => {
  const stackTree = (zs, parent = 0, def = 7) => makeTree({ nodes: [node(-1, -1, 1), ...zs.map((z, k) => node(parent, k, def, z))] });
  const steps = (d) => d.reduce((a, x) => [...a, a[a.length - 1] + x], [0]);
  const cases = [
    ['3000, 3000.4, 3000.9: within 1 mm of the first step', steps([3000, 3000.4, 3000.9]), 1],
    ['3000, 3000, 3002: 2 mm off', steps([3000, 3000, 3002]), 0],
    ['a step of exactly 1000 is no stack', steps([1000, 1000, 1000]), 0],
    ['three copies are too few', steps([3000, 3000]), 0],
    ['unsorted input is sorted by elevation', [9000, 0, 6000, 3000], 1],
  ];
  for (const [what, zs, n] of cases) assert.equal(findFloorStacks(stackTree(zs)).length, n, what);
  const s = findFloorStacks(stackTree([9000, 0, 6000, 3000]))[0];
  assert.deepEqual({ ...s, nodeIdxs: s.nodeIdxs }, { parent: 0, defIdx: 7, count: 4, step: 3000, zMin: 0, zMax: 9000, nodeIdxs: [2, 4, 3, 1] });
  // Directly under the model root: never siblings.
  assert.equal(findFloorStacks(makeTree({ nodes: [0, 3000, 6000, 9000].map((z, k) => node(-1, k, 7, z)) })).length, 0);
  // Two stacks; largest count first; clusters of less than 100 mm above the running mean.
  const two = makeTree({ nodes: [node(-1, -1, 1), node(-1, -1, 1),
    ...[0, 3000, 6000, 9000].map((z, k) => node(0, k, 7, z)), ...[50, 3050, 6050, 9050, 12050].map((z, k) => node(1, 10 + k, 8, z))] });
  const stacks = findFloorStacks(two);
  assert.deepEqual(stacks.map((x) => x.count), [5, 4]);
  const lv = levelsFromStackList(two, stacks, []);
  assert.deepEqual(lv.map((l) => [l.id, l.name, l.elevation]), [['L01', 'Level 1', 25], ['L02', 'Level 2', 3025], ['L03', 'Level 3', 6025], ['L04', 'Level 4', 9025], ['L05', 'Level 5', 12050]]);
  assert.deepEqual(lv[0], { id: 'L01', name: 'Level 1', elevation: 25, color: null, structural: false, visible: true });
  assert.deepEqual(clusterElevations([0, 99.9, 300, 0.5]), [(0 + 0.5 + 99.9) / 3, 300]);
  // Replacing L01..L03 numbers the new ones from L04; halves round upwards.
  const again = levelsFromStackList(two, stacks.slice(1), [{ id: 'L01' }, { id: 'L02' }, { id: 'L03' }]);
  assert.deepEqual(again.map((l) => l.id), ['L04', 'L05', 'L06', 'L07']);
  assert.equal(levelsFromStackList(makeTree({ nodes: [node(-1, -1, 1), ...[0.5, 3000, 6000, 9000].map((z, k) => node(0, k, 2, z))] }),
    [{ nodeIdxs: [1] }], [])[0].elevation, 1);
});

test('levels: added ids up to L100, the clip band, the status line, the level of a height', () => {
  let list = [{ id: 'L01', elevation: -5000 }, { id: 'L02', elevation: -2000 }];
  assert.deepEqual(nextLevel(list), { id: 'L03', name: 'Level 3', elevation: 3000, color: null, structural: false, visible: true });
  list = [];
  for (let k = 0; k < 100; k++) list.push(nextLevel(list));
  assert.equal(list[99].id, 'L100');
  assert.equal(list[99].elevation, 300000);
  assert.deepEqual(nextLevel([{ id: 'L02', elevation: 10 }]).id, 'L01');
  const lv = [{ id: 'L03', elevation: 6000 }, { id: 'L01', elevation: 0 }, { id: 'L02', elevation: 3000 }, { id: 'L2b', elevation: 3000 }];
  const band = (id) => { const b = levelBand(lv, id); return b && [b.lo, b.hi]; };
  assert.deepEqual(band('L01'), [0, 3000]);
  assert.deepEqual(band('L02'), [3000, 6000], 'equal elevations: up to the first level strictly above');
  assert.deepEqual(band('L2b'), [3000, 6000]);
  assert.deepEqual(band('L03'), [6000, null], 'the top level is open upwards');
  assert.equal(band('nope'), null);
  assert.equal(levelStatus(lv, 'L02'), '4 levels \u00b7 viewing L02 (+3000 \u2192 6000)');
  assert.equal(levelStatus(lv, 'L03'), '4 levels \u00b7 viewing L03 (+6000 \u2192 top)');
  assert.equal(levelStatus(lv, null), '4 levels');
  const elevs = [0, 3000, 6000];
  assert.deepEqual([2999.5, 2998.9, -0.5, -1.5, 7000].map((z) => levelIndexOf(elevs, z)), [1, 0, 0, -1, 2]);
});

test('groups: regroup, stored ids 2 and 7 give nextId 8, id-less ones get fresh ids, clicks widen, ungroup', () => {
  const g = groupsLoad(makeGroups(), [{ id: 2, name: 'a', pids: [1, 2, 2] }, { id: 7, pids: [3, 4] }, { pids: [5] }, { name: 'no id', pids: [6] }, { id: 7, pids: [8] }, { id: 9, pids: 'x' }]);
  assert.deepEqual(groupsStored(g), [{ id: 2, name: 'a', pids: [1, 2] }, { id: 7, name: 'Group 7', pids: [3, 4] }, { id: 8, name: 'Group 8', pids: [5] },
    { id: 9, name: 'no id', pids: [6] }, { id: 10, name: 'Group 10', pids: [8] }]);
  assert.equal(groupsLoad(makeGroups(), [{ id: 2, pids: [] }, { id: 7, pids: [1] }]).nextId, 8);
  // Regrouping 2 and 3 takes them out of groups 2 and 7; a group left empty disappears and its id is not reused.
  const h = groupsLoad(makeGroups(), [{ id: 2, pids: [1, 2] }, { id: 7, pids: [3] }]);
  assert.deepEqual(groupPids(h, [2, 3, 3], 'new'), { gid: 8, count: 2 });
  assert.deepEqual(groupsStored(h), [{ id: 2, name: 'Group 2', pids: [1] }, { id: 8, name: 'new', pids: [2, 3] }]);
  assert.deepEqual(groupPids(h, [], 'x'), { gid: null, count: 0 });
  const keyOf = (p) => 'k' + p, pidOf = (k) => (k.startsWith('k') ? Number(k.slice(1)) : undefined);
  const keys = (pids) => pids.map(keyOf);
  assert.deepEqual(expandToGroups(h, ['k3', 'k9', 'k2', 'zz'], pidOf, keys), ['k2', 'k3', 'k9', 'zz']);
  h.enterMode = true;
  assert.deepEqual(expandToGroups(h, ['k3'], pidOf, keys), ['k3']);
  h.enterMode = false;
  assert.equal(ungroupPids(h, [3, 1]), 2);
  assert.deepEqual(groupsStored(h), []);
  assert.deepEqual(expandToGroups(h, ['k3'], pidOf, keys), ['k3']);
  assert.equal(groupPids(h, [4]).gid, 9);
});

// A group node 0 holding nodes 1..3 (placements 0..2), node 1 holding node 4 (placement 3), and
// a top-level placement 4 at node 5.
const groupTree = () => makeTree({
  nodes: [node(-1, -1, 1, 0, 'Block'), node(0, 0, 2, 0, 'Wall A'), node(0, 1, 2, 0, 'Wall B'), node(0, 2, 3, 0, 'Door'), node(1, 3, 4, 0, 'Trim'), node(-1, 4, 5, 0, 'Site')],
  placements: [[2, 'Wall', ''], [2, 'Wall', ''], [3, 'Door', ''], [4, 'Trim', ''], [5, 'Site', '']],
  definitions: [{ i: 2, name: 'Wall' }, { i: 3, name: 'Door' }, { i: 4, name: 'Trim' }, { i: 5, name: 'Site' }],
});

test('elements: grouping nests, ungrouping lifts the children, anchors sit at the deepest common ancestor', () => {
  const tree = groupTree();
  assert.deepEqual(treeExpandPids(tree, [0, 4, 0, 99]), [0, 3, 4, 99]);
  const el = makeEl();
  const outer = elGroup(el, tree, [0, 1, 2]);
  assert.deepEqual([outer.id, outer.name, outer.parentId, outer.pids], ['u1', 'Group 1', null, [0, 3, 1, 2]]);
  const mid = elGroup(el, tree, [0, 1]);
  assert.deepEqual([mid.parentId, mid.pids, el.elements.get('u1').childIds], ['u1', [0, 3, 1], ['u2']]);
  const inner = elGroup(el, tree, [3]);
  assert.equal(inner.parentId, 'u2');
  elAnchorsBuild(el, tree);
  assert.deepEqual([...el.anchorOf], [[0, ['u1']]], 'the top element is drawn under node 0');
  assert.deepEqual(el.maxNodesOf.get('u1'), [1, 2, 3]);
  // Placements of two different elements: no parent.
  const el2 = elFromStored(makeEl(), { elements: [{ id: 'u1', pids: [0] }, { id: 'u5', pids: [4] }] });
  assert.equal(elGroup(el2, tree, [0, 4]).parentId, null);
  assert.equal(elNextId(el2), 'u7', 'ids continue above the largest stored one');
  // Ungrouping the middle element reattaches the innermost to the outermost.
  assert.equal(elRemove(el, 'u2'), true);
  assert.deepEqual([el.elements.get('u3').parentId, el.elements.get('u1').childIds], ['u1', ['u3']]);
  assert.equal(elRemove(el, 'nope'), false);
  // Root nodes under two different groups: anchored at their common ancestor (-1 here).
  const el3 = elFromStored(makeEl(), { elements: [{ id: 'u1', pids: [3, 4] }] });
  elAnchorsBuild(el3, tree);
  assert.deepEqual([...el3.anchorOf], [[-1, ['u1']]]);
  assert.deepEqual(el3.maxNodesOf.get('u1'), [4, 5]);
});

test('element assignment: the reused element is re-parented cleanly, unselected placements keep their data, emptied elements with data are named', () => {
  const tree = groupTree();
  const wall = { category: 'Wall', ifcType: 'IfcWall' };
  // u1 holds 0..3 with data; u2 nested in it holds 2.
  const el = elFromStored(makeEl(), { elements: [
    { id: 'u1', name: 'Block', pids: [0, 3, 1, 2], childIds: ['u2'], bim: { category: 'Roof' } },
    { id: 'u2', name: 'Door grp', parentId: 'u1', pids: [2], childIds: [], bim: null }] });
  // Selecting the door (held by u2 only): u2 covers it wholly and is reused, leaving u1's list.
  let plan = elAssignPlan(el, tree, [2], wall, 'Door');
  assert.equal(plan.reuse.id, 'u2');
  assert.deepEqual(plan.doomed, []);
  const e = elAssignApply(el, plan);
  assert.deepEqual([e.id, e.parentId, e.name, e.pids, e.bim], ['u2', null, 'Door', [2], wall]);
  assert.deepEqual(el.elements.get('u1').childIds, [], 'detached from the old parent');
  assert.deepEqual([...el.elements.keys()], ['u1', 'u2'], 'moved to the end: it is the placement\'s element');
  assert.equal(bimForPid(el, tree, 2).elementId, 'u2');
  // Selecting Wall A (placements 0 and 3) inside u1: u1 also holds 1 and 2, so it is not reused;
  // placement 1 keeps the Roof category.
  plan = elAssignPlan(el, tree, [0], wall, 'Wall A');
  assert.equal(plan.reuse, null);
  const n = elAssignApply(el, plan);
  assert.deepEqual([n.id, n.pids], ['u3', [0, 3]]);
  assert.equal(bimForPid(el, tree, 1).bim.category, 'Roof');
  assert.equal(bimForPid(el, tree, 0).bim.category, 'Wall');
  // Wall B and the door: u1 (now holding just those) is reused, and u2, left without objects,
  // carries data: the plan names it before anything changes.
  plan = elAssignPlan(el, tree, [1, 2], wall, 'Wall B');
  assert.equal(plan.reuse.id, 'u1');
  assert.deepEqual(plan.doomed.map((x) => x.id), ['u2']);
  assert.deepEqual(el.elements.get('u2').pids, [2], 'the plan changes nothing');
  elAssignApply(el, plan);
  assert.deepEqual([el.elements.has('u2'), el.elements.get('u1').pids, el.elements.get('u1').bim], [false, [2, 1], wall]);
});

// A model for the hand-off document: placements 0..5 with nodes at varied heights, 6 without a node.
function revitFixture() {
  const tree = makeTree({
    nodes: [node(-1, 0, 1, 0, 'Wall A'), node(-1, 1, 1, 2999.5, 'Wall B'), node(-1, 2, 2, 2998.9), node(-1, 3, 3, 6000, 'S'),
      node(-1, 4, 4, -10, 'Low'), node(-1, 5, 9, 3000, 'Loose')],
    placements: [[1, 'Wall'], [1, 'Wall'], [2, 'Door'], [3, 'Slab'], [4, 'Beam'], [9, 'X'], [4, 'Beam']],
    definitions: [{ i: 1, name: 'WallDef' }, { i: 2, name: 'Door' }, { i: 3, name: 'Slab' }, { i: 4, name: 'Beam' }, { i: 9, name: 'X' }],
    defGuid: { 1: '0123456789abcdef0123456789abcdef' },
  });
  const el = elFromStored(makeEl(), {
    elements: [{ id: 'u1', name: '', pids: [3], bim: { category: 'Slab', ifcType: 'IfcSlab' } }, { id: 'u2', name: 'inner', parentId: 'u1', pids: [3], bim: null }],
    typeBim: { '0123456789abcdef0123456789abcdef': { category: 'Wall', ifcType: 'IfcWall', name: 'stored' }, 'name:Door': { category: 'Door', ifcType: 'IfcDoor' }, 4: { category: 'Beam', ifcType: 'IfcBeam' } },
  });
  const levels = [{ id: 'L02', name: 'Upper, east', elevation: 3000 }, { id: 'L01', name: 'Ground', elevation: 0 }, { id: 'L03', name: '', elevation: 6000 }];
  return { tree, el, levels };
}

test('Revit hand-off document: four kinds of type key, levels by height, placements without a node resolved too', () => {
  const { tree, el, levels } = revitFixture();
  const { doc, chuaGan } = buildRevitDoc({ tree, el, levels, source: 'C:\\m\\House.glb' });
  assert.deepEqual([doc.schema, doc.units, doc.source], [1, 'mm', 'House.glb']);
  assert.deepEqual(doc.levels.map((l) => l.id), ['L01', 'L02', 'L03']);
  assert.deepEqual(doc.types, [
    { key: '0123456789abcdef0123456789abcdef', name: 'Wall A', category: 'Wall', ifcType: 'IfcWall', count: 2 },
    { key: 'name:Door', name: 'Door', category: 'Door', ifcType: 'IfcDoor', count: 1 },
    { key: 'element:u1', name: 'u1', category: 'Slab', ifcType: 'IfcSlab', count: 1 },
    { key: 4, name: 'Beam', category: 'Beam', ifcType: 'IfcBeam', count: 2 },
  ]);
  assert.deepEqual(doc.instances, [[0, 0, 0], [1, 0, 1], [2, 1, 0], [3, 2, 2], [4, 3, -1], [5, -1, 1], [6, 3, -1]]);
  assert.equal(chuaGan, 1);
  // A placement without a node and without a type is not counted as unassigned.
  tree.placements.push([77, 'Loose']);
  const more = buildRevitDoc({ tree, el, levels });
  assert.deepEqual([more.chuaGan, more.doc.instances[7]], [1, [7, -1, -1]]);
  tree.placements.pop();
  const noLevels = buildRevitDoc({ tree, el, levels: [] }).doc;
  assert.ok(noLevels.instances.every((i) => i[2] === -1));
  assert.equal(buildRevitDoc({ tree: makeTree(null), el }), null);
});

test('schedule: counts by category and level; its CSV read back by Python\'s csv module', () => {
  const { tree, el, levels } = revitFixture();
  const s = scheduleOf(buildRevitDoc({ tree, el, levels }).doc);
  assert.deepEqual([s.n, s.unassigned, s.noLevel, s.hasLevels], [7, 1, 2, true]);
  assert.deepEqual([...s.cats], [['Wall', 2], ['Door', 1], ['Slab', 1], ['Beam', 2], ['(unassigned)', 1]]);
  assert.deepEqual([...s.lvls], [['Ground', { elev: 0, count: 2 }], ['Upper, east', { elev: 3000, count: 2 }], ['Level 3', { elev: 6000, count: 1 }]]);
  // Hostile names straight into the cells.
  s.cats.set('+1 cmd|calc', 1).set('-2', 1).set('@x', 1).set('a\r\nb', 1).set('line\nfeed', 1);
  const csv = scheduleCsv(s);
  assert.ok(csv.startsWith('\ufeffsection,name,count\ncategory,Wall,2\ncategory,Beam,2\n'));
  assert.ok(!csv.endsWith('\n'));
  const dir = tmpDir('bim-csv');
  try {
    const file = path.join(dir, 'House.schedule.csv');
    fs.writeFileSync(file, csv);
    const rows = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
      'import csv,json,sys\nwith open(sys.argv[1], newline="", encoding="utf-8-sig") as f: print(json.dumps(list(csv.reader(f))))', file], { encoding: 'utf8' }));
    assert.deepEqual(rows, [
      ['section', 'name', 'count'],
      ['category', 'Wall', '2'], ['category', 'Beam', '2'], ['category', 'Door', '1'], ['category', 'Slab', '1'], ['category', '(unassigned)', '1'],
      ['category', "'+1 cmd|calc", '1'], ['category', "'-2", '1'], ['category', "'@x", '1'], ['category', 'a\r\nb', '1'], ['category', 'line\nfeed', '1'],
      ['level', 'Level 3', '1'], ['level', 'Upper, east', '2'], ['level', 'Ground', '2'], ['level', '(no level)', '2'],
    ]);
  } finally { rmDir(dir); }
  assert.deepEqual(['=1+2', 'plain', 'a"b', 'x\ry'].map(csvCell), ["'=1+2", 'plain', '"a""b"', '"x\ry"']);
  // Without levels every instance is "(no level)".
  const bare = scheduleOf(buildRevitDoc({ tree, el, levels: [] }).doc);
  assert.ok(scheduleCsv(bare).endsWith('\nlevel,(no level),7'));
});
