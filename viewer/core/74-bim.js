// BIM data: the element tree of the index file (TREE), the older per-component and
// per-placement assignment (BIM), the element model with its type table (EL), which BIM data
// applies to a placement (bimForPid), and the model's BIM data file with its writers. The
// logic lives in tools/bim/; this is the page's state and its file road.
import * as bimTree from './tools/bim/tree.js';
import * as bimEls from './tools/bim/elements.js';
import * as bimDocs from './tools/bim/doc.js';
import * as bimSide from './tools/bim/side-file.js';

const BIM_IFC = bimTree.BIM_IFC;
const BIM_CATEGORIES = bimTree.BIM_CATEGORIES;
window.BIM_IFC = BIM_IFC;
window.BIM_CATEGORIES = BIM_CATEGORIES;

const TREE = bimTree.makeTree(null);
const BIM = { byComponent: Object.create(null), byPid: Object.create(null) };
const EL = bimEls.makeEl();
window.TREE = TREE;
window.BIM = BIM;
window.EL = EL;

// The file each part of the page's BIM state was loaded from. A writer puts a part into a file
// only when the part came from that file; otherwise it keeps the file's copy (a save during a
// load never carries the previous model's data into the new model's file).
const bimOwned = { groups: null, el: null, lv: null };

function bimPathCurrent() {
  return currentModelPath && IS_DESKTOP && nativeInvoke ? bimDocs.bimPathFor(currentModelPath) : null;
}

// Messages about side files outlive the load's own toast, which would otherwise replace them.
let bimLoadingPath = null, bimPendingNotice = null;
function bimNotify(text) {
  console.warn('[bim]', text);
  showToast(text);
  if (bimLoadingPath) bimPendingNotice = text;
}
window.addEventListener('reader-loaded', () => {
  bimLoadingPath = null;
  if (bimPendingNotice) showToast(bimPendingNotice);
  bimPendingNotice = null;
});

// The loaders of the current load; user edits wait for them, so an edit made while the file is
// being read is not replaced by what the read finds.
let bimLoads = { path: null, list: [] };
function bimLoadBegin(path) {
  bimLoads = { path, list: [] };
  bimLoadingPath = path;
}
function bimTrackLoad(path, promise) {
  if (bimLoads.path === path) bimLoads.list.push(promise.catch(() => {}));
  return promise;
}
function bimReady() {
  const path = bimPathCurrent();
  return path && bimLoads.path === path ? Promise.all(bimLoads.list) : Promise.resolve();
}

const bimFiles = bimSide.createSideFiles({ invoke: (cmd, args) => nativeInvoke(cmd, args), notify: bimNotify });

function bimMem(path) {
  const m = {};
  if (bimOwned.lv === path) Object.assign(m, { levels: LEVELS.list, byComponent: BIM.byComponent, byPid: BIM.byPid });
  if (bimOwned.el === path) Object.assign(m, { elements: bimEls.elStoredElements(EL), typeBim: EL.typeBim });
  if (bimOwned.groups === path && GROUPS.byId.size) m.groups = grpStored();
  return m;
}

// The document as read, its schema a number; the page's state when there is no usable file.
function bimReadBase(r, path) {
  return r.state === 'ok' ? { ...r.doc, schema: bimDocs.schemaOf(r.doc) } : bimDocs.fallbackDoc(bimMem(path));
}

function bimSaveFailed(e, path) {
  const msg = e instanceof bimSide.SideFileError ? e.message
    : 'Could not save ' + fileNameOf(path ?? 'BIM data') + ': ' + bimSide.errText(e);
  console.warn('[bim]', msg);
  showToast(msg);
}

// One read-modify-write of the current model's file. change(base, path) -> document or
// undefined. Resolves true when written, false when there was nothing to write; a failure is
// shown to the user and rejects.
async function bimUpdate(change) {
  const path = bimPathCurrent();
  if (!path) return false;
  try {
    const doc = await bimFiles.update(path, (r) => change(bimReadBase(r, path), path));
    return doc !== undefined;
  } catch (e) {
    bimSaveFailed(e, path);
    throw e;
  }
}

function bimReadDoc() {
  const path = bimPathCurrent();
  if (!path) return Promise.resolve(bimDocs.fallbackDoc(bimMem(null)));
  return bimFiles.read(path).then((r) => bimReadBase(r, path));
}

function bimWriteDoc(doc) {
  return bimUpdate(() => doc);
}

// Levels, older maps, elements and type table from the page; groups and other keys as read.
function bimSave() {
  schMarkDirty();
  return bimUpdate((base, path) => bimDocs.bimSaveDoc(base, bimMem(path)));
}
// Resolves whether the save landed; a failure has been shown.
const bimSaveTold = () => bimSave().then(() => true, () => false);

function elSave() {
  return bimUpdate((base, path) => (bimOwned.el === path ? bimDocs.elSaveDoc(base, bimMem(path)) : undefined)).then(() => true, () => false);
}

function treeBuild() {
  Object.assign(TREE, bimTree.makeTree(sidecarData));
}

