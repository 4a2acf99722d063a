// The element model: user elements over placement ids ({id, name, parentId, pids, childIds, bim,
// levelId}) in an insertion-ordered map, the type table keyed by GUID, "name:" + definition
// name or definition index, and the maps derived from them. Which BIM data applies to a
// placement is answered here only (`bimForPid`).
import {
  treeEnsure, nodeOf, nodePidOf, walkParent, nodeDepth, treeDefIdxOfPid, defNameOfIdx, guidOfDef,
  treeExpandPids, isSet, isPlainObject, plainMap,
} from './tree.js';

export const CHAIN_LIMIT = 1000;

export function makeEl() {
  return { elements: new Map(), typeBim: Object.create(null), counter: null,
    byPidCache: null, anchorOf: null, coveredBy: null, maxNodesOf: null };
}

export function elInvalidate(el) {
  el.byPidCache = null; el.anchorOf = null; el.coveredBy = null; el.maxNodesOf = null;
}

const idText = (v) => (isSet(v) ? String(v) : null);
const pidList = (v) => {
  const out = [], seen = new Set();
  if (Array.isArray(v)) for (const p of v) if (Number.isInteger(p) && p >= 0 && !seen.has(p)) { seen.add(p); out.push(p); }
  return out;
};

// One stored element record in the shape the tools rely on; other keys of the record stay.
export function elementFromStored(r) {
  return { ...r, id: String(r.id), name: isSet(r.name) ? String(r.name) : null, parentId: idText(r.parentId),
    pids: pidList(r.pids), childIds: Array.isArray(r.childIds) ? r.childIds.filter(isSet).map(String) : [],
    bim: isSet(r.bim) ? r.bim : null, levelId: isSet(r.levelId) ? r.levelId : null };
}

// Elements and type table of a schema-2 `bim` object (a later duplicate id replaces an earlier).
export function elFromStored(el, bim) {
  el.elements = new Map();
  el.typeBim = plainMap(isPlainObject(bim?.typeBim) ? bim.typeBim : null);
  el.counter = null;
  elInvalidate(el);
  if (Array.isArray(bim?.elements)) {
    for (const r of bim.elements) if (isPlainObject(r) && isSet(r.id)) el.elements.set(String(r.id), elementFromStored(r));
  }
  return el;
}

export const elStoredElements = (el) => [...el.elements.values()].map((e) => ({ ...e, pids: [...e.pids], childIds: [...e.childIds] }));

// Placement -> the element latest in map order that holds it (the innermost nested one).
export function elByPidCache(el) {
  if (el.byPidCache) return el.byPidCache;
  const m = new Map();
  for (const e of el.elements.values()) for (const p of e.pids) m.set(p, e.id);
  el.byPidCache = m;
  return m;
}

// The first element up the parentId chain, from `id`, that carries BIM data; at most
// CHAIN_LIMIT steps, so a cycle of parents ends.
export function elWithData(el, id) {
  let cur = id;
  for (let step = 0; step < CHAIN_LIMIT && isSet(cur); step++) {
    const e = el.elements.get(cur);
    if (!e) return null;
    if (isSet(e.bim)) return e;
    cur = e.parentId;
  }
  return null;
}

// A resolver of BIM data per placement over one tree and element model. With `memo` the chain
// of each element and the type of each definition are resolved once (the hand-off file and the
// schedule ask for every placement); without it every call looks afresh.
export function bimResolver(el, tree, memo = false) {
  const chainOf = memo ? new Map() : null, typeOf = memo ? new Map() : null;
  const byPid = elByPidCache(el);
  const typeOfDef = (d) => {
    if (typeOf?.has(d)) return typeOf.get(d);
    let r = null;
    const g = guidOfDef(tree, d);
    const tb = el.typeBim;
    if (g && isSet(tb[g])) r = { source: 'type', key: g, bim: tb[g] };
    else {
      const n = defNameOfIdx(tree, d);
      if (n !== null && isSet(tb['name:' + n])) r = { source: 'type', key: 'name:' + n, bim: tb['name:' + n] };
      else if (isSet(tb[String(d)])) r = { source: 'type', key: d, bim: tb[String(d)] };
    }
    typeOf?.set(d, r);
    return r;
  };
  return (pid) => {
    const eid = byPid.get(pid);
    if (eid !== undefined) {
      let e;
      if (chainOf?.has(eid)) e = chainOf.get(eid);
      else { e = elWithData(el, eid); chainOf?.set(eid, e); }
      if (e) return { source: 'element', elementId: e.id, bim: e.bim };
    }
    const d = treeDefIdxOfPid(tree, pid);
    return d === null ? null : typeOfDef(d);
  };
}
export const bimForPid = (el, tree, pid) => bimResolver(el, tree)(pid);

