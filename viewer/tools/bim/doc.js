// The BIM data file beside the model (stem + ".bim.json"): one JSON object holding the levels,
// the BIM data (older per-component and per-placement maps, elements, type table) and the
// placement groups. Every writer changes its own keys of the whole document as read; keys it
// does not know, at the top and inside "bim", are written back as they were.
import { isPlainObject, isSet, plainMap, defGuidOfName } from './tree.js';
import { elementFromStored } from './elements.js';

// The model path without ".glb"/".gltf" and then ".crushed" (any case): a crushed copy shares
// the side files of the model it was made from.
export const sideStem = (modelPath) => String(modelPath).replace(/\.(glb|gltf)$/i, '').replace(/\.crushed$/i, '');
export const bimPathFor = (modelPath) => sideStem(modelPath) + '.bim.json';
export const revitPathFor = (modelPath) => sideStem(modelPath) + '.revit.json';
export const schedulePathFor = (modelPath) => sideStem(modelPath) + '.schedule.csv';

// The stored schema as a number; 0 or anything not a number counts as 1.
export function schemaOf(doc) {
  const s = Number(doc?.schema);
  return Number.isFinite(s) && s !== 0 ? s : 1;
}

// What the page holds for one model: levels, the older maps, elements and type table, groups
// (null when the page holds none for this file). A part the page has not loaded for this file
// is absent, and writers keep the file's copy of it.
// mem: {levels?, byComponent?, byPid?, elements?, typeBim?, groups?}

// The document a writer starts from when the file is missing or was set aside: what the page
// holds (a failed read must not make a writer drop the elements, types or groups it holds).
export function fallbackDoc(mem) {
  const doc = { schema: 2, levels: mem.levels ?? [],
    bim: { byComponent: mem.byComponent ?? {}, byPid: mem.byPid ?? {}, elements: mem.elements ?? [], typeBim: mem.typeBim ?? {} } };
  if (mem.groups) doc.groups = mem.groups;
  return doc;
}

const bimOf = (doc) => (isPlainObject(doc.bim) ? doc.bim : {});

// Levels and BIM data from the page; groups, other keys and other "bim" keys as read.
export function bimSaveDoc(read, mem) {
  const out = { ...read, schema: 2 };
  if (mem.levels) out.levels = mem.levels;
  const bim = { ...bimOf(read) };
  for (const k of ['byComponent', 'byPid', 'elements', 'typeBim']) if (mem[k]) bim[k] = mem[k];
  out.bim = bim;
  return out;
}

// Groups from the page, everything else as read.
export function groupSaveDoc(read, groups) {
  return { ...read, groups };
}

// Elements and type table from the page, everything else as read (the older maps too: they are
// the BIM panel's data, which this writer does not hold).
export function elSaveDoc(read, mem) {
  return { ...read, schema: 2, bim: { ...bimOf(read), elements: mem.elements, typeBim: mem.typeBim } };
}

// Schema 1 -> 2: per-component records become type data (under the GUID of the definition of
// that name, else under "name:" + the name), per-placement records become one element each
// ("el" + placement id). Answers the new document (other keys kept), the elements, the type
// table and a warning per name without a GUID.
export function migrateDoc(doc, tree) {
  const bim = bimOf(doc);
  const typeBim = Object.create(null), elements = [], warnings = [];
  const byComponent = plainMap(bim.byComponent), byPid = plainMap(bim.byPid);
  for (const k of Object.keys(byComponent)) {
    const def = defGuidOfName(tree, k);
    if (def) {
      const rec = byComponent[k];
      typeBim[def.guid] = isPlainObject(rec) ? { ...rec, name: def.name } : rec;
    } else {
      typeBim['name:' + k] = byComponent[k];
      warnings.push('no GUID for component "' + k + '": type data kept under "name:' + k + '"');
    }
  }
  // A key that is no placement id cannot become an element: it stays where it was.
  const kept = Object.create(null);
  for (const k of Object.keys(byPid)) {
    if (!isSet(byPid[k])) continue;
    const pid = Number(k);
    if (!/^\d+$/.test(k) || !Number.isSafeInteger(pid)) { kept[k] = byPid[k]; continue; }
    elements.push(elementFromStored({ id: 'el' + pid, name: null, parentId: null, pids: [pid], childIds: [], bim: byPid[k], levelId: null }));
  }
  const rest = { ...bim };
  delete rest.byComponent;
  delete rest.byPid;
  if (Object.keys(kept).length) rest.byPid = kept;
  return { doc: { ...doc, schema: 2, bim: { ...rest, elements, typeBim } }, elements, typeBim, warnings };
}

// The groups key as stored: [{id, name, pids}]; absent or not an array gives null.
export const storedGroups = (doc) => (Array.isArray(doc?.groups) ? doc.groups : null);
export const storedLevels = (doc) => (Array.isArray(doc?.levels) ? doc.levels : []);