function treeEnsure() { return bimTree.treeEnsure(TREE); }
function elByPidCache() { return bimEls.elByPidCache(EL); }
function elAnchorsInvalidate() { bimEls.elInvalidate(EL); }
function elAnchorsBuild() { treeEnsure(); return bimEls.elAnchorsBuild(EL, TREE); }
function treeDefIdxOfPid(pid) { return bimTree.treeDefIdxOfPid(TREE, pid); }
function defNameOfIdx(d) { return bimTree.defNameOfIdx(TREE, d); }
function defGuidOfName(name) { return bimTree.defGuidOfName(TREE, name); }
function treeGuidCount() { return bimTree.treeGuidCount(TREE); }
function elDocBim() { return { elements: bimEls.elStoredElements(EL), typeBim: EL.typeBim }; }
function guidOfSlot(slot) { return bimTree.guidOfSlot(TREE, slot); }
function bimForPid(pid) { return bimEls.bimForPid(EL, TREE, pid); }

// The older lookup: the placement's own record, else its component's, marked with their source.
function bimOf(pid) {
  if (bimTree.isSet(BIM.byPid[pid])) return { ...BIM.byPid[pid], _from: 'pid' };
  const pl = TREE.placements[pid];
  const comp = Array.isArray(pl) ? pl[1] : undefined;
  if (comp !== undefined && comp !== null && bimTree.isSet(BIM.byComponent[comp])) return { ...BIM.byComponent[comp], _from: 'component' };
  return { _from: null };
}

const bimRecord = (data) => {
  const r = { ...data };
  if (!r.ifcType) r.ifcType = bimTree.ifcOf(r.category);
  return r;
};
function bimAssignComponent(componentName, data) {
  const r = bimRecord(data);
  BIM.byComponent[componentName] = r;
  bimSaveTold();
  return r;
}
function bimAssignPids(pids, data) {
  for (const p of pids) BIM.byPid[p] = bimRecord(data);
  return bimSaveTold();
}
function bimClearPids(pids) {
  for (const p of pids) delete BIM.byPid[p];
  return bimSaveTold();
}

// Elements and type table of the file; a schema-1 file is migrated and written back. The levels'
// read is queued right behind it.
function elLoad() {
  return bimTrackLoad(bimPathCurrent(), elLoadRun());
}
async function elLoadRun() {
  elAnchorsInvalidate();
  schMarkDirty();
  EL.elements = new Map();
  EL.typeBim = Object.create(null);
  EL.counter = null;
  const path = bimPathCurrent();
  if (!path) { bimOwned.el = null; lvLoadStart(); return; }
  let migrated = null;
  try {
    const job = bimFiles.update(path, (r) => {
      if (bimPathCurrent() !== path) return undefined;
      bimOwned.el = path;
      const doc = r.state === 'ok' ? r.doc : null;
      if (!doc || !bimTree.isPlainObject(doc.bim)) return undefined;
      if (bimDocs.schemaOf(doc) === 2) { bimEls.elFromStored(EL, doc.bim); return undefined; }
      const m = bimDocs.migrateDoc(doc, TREE);
      for (const w of m.warnings) console.warn('[bim] elLoad migrate:', w);
      bimEls.elFromStored(EL, { elements: m.elements, typeBim: m.typeBim });
      migrated = m.doc;
      return m.doc;
    });
    lvLoadStart();
    await job;
  } catch (e) {
    if (migrated) console.warn('elLoad migrate write failed', bimSide.errText(e));
    if (!(e instanceof bimSide.SideFileError)) bimSaveFailed(e, path);
  }
  elAnchorsInvalidate();
  schMarkDirty();
  // The tree was drawn before the elements were read: draw their rows now.
  if (EL.elements.size && document.querySelector('#tree-list > .tr-row')) treeRender();
}

function treeSelftest() {
  treeEnsure();
  const nodes = TREE.nodes;
  let count = 0, org = 0, maxDepth = 0, bad = 0;
  nodes.forEach((n, i) => {
    if (!Array.isArray(n)) return;
    count++;
    if (!(Number.isInteger(n[1]) && n[1] >= 0)) org++;
    maxDepth = Math.max(maxDepth, bimTree.nodeDepth(TREE, i));
    const p = n[0];
    if (!(Number.isInteger(p) && p >= -1 && p < i)) bad++;
  });
  const N = TREE.placements.length;
  let missing = 0;
  for (let pid = 0; pid < N; pid++) if (!TREE.pidToNode.has(pid)) missing++;
  const stacks = findFloorStacks();
  const first = stacks[0];
  const total = stacks.reduce((s, x) => s + x.count, 0);
  const r0 = bimForPid(0);
  const lines = [
    '[tree] nodes=' + count + ' orgNodes=' + org + ' maxDepth=' + maxDepth,
    '[tree] pid phu kin 0..' + (N - 1) + ': ' + (missing ? 'THIEU ' + missing : 'OK'),
    '[tree] parent hop le (-1 <= p < i): ' + (bad ? 'VI PHAM ' + bad : 'OK'),
    '[tree] floorStacks=' + stacks.length + ' tongTang=' + total + ' lonNhat=count' + (first ? first.count : '-') + ' step' + (first ? first.step : '-'),
    '[tree] bimForPid(0)=' + (r0 ? r0.source : 'null'),
  ];
  for (const l of lines) console.log(l);
  return lines;
}

Object.assign(window, {
  treeBuild, guidOfSlot, bimForPid, bimOf, bimAssignComponent, bimAssignPids, bimClearPids,
  elLoad, elSave, bimSave: bimSaveTold, treeSelftest, bimLoad: () => lvLoadFile(false),
});
