// The Revit hand-off document (types and levels of every placement, for an add-in outside the
// viewer) and the schedule built from it (counts by category and by level), with its CSV.
// BIM data comes from the one resolver of the element model, so the file, the schedule and
// the panels always agree.
import { treeEnsure, nodeOf, defNameOfIdx, treeDefIdxOfPid } from './tree.js';
import { bimResolver } from './elements.js';
import { sortedLevels, elevOf, levelIndexOf } from './levels.js';

const orNull = (v) => (v === undefined ? null : v);
const blank = (v) => v === null || v === undefined || v === '';

// -> {doc, chuaGan (placements with a tree node and no type)} or null when the index has no
// placements.
export function buildRevitDoc({ tree, el, levels = [], source = '' }) {
  treeEnsure(tree);
  const N = tree.placements.length;
  if (!N) return null;
  const lv = sortedLevels(levels).map((l) => ({ ...l }));
  const elevs = lv.map(elevOf);
  const resolve = bimResolver(el, tree, true);
  const types = [], typeAt = new Map(), instances = new Array(N);
  let chuaGan = 0;
  for (let pid = 0; pid < N; pid++) {
    const ni = tree.pidToNode.get(pid);
    const node = ni === undefined ? null : nodeOf(tree, ni);
    const r = resolve(pid);
    let t = -1;
    if (r) {
      const key = r.source === 'element' ? 'element:' + r.elementId : r.key;
      t = typeAt.get(key);
      if (t === undefined) {
        let name;
        if (r.source === 'element') { const e = el.elements.get(r.elementId); name = e.name ? e.name : e.id; }
        else if (typeof r.key === 'string' && r.key.startsWith('name:')) name = r.key.slice(5);
        else if (typeof r.key === 'number') name = defNameOfIdx(tree, r.key);
        else {
          const dn = defNameOfIdx(tree, treeDefIdxOfPid(tree, pid));
          name = node && node[4] ? String(node[4]) : dn ? dn : orNull(r.bim?.name);
        }
        t = types.length;
        typeAt.set(key, t);
        types.push({ key, name: blank(name) ? null : String(name), category: orNull(r.bim?.category), ifcType: orNull(r.bim?.ifcType), count: 0 });
      }
      types[t].count++;
    } else if (node) chuaGan++;
    const z = node ? Number(node[3]) : NaN;
    const level = elevs.length && Number.isFinite(z) ? levelIndexOf(elevs, z) : -1;
    instances[pid] = [pid, t, level];
  }
  const doc = { schema: 1, units: 'mm', source: String(source).split(/[\\/]/).pop(), levels: lv, types, instances };
  return { doc, chuaGan };
}

export const UNASSIGNED = '(unassigned)';
export const NO_LEVEL = '(no level)';

// Counts of one hand-off document: categories and level names in first-seen order.
export function scheduleOf(doc) {
  const cats = new Map(), lvls = new Map();
  let unassigned = 0, noLevel = 0;
  for (const [, t, l] of doc.instances) {
    const type = t >= 0 ? doc.types[t] : null;
    let cat = type ? type.category : null;
    if (blank(cat)) { cat = UNASSIGNED; unassigned++; } else cat = String(cat);
    cats.set(cat, (cats.get(cat) ?? 0) + 1);
    if (l >= 0) {
      const level = doc.levels[l];
      const name = blank(level.name) ? 'Level ' + (l + 1) : String(level.name);
      const rec = lvls.get(name);
      if (rec) rec.count++; else lvls.set(name, { elev: elevOf(level), count: 1 });
    } else noLevel++;
  }
  return { n: doc.instances.length, cats, lvls, unassigned, noLevel, hasLevels: doc.levels.length > 0 };
}

const byCountDesc = (a, b) => b[1] - a[1];
// Category rows [name, count], most first; the panel puts "(unassigned)" last.
export function categoryRows(s, unassignedLast) {
  const rows = [...s.cats].sort(byCountDesc);
  if (!unassignedLast) return rows;
  return [...rows.filter((r) => r[0] !== UNASSIGNED), ...rows.filter((r) => r[0] === UNASSIGNED)];
}
// Level rows [name, elevation, count], highest first.
export const levelRows = (s) => [...s.lvls].map(([name, r]) => [name, r.elev, r.count]).sort((a, b) => b[1] - a[1]);

// A CSV cell: text a spreadsheet would run as a formula (= + - @ first) gets an apostrophe in
// front; a double quote, comma, line feed or carriage return makes it quoted.
export function csvCell(v) {
  let s = String(v);
  if (/^[=+\-@]/.test(s)) s = "'" + s;
  return /[",\n\r]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

export function scheduleCsv(s) {
  const lines = ['\ufeffsection,name,count'];
  for (const [name, n] of categoryRows(s, false)) lines.push('category,' + csvCell(name) + ',' + n);
  for (const [name, , n] of levelRows(s)) lines.push('level,' + csvCell(name) + ',' + n);
  if (s.noLevel) lines.push('level,' + csvCell(NO_LEVEL) + ',' + s.noLevel);
  return lines.join('\n');
}
