// Placement groups (GROUPS: clicking one member selects the whole group) and element grouping
// (new elements of EL nested in the element that held the selection), both kept in the BIM data
// file. Groups work on placement ids; selection keys come from the live entries.
import * as grpLogic from './tools/bim/groups.js';

const GROUPS = grpLogic.makeGroups();
window.GROUPS = GROUPS;
const grpStored = () => grpLogic.groupsStored(GROUPS);

// For each placement id in order, the key of its first live entry; ids without one are skipped.
function grpKeysForPids(pids) {
  const want = new Set(pids), first = new Map();
  for (const e of PS.entries) if (e.alive && want.has(e.pid) && !first.has(e.pid)) first.set(e.pid, e.key);
  const out = [];
  for (const p of pids) if (first.has(p)) out.push(first.get(p));
  return out;
}

function groupSave() {
  return bimUpdate((base, path) => (bimOwned.groups === path ? bimDocs.groupSaveDoc(base, grpStored()) : undefined)).then(() => undefined);
}

// The first loader of a load: it starts the list of the load's reads.
function groupLoad() {
  const path = bimPathCurrent();
  bimLoadBegin(path);
  return bimTrackLoad(path, groupLoadRun(path));
}
async function groupLoadRun(path) {
  grpLogic.groupsLoad(GROUPS, null);
  bimOwned.groups = null;
  if (!path) return;
  const r = await bimFiles.read(path);
  if (bimPathCurrent() !== path) return;
  if (r.state === 'ok') grpLogic.groupsLoad(GROUPS, bimDocs.storedGroups(r.doc));
  bimOwned.groups = path;
}

function psGroupSelected(name) {
  const res = grpLogic.groupPids(GROUPS, bimSelectedPids(), name);
  if (res.gid !== null) groupSave().catch(() => {});
  return res;
}

function psUngroupSelected() {
  const n = grpLogic.ungroupPids(GROUPS, bimSelectedPids());
  if (n) groupSave().catch(() => {});
  return n;
}

function psGroupOfKey(key) {
  const e = PS.byKey.get(key);
  if (!e || !Number.isInteger(e.pid) || e.pid < 0) return null;
  return GROUPS.ofPid.get(e.pid) ?? null;
}

function psExpandToGroups(keys) {
  return grpLogic.expandToGroups(GROUPS, keys, (k) => {
    const e = PS.byKey.get(k);
    return e && Number.isInteger(e.pid) && e.pid >= 0 ? e.pid : undefined;
  }, grpKeysForPids);
}

function elGroup(selPids) {
  const e = bimEls.elGroup(EL, TREE, selPids);
  if (e) bimSaveTold();
  return e;
}

async function elGroupSelected() {
  await bimReady();
  const pids = bimSelectedPids();
  if (!pids.length) { showToast('Select objects first'); return; }
  const e = bimEls.elGroup(EL, TREE, pids);
  treeRender();
  bimAssignRefresh();
  if (await bimSaveTold()) showToast('Grouped ' + fmtInt(e.pids.length) + ' objects' + (e.parentId !== null ? ' (nested)' : ''));
}

// -> null when nothing was removed, else the save's promise (whether it landed).
function elUngroupNow(id, silent) {
  const e = EL.elements.get(id);
  if (!e) return null;
  if (bimTree.isSet(e.bim) && !silent) {
    const ok = window.confirm('Element "' + bimEls.elLabel(e) + '" has a BIM assignment. Ungroup will delete that BIM data. Continue?');
    if (!ok) return null;
  }
  bimEls.elRemove(EL, id);
  elAnchorsBuild();
  return bimSaveTold();
}
const elUngroup = (id, silent) => elUngroupNow(id, silent) !== null;

async function elUngroupSelected() {
  const id = treeSel.element;
  const saved = id === null ? null : elUngroupNow(id);
  if (!saved) return;
  treeSel.element = null;
  treeRender();
  bimAssignRefresh();
  if (await saved) showToast('Ungrouped');
}

function elRename(id, name) {
  const e = EL.elements.get(id);
  if (!e) return false;
  let text = name;
  if (text === undefined || text === null || text === '') {
    text = window.prompt('New name for element "' + bimEls.elLabel(e) + '"', e.name ?? '');
    if (text === null || text === undefined) return false;
  }
  e.name = String(text);
  elAnchorsInvalidate();
  bimSaveTold();
  treeRender();
  bimAssignRefresh();
  return true;
}

function elRenameSelected() {
  if (treeSel.element !== null) elRename(treeSel.element);
}

Object.assign(window, {
  psGroupSelected, psUngroupSelected, psGroupOfKey, psExpandToGroups, groupSave, groupLoad,
  elGroup, elGroupSelected, elUngroup, elUngroupSelected, elRename, elRenameSelected,
});