// Root nodes of each element, the node each top-level element is drawn under (the deepest
// common ancestor of its root nodes' parents) and which element covers a root node.
export function elAnchorsBuild(el, tree) {
  if (el.anchorOf) return el;
  treeEnsure(tree);
  const anchorOf = new Map(), coveredBy = new Map(), maxNodesOf = new Map();
  const lca = (a, b) => {
    let da = nodeDepth(tree, a), db = nodeDepth(tree, b);
    while (da > db) { a = walkParent(tree, a); da--; }
    while (db > da) { b = walkParent(tree, b); db--; }
    while (a !== b) { a = walkParent(tree, a); b = walkParent(tree, b); }
    return a;
  };
  for (const e of el.elements.values()) {
    if (!e.pids.length) continue;
    const own = new Set(e.pids), roots = [];
    let anchor = null;
    for (const pid of e.pids) {
      const ni = tree.pidToNode.get(pid);
      if (ni === undefined) continue;
      const p = walkParent(tree, ni);
      if (p !== -1 && own.has(nodePidOf(tree, p))) continue;
      roots.push(ni);
      anchor = anchor === null ? p : lca(anchor, p);
    }
    if (!roots.length) continue;
    roots.sort((a, b) => a - b);
    maxNodesOf.set(e.id, roots);
    for (const r of roots) coveredBy.set(r, e.id);
    if (isSet(e.parentId) && el.elements.has(e.parentId)) continue;
    let l = anchorOf.get(anchor);
    if (!l) anchorOf.set(anchor, (l = []));
    l.push(e.id);
  }
  Object.assign(el, { anchorOf, coveredBy, maxNodesOf });
  return el;
}

// Next "u" id: above the largest "u" + number of the elements, recomputed after a load.
export function elNextId(el) {
  if (el.counter === null) {
    let max = 0;
    for (const id of el.elements.keys()) { const m = /^u(\d+)$/.exec(id); if (m) max = Math.max(max, Number(m[1])); }
    el.counter = max;
  }
  el.counter += 1;
  return 'u' + el.counter;
}

function detach(el, e) {
  const parent = isSet(e.parentId) ? el.elements.get(e.parentId) : null;
  if (parent) parent.childIds = parent.childIds.filter((c) => c !== e.id);
}

// A new element over the selection and everything below its nodes, nested in the element that
// held the selection when exactly one did.
export function elGroup(el, tree, selPids) {
  if (!selPids.length) return null;
  const pids = treeExpandPids(tree, selPids);
  const byPid = elByPidCache(el);
  const owners = new Set();
  for (const p of selPids) { const o = byPid.get(p); if (o !== undefined) owners.add(o); }
  const parent = owners.size === 1 ? el.elements.get([...owners][0]) : null;
  const id = elNextId(el);
  const e = { id, name: 'Group ' + id.slice(1), parentId: parent ? parent.id : null, pids, childIds: [], bim: null, levelId: null };
  el.elements.set(id, e);
  if (parent) (parent.childIds ??= []).push(id);
  elInvalidate(el);
  elAnchorsBuild(el, tree);
  return e;
}

// Removes one element; its children move up to its parent.
export function elRemove(el, id) {
  const e = el.elements.get(id);
  if (!e) return false;
  detach(el, e);
  el.elements.delete(id);
  const parent = isSet(e.parentId) ? el.elements.get(e.parentId) : null;
  for (const c of el.elements.values()) {
    if (c.parentId !== id) continue;
    c.parentId = parent ? parent.id : null;
    if (parent && !parent.childIds.includes(c.id)) parent.childIds.push(c.id);
  }
  elInvalidate(el);
  return true;
}

export const elLabel = (e) => (e.name ? e.name : e.id);

// What assigning {category, ifcType} to the selection as one element does, worked out before
// anything changes: `doomed` are the elements the move leaves empty (those with BIM data need
// the user's consent), `reuse` the selection's element when the selection covers all of it.
// An element that also holds unselected placements is not reused, so they keep its data.
export function elAssignPlan(el, tree, selPids, bim, name) {
  const pids = treeExpandPids(tree, selPids);
  const byPid = elByPidCache(el);
  const wanted = new Set(pids);
  const sourceId = byPid.get(selPids[0]);
  const source = sourceId !== undefined ? el.elements.get(sourceId) : null;
  const reuse = source && source.pids.every((p) => wanted.has(p)) ? source : null;
  const losing = new Map();
  for (const p of pids) {
    const o = byPid.get(p);
    if (o === undefined) continue;
    if (!losing.has(o)) losing.set(o, new Set());
    losing.get(o).add(p);
  }
  const doomed = [];
  for (const [id, gone] of losing) {
    const e = el.elements.get(id);
    if (e !== reuse && e.pids.every((p) => gone.has(p))) doomed.push(e);
  }
  return { pids, losing, reuse, doomed, bim, name };
}

export function elAssignApply(el, plan) {
  for (const [id, gone] of plan.losing) {
    const e = el.elements.get(id);
    if (e) e.pids = e.pids.filter((p) => !gone.has(p));
  }
  for (const e of plan.doomed) elRemove(el, e.id);
  let e = plan.reuse;
  if (e) {
    // Re-parented at the top and moved to the end of the map, so it is the latest holder of
    // every one of its placements.
    detach(el, e);
    el.elements.delete(e.id);
  } else {
    e = { id: elNextId(el), name: null, parentId: null, pids: [], childIds: [], bim: null, levelId: null };
  }
  e.name = plan.name;
  e.parentId = null;
  const have = new Set(e.pids);
  for (const p of plan.pids) if (!have.has(p)) { have.add(p); e.pids.push(p); }
  e.bim = plan.bim;
  el.elements.set(e.id, e);
  elInvalidate(el);
  return e;
}

// Name for an assignment: the first selected placement's node name ("#" + index when empty), or
// "pid " + id without a node.
export function elAssignName(tree, pid) {
  treeEnsure(tree);
  const ni = tree.pidToNode.get(pid);
  if (ni === undefined) return 'pid ' + pid;
  const n = nodeOf(tree, ni);
  return n && n[4] ? String(n[4]) : '#' + ni;
}
