// Placement groups: flat, non-overlapping sets of placement ids; clicking one member selects
// the whole group. Stored as [{id, name, pids}] under the BIM data file's "groups".
import { isPlainObject } from './tree.js';

export const makeGroups = () => ({ byId: new Map(), ofPid: new Map(), nextId: 1, enterMode: false });

const uniquePids = (list) => {
  const out = [], seen = new Set();
  for (const p of list) if (Number.isInteger(p) && p >= 0 && !seen.has(p)) { seen.add(p); out.push(p); }
  return out;
};
const validId = (id) => Number.isSafeInteger(id) && id >= 1;

// Stored groups into `g` (emptied first). Entries without a pids array are skipped; an entry
// without a usable id, or with the id of an earlier entry, gets the next id above the largest
// stored one, so no group replaces another.
export function groupsLoad(g, stored) {
  g.byId = new Map(); g.ofPid = new Map(); g.nextId = 1;
  if (!Array.isArray(stored)) return g;
  const entries = stored.filter((s) => isPlainObject(s) && Array.isArray(s.pids));
  let max = 0;
  for (const s of entries) if (validId(s.id)) max = Math.max(max, s.id);
  for (const s of entries) {
    const id = validId(s.id) && !g.byId.has(s.id) ? s.id : ++max;
    const name = s.name === null || s.name === undefined ? 'Group ' + id : String(s.name);
    const pids = uniquePids(s.pids);
    // A placement belongs to one group: a later group takes it from an earlier one.
    for (const p of pids) takeOut(g, p);
    g.byId.set(id, { id, name, pids });
    for (const p of pids) g.ofPid.set(p, id);
  }
  g.nextId = max + 1;
  return g;
}

export const groupsStored = (g) => [...g.byId.values()].map((x) => ({ id: x.id, name: x.name, pids: [...x.pids] }));

function takeOut(g, pid) {
  const gid = g.ofPid.get(pid);
  if (gid === undefined) return;
  g.ofPid.delete(pid);
  const grp = g.byId.get(gid);
  if (!grp) return;
  grp.pids = grp.pids.filter((p) => p !== pid);
  if (!grp.pids.length) g.byId.delete(gid);
}

// A new group of the placements (each once), taken out of the groups they were in; groups left
// empty disappear. Answers {gid, count}.
export function groupPids(g, pids, name) {
  const list = uniquePids(pids);
  if (!list.length) return { gid: null, count: 0 };
  for (const p of list) takeOut(g, p);
  const gid = g.nextId++;
  g.byId.set(gid, { id: gid, name: name === null || name === undefined || name === '' ? 'Group ' + gid : String(name), pids: [...list] });
  for (const p of list) g.ofPid.set(p, gid);
  return { gid, count: list.length };
}

// Dissolves every group one of the placements belongs to; answers how many.
export function ungroupPids(g, pids) {
  const gids = new Set();
  for (const p of pids) { const gid = g.ofPid.get(p); if (gid !== undefined && g.byId.has(gid)) gids.add(gid); }
  for (const gid of gids) {
    for (const p of g.byId.get(gid).pids) if (g.ofPid.get(p) === gid) g.ofPid.delete(p);
    g.byId.delete(gid);
  }
  return gids.size;
}

// Keys widened to whole groups, each once, in order of first appearance. pidOfKey(key) -> pid
// or undefined; keysOfPids(pids) -> keys of their live entries.
export function expandToGroups(g, keys, pidOfKey, keysOfPids) {
  if (g.enterMode || !g.byId.size) return keys;
  const out = [], seen = new Set();
  const add = (k) => { if (!seen.has(k)) { seen.add(k); out.push(k); } };
  for (const k of keys) {
    const pid = pidOfKey(k);
    const grp = pid === undefined ? null : g.byId.get(g.ofPid.get(pid));
    if (!grp) add(k); else for (const m of keysOfPids(grp.pids)) add(m);
  }
  return out;
}
