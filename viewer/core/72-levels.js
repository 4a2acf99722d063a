// Levels: the model's storeys, kept in its BIM data file under "levels"; clipping the view to
// one storey with the level planes of the section code (lvPlaneLo, lvPlaneHi, lvHiOn), floor
// stacks and the levels made from them, and the Levels panel.
import * as lvLogic from './tools/bim/levels.js';

const LEVELS = { list: [], activeId: null };
window.LEVELS = LEVELS;

function lvApply(id) {
  if (id === null || id === undefined || id === '') {
    LEVELS.activeId = null;
    lvHiOn = false;
    applyClip();
    invalidate();
    return null;
  }
  const band = lvLogic.levelBand(LEVELS.list, id);
  if (!band) {
    LEVELS.activeId = null;
    lvHiOn = false;
    applyClip();
    invalidate();
    return 'not found';
  }
  LEVELS.activeId = id;
  lvPlaneLo.constant = -band.lo;
  lvHiOn = band.hi !== null;
  if (lvHiOn) lvPlaneHi.constant = band.hi;
  applyClip();
  invalidate();
  return id;
}

// Same document as bimSave. Rejects when the write failed (the user has been told).
function lvSave() {
  schMarkDirty();
  return bimUpdate((base, path) => bimDocs.bimSaveDoc(base, bimMem(path))).then(() => undefined);
}

// Levels (with `withLevels`) and the older BIM maps of the file; empty when the file has none,
// cannot be read, or there is no model path.
async function lvLoadFile(withLevels) {
  const path = bimPathCurrent();
  let doc = null;
  if (path) {
    const r = await bimFiles.read(path);
    if (bimPathCurrent() !== path) return;
    if (r.state === 'ok') doc = r.doc;
  }
  if (withLevels) {
    LEVELS.list = bimDocs.storedLevels(doc).filter(bimTree.isPlainObject);
    // The level clip outlives closing a model: it is applied again with this model's levels, and
    // one this model does not have clips nothing (its planes belong to the model before).
    if (LEVELS.activeId !== null) lvApply(LEVELS.activeId);
  }
  const bim = bimTree.isPlainObject(doc?.bim) ? doc.bim : null;
  BIM.byComponent = bimTree.plainMap(bim?.byComponent);
  BIM.byPid = bimTree.plainMap(bim?.byPid);
  if (withLevels) bimOwned.lv = path;
  schMarkDirty();
}
// The load's read of the levels is queued when the load reads its elements (so that it comes
// before any edit's save); lvLoad, called once the first render is prepared, takes it.
let lvPending = null;
function lvLoadStart() {
  const path = bimPathCurrent();
  lvPending = { path, promise: bimTrackLoad(path, lvLoadFile(true)) };
}
function lvLoad() {
  const p = lvPending;
  lvPending = null;
  if (p && p.path === bimPathCurrent()) return p.promise;
  return lvLoadFile(true);
}

function findFloorStacks(minCount = 4, minStep = 1000, stepTol = 1.0) {
  return lvLogic.findFloorStacks(TREE, minCount, minStep, stepTol);
}

function levelsFromStacks() {
  LEVELS.list = lvLogic.levelsFromStackList(TREE, findFloorStacks(), LEVELS.list);
  // The new levels never reuse an id of the list they replace: a clip to one of those ends.
  if (LEVELS.activeId !== null) lvApply(LEVELS.activeId);
  lvRender();
  schMarkDirty();
  return LEVELS.list.length;
}

function lvChanged() {
  lvRender();
  lvSave().catch(() => {});
  schMarkDirty();
}

async function lvAdd() {
  await bimReady();
  LEVELS.list.push(lvLogic.nextLevel(LEVELS.list));
  lvChanged();
}

const lvSortInPlace = () => {
  const sorted = lvLogic.sortedLevels(LEVELS.list);
  LEVELS.list.splice(0, LEVELS.list.length, ...sorted);
};

function lvRow(level) {
  const row = document.createElement('div');
  row.className = 'lv-row' + (level.id === LEVELS.activeId ? ' on' : '');
  const name = document.createElement('input');
  name.type = 'text';
  name.value = level.name === null || level.name === undefined ? '' : String(level.name);
  const elev = document.createElement('input');
  elev.type = 'number';
  elev.value = String(lvLogic.elevOf(level));
  const del = document.createElement('button');
  del.type = 'button';
  del.textContent = '\u2715';
  del.title = 'Delete level';
  for (const f of [name, elev]) f.addEventListener('click', (ev) => ev.stopPropagation());
  name.addEventListener('change', () => { level.name = name.value; lvSortInPlace(); lvChanged(); });
  elev.addEventListener('change', () => {
    const v = parseFloat(elev.value);
    level.elevation = Number.isFinite(v) ? v : 0;
    lvSortInPlace();
    if (LEVELS.activeId !== null) lvApply(LEVELS.activeId);
    lvChanged();
  });
  del.addEventListener('click', (ev) => {
    ev.stopPropagation();
    if (level.id === LEVELS.activeId) lvApply(null);
    const i = LEVELS.list.indexOf(level);
    if (i >= 0) LEVELS.list.splice(i, 1);
    lvChanged();
  });
  row.addEventListener('click', () => { lvApply(level.id); lvRender(); });
  row.append(name, elev, del);
  return row;
}

function lvRender() {
  const list = document.getElementById('lv-list');
  if (list) list.replaceChildren(...lvLogic.sortedLevels(LEVELS.list).map(lvRow));
  const stat = document.getElementById('lv-stat');
  if (stat) stat.textContent = lvLogic.levelStatus(LEVELS.list, LEVELS.activeId);
}

Object.assign(window, { lvApply, lvSave, lvLoad, lvAdd, lvRender, findFloorStacks, levelsFromStacks });
