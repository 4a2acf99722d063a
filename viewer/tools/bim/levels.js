// Levels: named elevations (mm, Z up) kept per model; floor stacks (copies of one component
// stacked at a constant step under one parent) and the levels made from them; the level clip's
// band; the level of a height.
import { treeEnsure, nodeOf } from './tree.js';

export const levelId = (n) => 'L' + String(n).padStart(2, '0');
export const elevOf = (lv) => { const e = Number(lv?.elevation); return Number.isFinite(e) ? e : 0; };
const newLevel = (id, name, elevation) => ({ id, name, elevation, color: null, structural: false, visible: true });

// Floor stacks of the tree: for every parent (top-level nodes are never siblings), its children
// grouped by definition; a group of at least minCount whose elevations rise by one step (each
// neighbour difference within stepTol of the first) greater than minStep. Largest count first.
export function findFloorStacks(tree, minCount = 4, minStep = 1000, stepTol = 1.0) {
  treeEnsure(tree);
  const out = [];
  for (const [parent, children] of tree.kids) {
    const byDef = new Map();
    for (const i of children) {
      const d = nodeOf(tree, i)?.[2];
      if (!byDef.has(d)) byDef.set(d, []);
      byDef.get(d).push(i);
    }
    for (const [defIdx, idxs] of byDef) {
      if (idxs.length < minCount) continue;
      const z = (i) => Number(nodeOf(tree, i)[3]);
      const sorted = idxs.map((i, k) => [i, k]).sort((a, b) => z(a[0]) - z(b[0]) || a[1] - b[1]).map((p) => p[0]);
      const step = z(sorted[1]) - z(sorted[0]);
      let ok = Number.isFinite(step);
      for (let k = 2; ok && k < sorted.length; k++) ok = Math.abs(z(sorted[k]) - z(sorted[k - 1]) - step) <= stepTol;
      if (!ok || !(step > minStep)) continue;
      out.push({ parent, defIdx, count: sorted.length, step, zMin: z(sorted[0]), zMax: z(sorted[sorted.length - 1]), nodeIdxs: sorted });
    }
  }
  return out.map((s, k) => [s, k]).sort((a, b) => b[0].count - a[0].count || a[1] - b[1]).map((p) => p[0]);
}

// Elevations clustered in one pass: a value joins the current cluster when it is less than
// 100 mm above the cluster's running mean. Answers the means.
export function clusterElevations(values, gap = 100) {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  const means = [];
  let sum = 0, n = 0;
  for (const v of sorted) {
    if (n && v - sum / n < gap) { sum += v; n++; continue; }
    if (n) means.push(sum / n);
    sum = v; n = 1;
  }
  if (n) means.push(sum / n);
  return means;
}

// Ids "L" + n from 1, skipping the ids of `taken` and those handed out already.
function idSource(taken) {
  const used = new Set(taken);
  let n = 0;
  return () => { do n++; while (used.has(levelId(n))); used.add(levelId(n)); return levelId(n); };
}

// One level per cluster of the stacked nodes' elevations, ids skipping those of the list being
// replaced; the elevation is the cluster mean to the nearest millimetre, halves upwards.
export function levelsFromStackList(tree, stacks, replaced = []) {
  const zs = [];
  for (const s of stacks) for (const i of s.nodeIdxs) zs.push(Number(nodeOf(tree, i)?.[3]));
  const next = idSource(replaced.map((l) => l?.id));
  return clusterElevations(zs).map((m, k) => newLevel(next(), 'Level ' + (k + 1), Math.floor(m + 0.5)));
}

// A level 3000 mm above the highest (the highest taken as at least 0), with the smallest free
// number.
export function nextLevel(list) {
  const ids = new Set(list.map((l) => l?.id));
  let n = 1;
  while (ids.has(levelId(n))) n++;
  const top = list.reduce((m, l) => Math.max(m, elevOf(l)), 0);
  return newLevel(levelId(n), 'Level ' + n, top + 3000);
}

export const sortedLevels = (list) => list.map((l, k) => [l, k]).sort((a, b) => elevOf(a[0]) - elevOf(b[0]) || a[1] - b[1]).map((p) => p[0]);

// The band of one level: from its elevation up to the first level strictly above it (null: open
// upwards). Levels at the same height would otherwise give a band of zero height.
export function levelBand(list, id) {
  const sorted = sortedLevels(list);
  const i = sorted.findIndex((l) => l?.id === id);
  if (i < 0) return null;
  const lo = elevOf(sorted[i]);
  const above = sorted.slice(i + 1).find((l) => elevOf(l) > lo);
  return { level: sorted[i], lo, hi: above ? elevOf(above) : null };
}

// "3 levels", and while one is active " · viewing L02 (+3000 → 6000)" or "(+6000 → top)".
export function levelStatus(list, activeId) {
  let s = list.length + ' levels';
  const band = activeId !== null && activeId !== undefined ? levelBand(list, activeId) : null;
  if (band) s += ' \u00b7 viewing ' + band.level.id + ' (+' + band.lo + ' \u2192 ' + (band.hi === null ? 'top' : band.hi) + ')';
  return s;
}

// Index into the ascending elevations of the last level at or below z + 1 mm; -1 below the lowest.
export function levelIndexOf(elevs, z) {
  let lo = 0, hi = elevs.length - 1, at = -1;
  const v = z + 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (elevs[mid] <= v) { at = mid; lo = mid + 1; } else hi = mid - 1;
  }
  return at;
}
