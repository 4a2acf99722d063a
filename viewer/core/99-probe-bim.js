// BIM self-test of the probe harness (MOXV_BIMTEST): component statistics and selection, category
// assignment, element over type data, saving and reloading, nested groups in the tree, the Revit
// hand-off document before and after levels from floor stacks, and the schedule's totals.
// The test changes the BIM side files as a user would, so it works on copies of them in the
// page: the model's ".bim.json" and ".revit.json" on disk are never written, and the BIM state
// is read from them again afterwards.
import { shadowTextFiles } from './qw3d-api.js';

const bimtErr = (e) => e?.message ?? String(e);
const bimtSource = (r) => (r ? r.source + '/' + r.bim?.category : 'null');
const bimtIsGuid = (k) => typeof k === 'string' && /^[0-9a-f]{32}$/i.test(k);

// Elements again from the file; the levels' read that the element load queues behind itself is
// awaited too, so it cannot land later over levels made meanwhile.
async function bimtElLoad() {
  await elLoad();
  await lvLoad();
}

// Replaces the placement selection for one action and puts it back afterwards.
async function bimtSwapped(keys, act) {
  const saved = [...PS.selected];
  psSelectKeys(keys, 'replace');
  try { return await act(); } finally { psSelectKeys(saved, 'replace'); }
}

