// The element tree of the index file: node tuples [parent, placement id, definition index, z,
// name, tag], the placements [definition index, component, tag], the definitions and their GUIDs.
// Read-only; the lookups the BIM tools share are built once per tree and kept.

// Category -> IFC class. Looked up as own keys only, so "constructor" or "__proto__" typed as a
// category is just another unknown category.
export const BIM_IFC = Object.freeze({
  Wall: 'IfcWall', Floor: 'IfcSlab', Slab: 'IfcSlab', Roof: 'IfcRoof', Column: 'IfcColumn', Beam: 'IfcBeam',
  Door: 'IfcDoor', Window: 'IfcWindow', Stair: 'IfcStair', Railing: 'IfcRailing', Space: 'IfcSpace',
  Furniture: 'IfcFurnishingElement', Equipment: 'IfcDistributionElement', Site: 'IfcSite',
});
export const BIM_CATEGORIES = Object.freeze(Object.keys(BIM_IFC));
export const IFC_PROXY = 'IfcBuildingElementProxy';
export const ifcOf = (category) => (Object.hasOwn(BIM_IFC, String(category)) ? BIM_IFC[category] : IFC_PROXY);

// An object without a prototype holding the own enumerable keys of `src` (a parsed JSON object):
// names such as "__proto__" stay plain keys.
export function plainMap(src) {
  const out = Object.create(null);
  if (src && typeof src === 'object' && !Array.isArray(src)) for (const k of Object.keys(src)) out[k] = src[k];
  return out;
}
export const isSet = (v) => v !== null && v !== undefined;
export const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

const nodeParent = (n) => (Number.isInteger(n[0]) ? n[0] : -1);
const nodePid = (n) => (Number.isInteger(n[1]) ? n[1] : -1);

// A tree of one index file (`index` may be null).
export function makeTree(index) {
  const nodes = Array.isArray(index?.nodes) ? index.nodes : [];
  const definitions = Array.isArray(index?.definitions) ? index.definitions : [];
  const defNames = new Map();
  definitions.forEach((d, k) => {
    if (!isPlainObject(d)) return;
    defNames.set(Number.isInteger(d.i) ? d.i : k, d.name === undefined || d.name === null ? '' : String(d.name));
  });
  return {
    nodes,
    placements: Array.isArray(index?.placements) ? index.placements : [],
    definitions,
    defGuid: isPlainObject(index?.defGuid) ? index.defGuid : null,
    defNames,
    kids: null, pidToNode: null, tops: null, guidCount: null, depthOf: null, guidOfDef: new Map(),
  };
}

// kids (parent >= 0 -> children in node order), pidToNode (the later node wins), the top-level
// nodes; one pass, empty slots skipped.
export function treeEnsure(t) {
  if (t.kids) return t;
  const kids = new Map(), pidToNode = new Map(), tops = [];
  t.nodes.forEach((n, i) => {
    if (!Array.isArray(n)) return;
    const pid = nodePid(n), p = nodeParent(n);
    if (pid >= 0) pidToNode.set(pid, i);
    if (p >= 0) { let l = kids.get(p); if (!l) kids.set(p, (l = [])); l.push(i); } else if (p === -1) tops.push(i);
  });
  t.kids = kids; t.pidToNode = pidToNode; t.tops = tops;
  return t;
}

export const nodeOf = (t, i) => (Array.isArray(t.nodes[i]) ? t.nodes[i] : null);
export const nodePidOf = (t, i) => { const n = nodeOf(t, i); return n ? nodePid(n) : -1; };
// The parent used by walks up the tree: index files list a parent before its children, so a
// parent index that is not below the node's own would only make a walk run in circles.
export function walkParent(t, i) {
  const n = nodeOf(t, i);
  if (!n) return -1;
  const p = nodeParent(n);
  return p >= 0 && p < i ? p : -1;
}
// Steps up to the virtual root -1 (depth 0; a top-level node has depth 1).
export function nodeDepth(t, i) {
  if (i < 0) return 0;
  if (!t.depthOf) t.depthOf = new Map();
  const chain = [];
  let d = 0;
  for (let k = i; k >= 0; k = walkParent(t, k)) {
    const known = t.depthOf.get(k);
    if (known !== undefined) { d = known; break; }
    chain.push(k);
  }
  for (let j = chain.length - 1; j >= 0; j--) t.depthOf.set(chain[j], ++d);
  return t.depthOf.get(i);
}