function bimtTop(placements) {
  const counts = new Map();
  for (const p of placements) {
    const name = Array.isArray(p) ? p[1] : undefined;
    if (typeof name === 'string' && name !== '') counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  let top, n = 0;
  for (const [name, c] of counts) if (c > n) { top = name; n = c; }
  return { top, n };
}

async function bimtComponents(say, placements, top, topN) {
  const nameOf = (e) => placements[e.pid]?.[1];
  try {
    const n = await bimtSwapped([], () => selByComponent('replace'));
    say('[bim] selByComponent -> chon duoc ' + n + ' doi tuong');
  } catch (e) { say('[bim] selByComponent -> LOI ' + bimtErr(e)); }
  try {
    const r = bimAssignComponent(top, { category: 'Wall' });
    say("[bim] bimAssignComponent(top1, {category:'Wall'}) -> ifcType=" + r.ifcType);
  } catch (e) { say('[bim] bimAssignComponent -> LOI ' + bimtErr(e)); }
  try {
    const pid = top === undefined ? -1 : placements.findIndex((p) => Array.isArray(p) && p[1] === top);
    const b = bimOf(pid);
    say('[bim] bimOf(pid=' + (pid >= 0 ? pid : 'none') + ' thuoc top1) -> category=' + (b.category ?? 'null') + ' _from=' + (b._from ?? 'null'));
  } catch (e) { say('[bim] bimOf -> LOI ' + bimtErr(e)); }
  try {
    const first = PS.entries.find((e) => e.alive && top !== undefined && nameOf(e) === top);
    const n = await bimtSwapped(first ? [first.key] : [], () => selByComponent('replace'));
    say('[bim] KIEM selByComponent: chon 1 doi tuong cua top1 -> mo rong ra ' + n + ' (ky vong ' + topN + ')');
  } catch (e) { say('[bim] KIEM selByComponent -> LOI ' + bimtErr(e)); }
  const path = bimPathCurrent();
  const read = path ? await bimFiles.read(path) : { state: 'missing' };
  const doc = read.state === 'ok' ? read.doc : null;
  const levels = Array.isArray(doc?.levels) ? doc.levels.length : -1;
  const byComp = bimTree.isPlainObject(doc?.bim?.byComponent) ? Object.keys(doc.bim.byComponent).length : 0;
  say('[bim] sau khi luu: tep .bim.json co levels=' + levels + ' byComponent=' + byComp);
  say('[bim] KIEM LAI levels van con: ' + (levels >= 0 ? 'YES' : 'NO'));
}

function bimtDiag(say, placements, top, topN) {
  let inGroups = 0;
  for (const g of GROUPS.byId.values()) inGroups += g.pids.length;
  say('[grp] groups=' + GROUPS.byId.size + '  objects in groups=' + inGroups + '  orphan pid<0=' + PS.entries.filter((e) => typeof e.pid === 'number' && e.pid < 0).length);
  const lists = (v) => (Array.isArray(v) ? v.filter(Array.isArray) : []);
  const inst = lists(sidecarData?.instanceNodes), runs = lists(sidecarData?.batchRuns);
  const total = (l) => l.reduce((s, x) => s + x.length, 0);
  say('[diag] instanceNodes: so nhom=' + inst.length + '  tong pid=' + total(inst));
  say('[diag] batchRuns    : so nhom=' + runs.length + '  tong run=' + total(runs));
  if (placements.length) {
    const instanced = PS.entries.filter((e) => e.inst >= 0);
    say('[diag] PS.entries   : instanced=' + instanced.length + '  baked=' + (PS.entries.length - instanced.length));
    say('[diag] pid hop le   : ' + PS.entries.filter((e) => Number.isInteger(e.pid) && e.pid >= 0 && e.pid < placements.length).length + '  /  ' + PS.entries.length);
    say('[diag] pid = -1     : ' + PS.entries.filter((e) => e.pid === -1).length);
    say('[diag] anh xa ve top1: ' + PS.entries.filter((e) => top !== undefined && placements[e.pid]?.[1] === top).length + '   (ky vong ' + topN + ')');
    say('[diag] 5 entry instanced dau: ' + instanced.slice(0, 5).map((e) => 'inst=' + e.inst + ' pid=' + e.pid + ' comp="' + (placements[e.pid]?.[1] ?? '') + '"').join(' ; '));
  }
  const meshes = [];
  currentModel.traverse((o) => { if (o.isInstancedMesh) meshes.push(o); });
  say('[diag] so InstancedMesh trong scene=' + meshes.length + '  so nhom instanceNodes=' + inst.length);
  for (let k = 0; k < 5; k++) {
    say('[diag] doi chieu k=' + k + ': instanceNodes[' + k + '].length=' + (inst[k]?.length ?? '-') + ' vs mesh[' + k + '].count=' + (meshes[k]?.count ?? '-'));
  }
}

// Type data of a GUID, then an element over it: the element must win, and keep its category
// through a save and a reload.
async function bimtCascade(say) {
  const g = guidOfSlot(3072);
  say('[bim2] guidOfSlot(3072)=' + (g ?? 'null'));
  if (!g) return;
  treeEnsure();
  say('[bim2] typeCount(' + g + ')=' + (treeGuidCount().get(g) ?? 0));
  const node = TREE.nodes.find((n) => Array.isArray(n) && Number.isInteger(n[1]) && n[1] >= 0 && bimTree.guidOfDef(TREE, n[2]) === g);
  if (!node) { say('[bim2] KHONG tim duoc pid mau cho guid \u2014 bo qua cascade'); return; }
  const pid = node[1];
  EL.typeBim[g] = { category: 'Wall', ifcType: BIM_IFC.Wall, name: defNameOfIdx(node[2]) };
  schMarkDirty();
  say('[bim2] assignType -> bimForPid(' + pid + ')=' + bimtSource(bimForPid(pid)));
  const entry = PS.entries.find((e) => e.alive && e.pid === pid);
  if (!entry) { say('[bim2] KHONG co PS.entry cho pid mau \u2014 bo qua assignElement'); return; }
  await bimtSwapped([entry.key], () => window.bimAssignElement());
  const r = bimForPid(pid);
  say('[bim2] assignElement pids=' + bimTree.treeExpandPids(TREE, [pid]).length + ' -> bimForPid(' + pid + ')=' + bimtSource(r));
  say('[bim2] uu tien: element THANG type: ' + (r?.source === 'element' ? 'OK' : 'SAI'));
  await window.bimSave();
  await bimtElLoad();
  const after = bimForPid(pid);
  say('[bim2] sau bimSave+elLoad: bimForPid(' + pid + ')=' + bimtSource(after));
  say('[bim2] sau elLoad giu category: ' + (after?.bim?.category === 'Wall' ? 'OK' : 'SAI'));
}

// How many rows of the tree list show a node, and whether one shows an element.
function bimtRows(node, elementId) {
  const rows = [...document.querySelectorAll('#tree-list > .tr-row')];
  return { node: rows.filter((r) => r.dataset.node === String(node)).length, el: rows.some((r) => r.dataset.element === elementId) };
}

async function bimtGroups(say) {
  treeEnsure();
  const kidsOf = (i) => TREE.kids.get(i) ?? [];
  const pidOf = (i) => bimTree.nodePidOf(TREE, i);
  let best = -1, bestN = 0, sub = -1;
  TREE.nodes.forEach((n, i) => {
    if (!Array.isArray(n) || pidOf(i) < 0 || kidsOf(i).length < 2 || kidsOf(i).length <= bestN) return;
    const child = kidsOf(i).find((c) => pidOf(c) >= 0 && kidsOf(c).length > 0);
    if (child === undefined) return;
    best = i; bestN = kidsOf(i).length; sub = child;
  });
  if (best < 0) { say('[grp] KHONG TIM DUOC nut du dieu kien \u2014 BAI KIEM VO HIEU'); return; }
  const anchor = bimTree.walkParent(TREE, best);
  const outer = elGroup([pidOf(best)]);
  say('[grp] group(1 nut goc) -> elementId=' + outer.id + ' pids=' + outer.pids.length);
  elAnchorsBuild();
  const anchored = EL.anchorOf.get(anchor) ?? [];
  say('[grp] element neo duoi node ' + anchor + ': ' + (anchored.includes(outer.id) ? 'OK' : 'SAI(' + anchored.length + ')'));
  if (document.getElementById('tree-list')) {
    treeSel.open.clear();
    treeSel.openEl.clear();
    treeSel.element = null;
    for (let p = anchor; p !== -1; p = bimTree.walkParent(TREE, p)) treeSel.open.add(p);
    treeRender();
    const first = bimtRows(best, outer.id);
    treeSel.openEl.add(outer.id);
    treeRender();
    const second = bimtRows(best, outer.id);
    const ok = first.node === 0 && first.el && second.node === 1;
    say('[grp] nut thanh vien KHONG hien trung o cap cha: ' + (ok ? 'OK' : 'SAI c1=' + first.node + ' c2=' + second.node + ' elRow=' + first.el));
  } else {
    say('[grp] nut thanh vien KHONG hien trung o cap cha: NO-DOM');
  }
  const inner = elGroup([pidOf(sub)]);
  const nested = inner.parentId === outer.id;
  say('[grp2] group long: element con co parentId=' + (inner.parentId ?? 'null') + ': ' + (nested ? 'OK' : 'SAI'));
  if (!nested) return;
  outer.bim = { category: 'Wall', ifcType: BIM_IFC.Wall };
  say('[grp2] bimForPid xuyen 2 cap group -> ' + bimtSource(bimForPid(inner.pids[0])));
  const formerParent = outer.parentId;
  const before = EL.elements.size;
  elUngroup(outer.id, true);
  const moved = EL.elements.get(inner.id);
  say('[grp2] ungroup cha -> con noi len cap tren: ' + (moved && moved.parentId === formerParent ? 'OK' : 'SAI(' + (moved ? moved.parentId : 'gone') + ')'));
  await window.bimSave();
  await bimtElLoad();
  say('[grp2] sau bimSave+elLoad: elements=' + EL.elements.size + ': ' + (EL.elements.size === before - 1 ? 'OK' : 'SAI (ky vong ' + (before - 1) + ')'));
}

function bimtRevit(say) {
  const built = revitBuildDoc();
  if (!built) { say('[rvt] KHONG DU LIEU de xuat (placements rong) \u2014 BAI KIEM VO HIEU'); return; }
  const { doc } = built;
  say('[rvt] instances=' + doc.instances.length + ' types=' + doc.types.length + ' levels=' + doc.levels.length + ' ms=' + built.ms);
  const gaps = doc.instances.filter((r, i) => r[0] !== i).length;
  say('[rvt] instances phu kin 0..' + (doc.instances.length - 1) + ': ' + (gaps ? 'THIEU ' + gaps : 'OK'));
  const unassigned = doc.instances.filter((r) => r[1] === -1).length;
  say('[rvt] typeIndex=-1 (chua gan): ' + unassigned);
  const t0 = doc.types[0];
  say('[rvt] type[0] key=' + (t0?.key ?? '') + ' name=' + (t0?.name ?? '') + ' category=' + (t0?.category ?? '') + ' count=' + (t0?.count ?? 0));
  const counted = doc.types.reduce((s, t) => s + t.count, 0), assigned = doc.instances.length - unassigned;
  say('[rvt] tong count cua cac type == so instance da gan: ' + (counted === assigned ? 'OK' : 'LECH ' + (counted - assigned)));
  let mismatch = null;
  doc.types.some((t, i) => {
    if (!bimtIsGuid(t.key)) return false;
    const node = TREE.nodes.find((n) => Array.isArray(n) && Number.isInteger(n[1]) && n[1] >= 0 && bimTree.guidOfDef(TREE, n[2]) === t.key);
    if (!node) return false;
    const name = node[4] ? String(node[4]) : defNameOfIdx(node[2]);
    if (name === t.name) return false;
    mismatch = 'SAI: type[' + i + '] name=' + t.name + ' nhung node ten ' + name;
    return true;
  });
  say('[rvt] KIEM ten type khop voi node mang guid: ' + (mismatch ?? 'OK'));
}

function bimtLevels(say) {
  const n = levelsFromStacks();
  say('[rvt] levelsFromStacks -> levels=' + n);
  if (!n) { say('[rvt] KHONG TAO DUOC LEVEL \u2014 BAI KIEM VO HIEU'); return; }
  const doc = revitBuildDoc()?.doc;
  const inst = doc?.instances ?? [], levels = doc?.levels ?? [];
  say('[rvt] sau khi co level: levelIndex=-1 con ' + inst.filter((r) => r[2] === -1).length + ' / ' + inst.length);
  const per = levels.map((l, k) => [l.name ? String(l.name) : 'Level ' + (k + 1), inst.filter((r) => r[2] === k).length]);
  per.sort((a, b) => b[1] - a[1]);
  say('[rvt] 5 level nhieu instance nhat: ' + per.slice(0, 5).map(([name, c]) => name + '=' + c).join('  '));
  const elev = LEVELS.list.map((l) => (Number.isFinite(Number(l?.elevation)) ? Number(l.elevation) : 0));
  say('[rvt] KIEM level tang dan theo elevation: ' + (elev.every((e, i) => !i || e >= elev[i - 1]) ? 'OK' : 'SAI'));
}

async function bimtRevitFile(say) {
  const built = revitBuildDoc();
  if (!built || !currentModelPath || !nativeInvoke) return;
  const path = bimDocs.revitPathFor(currentModelPath);
  const text = JSON.stringify(built.doc);
  try {
    await nativeInvoke('write_text_file', { path, contents: text });
    say('[rvt] da ghi ' + path + ' bytes=' + text.length);
  } catch (e) { say('[rvt] GHI HONG: ' + bimtErr(e)); }
}

function bimtSchedule(say) {
  schMarkDirty();
  const s = scheduleData();
  if (!s || !(s.n > 0)) { say('[sch] KHONG DU LIEU de tinh bang thong ke \u2014 BAI KIEM VO HIEU'); return; }
  say('[sch] categories=' + s.cats.size + ' levels=' + s.lvls.size);
  const cats = [...s.cats.values()].reduce((a, b) => a + b, 0);
  const lvls = [...s.lvls.values()].reduce((a, r) => a + r.count, 0) + s.noLevel;
  say('[sch] tong theo category == ' + s.n + ': ' + (cats === s.n ? 'OK' : 'LECH ' + (cats - s.n)));
  say('[sch] tong theo level    == ' + s.n + ': ' + (lvls === s.n ? 'OK' : 'LECH ' + (lvls - s.n)));
  say('[sch] unassigned=' + s.unassigned + ' noLevel=' + s.noLevel);
}

async function bimtLines() {
  const lines = [];
  const say = (t) => lines.push(t);
  const placements = Array.isArray(sidecarData?.placements) ? sidecarData.placements : [];
  const defs = Array.isArray(sidecarData?.definitions) ? sidecarData.definitions : [];
  say('[bim] placements=' + placements.length + '  definitions=' + defs.length);
  say('[bim] entries=' + PS.entries.length + '  selected=' + PS.selected.size);
  const { top, n: topN } = bimtTop(placements);
  say('[bim] top1 component="' + (top ?? '') + '" instances=' + topN);
  await bimReady();
  await bimtComponents(say, placements, top, topN);
  bimtDiag(say, placements, top, topN);
  await bimtCascade(say);
  await bimtGroups(say);
  bimtRevit(say);
  bimtLevels(say);
  await bimtRevitFile(say);
  bimtSchedule(say);
  return lines;
}

// The BIM state from the files on disk again, as a model load reads it.
async function bimtReload() {
  groupLoad();
  treeBuild();
  treePanelLoad();
  await bimtElLoad();
  lvRender();
}

async function runBimTest(path) {
  const sides = currentModelPath && IS_DESKTOP && nativeInvoke ? [bimPathCurrent(), bimDocs.revitPathFor(currentModelPath)] : [];
  const copies = sides.length ? await shadowTextFiles(sides) : { paths: [], release() {} };
  let lines;
  if (!copies) {
    lines = ['[bim] not run: ' + sides.map(fileNameOf).join(' and ') + ' cannot be worked on as copies here (the page\'s command ' +
      'invoker is not the served one), and the test would change them \u2014 BAI KIEM VO HIEU'];
  } else {
    // A question the test would put to the user (an element's BIM data given up) is answered yes:
    // only the copies change.
    const ask = window.confirm;
    window.confirm = () => true;
    try {
      lines = await bimtLines();
    } finally {
      window.confirm = ask;
      await Promise.all(copies.paths.map((p) => bimFiles.idle(p)));
      copies.release();
      if (copies.paths.length) await bimtReload();
    }
    lines.push(copies.paths.length
      ? '[bim] side files: the test worked on copies in the page; ' + copies.paths.map(fileNameOf).join(' and ') + ' on disk are unchanged and were read again'
      : '[bim] side files: none (no model path or no native commands), nothing was written');
  }
  const text = lines.join('\n');
  console.log(text);
  try {
    await nativeInvoke('write_text_file', { path, contents: text });
  } catch (e) {
    try { await nativeInvoke('write_text_file', { path, contents: '[bim] WRITE-ERR: ' + bimtErr(e) }); } catch { /* ignored */ }
  }
  return lines;
}