export function treeDefIdxOfPid(t, pid) {
  treeEnsure(t);
  const ni = t.pidToNode.get(pid);
  if (ni !== undefined) {
    const d = nodeOf(t, ni)?.[2];
    if (d !== null && d !== undefined) return d;
  }
  const pl = t.placements[pid];
  if (Array.isArray(pl) && pl.length && pl[0] !== null && pl[0] !== undefined) return pl[0];
  return null;
}

export const defNameOfIdx = (t, d) => (d === null || d === undefined ? null : t.defNames.get(d) ?? null);

// The GUID of a definition slot: null without a GUID table, for a null slot, or for a missing or
// empty value.
export function guidOfSlot(t, slot) {
  if (!t.defGuid || slot === null || slot === undefined) return null;
  const key = String(slot);
  if (!Object.hasOwn(t.defGuid, key)) return null;
  const g = t.defGuid[key];
  return typeof g === 'string' && g !== '' ? g : null;
}
export function guidOfDef(t, d) {
  if (!t.guidOfDef.has(d)) t.guidOfDef.set(d, guidOfSlot(t, d));
  return t.guidOfDef.get(d);
}

// The first definition of that name that has a GUID. Its slot is the entry's "i" (the index
// file leaves slots without geometry out, so the position is not the slot).
export function defGuidOfName(t, name) {
  for (let k = 0; k < t.definitions.length; k++) {
    const d = t.definitions[k];
    if (!isPlainObject(d) || String(d.name) !== String(name)) continue;
    const slot = Number.isInteger(d.i) ? d.i : k;
    const guid = guidOfSlot(t, slot);
    if (guid) return { guid, defIdx: slot, name: String(d.name) };
  }
  return null;
}

// GUID -> number of nodes with a placement whose definition has it.
export function treeGuidCount(t) {
  if (t.guidCount) return t.guidCount;
  const m = new Map();
  for (const n of t.nodes) {
    if (!Array.isArray(n) || nodePid(n) < 0) continue;
    const g = guidOfDef(t, n[2]);
    if (g) m.set(g, (m.get(g) ?? 0) + 1);
  }
  t.guidCount = m;
  return m;
}

// Placement ids of the subtrees of the given nodes, depth first, each node once.
export function subtreePids(t, nodeIdxs, out = [], seenPid = new Set(), seenNode = new Set()) {
  treeEnsure(t);
  for (const start of nodeIdxs) {
    if (!nodeOf(t, start)) continue;
    const stack = [start];
    while (stack.length) {
      const i = stack.pop();
      if (seenNode.has(i)) continue;
      seenNode.add(i);
      const pid = nodePidOf(t, i);
      if (pid >= 0 && !seenPid.has(pid)) { seenPid.add(pid); out.push(pid); }
      const ks = t.kids.get(i);
      if (ks) for (let k = ks.length - 1; k >= 0; k--) stack.push(ks[k]);
    }
  }
  return out;
}

// The placements and everything below their nodes; a placement without a node stays as it is.
// Duplicates removed, in order of first discovery.
export function treeExpandPids(t, pids) {
  treeEnsure(t);
  const out = [], seenPid = new Set(), seenNode = new Set();
  for (const pid of pids) {
    const ni = t.pidToNode.get(pid);
    if (ni === undefined) { if (!seenPid.has(pid)) { seenPid.add(pid); out.push(pid); } continue; }
    subtreePids(t, [ni], out, seenPid, seenNode);
  }
  return out;
}

// Display name of a node: its own, the placement's, the definition's, else "#" and its index.
export function nodeLabel(t, i) {
  const n = nodeOf(t, i);
  if (!n) return '#' + i;
  if (n[4]) return String(n[4]);
  const pl = t.placements[nodePid(n)];
  if (Array.isArray(pl) && pl[1]) return String(pl[1]);
  const dn = defNameOfIdx(t, n[2]);
  return dn ? dn : '#' + i;
}
