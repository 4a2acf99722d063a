// The Model tree panel (hierarchy with "[G]" element rows, floor stacks, the ASSIGN BIM
// section) and the BIM panel (same component / tag, the per-component and per-selection form,
// statistics). Every name and value from the file goes into the page as text.
const TREE_ROW_LIMIT = 200;
const treeSel = { open: new Set(), openEl: new Set(), element: null };
let bimStatsDrawn = false, bimAssignCatsFilled = false;

const treeById = (id) => document.getElementById(id);
const treeNum = (n) => Math.round(n).toLocaleString('en-US');
function treeSpan(cls, text) {
  const s = document.createElement('span');
  if (cls) s.className = cls;
  s.textContent = text;
  return s;
}

// Placement ids of the live selected entries, in entry order (once per entry).
function bimSelectedPids() {
  const out = [];
  for (const e of PS.entries) if (e.alive && PS.selected.has(e.key) && Number.isInteger(e.pid) && e.pid >= 0) out.push(e.pid);
  return out;
}
function bimSelectedEntries() {
  const out = [];
  for (const e of PS.entries) if (e.alive && PS.selected.has(e.key)) out.push(e);
  return out;
}

function treePanelLoad() {
  treeEnsure();
  treeSel.open.clear();
  treeSel.openEl.clear();
  treeSel.element = null;
  const stacksEl = treeById('tree-stacks'), title = treeById('tree-stacks-title');
  const hier = treeById('tree-tree-sec'), note = treeById('tree-nohier');
  stacksEl?.replaceChildren();
  const stacks = findFloorStacks();
  if (!stacks.length) {
    if (title) title.textContent = '';
    const has = TREE.tops.length > 0;
    if (hier) hier.hidden = !has;
    if (note) note.hidden = has;
    if (has) treeRender();
    bimAssignRefresh();
    return;
  }
  if (note) note.hidden = true;
  if (hier) hier.hidden = false;
  if (title) title.textContent = stacks.length + ' stacks \u00b7 ' + stacks.reduce((s, x) => s + x.count, 0) + ' floors';
  for (const s of stacks) {
    const item = document.createElement('div');
    item.className = 'tr-stack';
    item.append('\u25b8 ' + s.count + ' floors \u00b7 ' + treeNum(s.step) + ' mm');
    item.append(treeSpan('tr-stack-sub', treeNum(s.zMin) + ' \u2192 ' + treeNum(s.zMax) + ' mm'));
    item.addEventListener('click', () => treeSelect(s.nodeIdxs));
    stacksEl?.append(item);
  }
  treeRender();
  bimAssignRefresh();
}

function treeNodeRow(i, depth) {
  const n = bimTree.nodeOf(TREE, i);
  const kids = TREE.kids.get(i);
  const row = document.createElement('div');
  const pid = bimTree.nodePidOf(TREE, i);
  row.className = 'tr-row' + (pid < 0 ? ' grp' : '');
  row.style.paddingLeft = depth * 12 + 'px';
  row.dataset.node = String(i);
  const open = treeSel.open.has(i);
  row.append(treeSpan('tr-arrow' + (kids ? '' : ' empty'), kids ? (open ? '\u25be' : '\u25b8') : ''));
  const shown = bimTree.nodeLabel(TREE, i);
  const defName = defNameOfIdx(n?.[2]) ?? '';
  const pl = TREE.placements[pid];
  const tag = n?.[5] ? String(n[5]) : Array.isArray(pl) && pl[2] ? String(pl[2]) : '';
  const name = treeSpan('tr-name', shown);
  name.title = [shown, defName, tag].filter(Boolean).join(' \u00b7 ');
  row.append(name);
  if (kids) row.append(treeSpan('tr-count', '(' + kids.length + ')'));
  if (pid < 0) row.append(treeSpan('tr-count', '\u00b7 group'));
  const z = Number(n?.[3]);
  if (n && n[3] !== null && n[3] !== undefined && Number.isFinite(z)) row.append(treeSpan('tr-elev', treeNum(z) + ' mm'));
  const meta = [defName !== shown ? defName : '', tag].filter(Boolean).join(' \u00b7 ');
  if (meta) row.append(treeSpan('tr-meta', meta));
  return row;
}

function treeElementRow(e, depth) {
  const row = document.createElement('div');
  row.className = 'tr-row el-grp' + (treeSel.element === e.id ? ' sel' : '');
  row.style.paddingLeft = depth * 12 + 'px';
  row.dataset.element = e.id;
  const hasInside = e.childIds.some((c) => EL.elements.get(c)?.parentId === e.id) || (EL.maxNodesOf.get(e.id)?.length ?? 0) > 0;
  const open = treeSel.openEl.has(e.id);
  row.append(treeSpan('tr-arrow' + (hasInside ? '' : ' empty'), hasInside ? (open ? '\u25be' : '\u25b8') : ''));
  row.append(treeSpan('tr-name', '[G] ' + bimEls.elLabel(e)));
  const cat = e.bim?.category;
  if (cat) row.append(treeSpan('tr-count', String(cat)));
  row.append(treeSpan('tr-count', '\u00b7 ' + treeNum(e.pids.length) + ' objects'));
  return row;
}

// Rows in display order, made as they are asked for.
function* treeElementRows(e, depth) {
  yield treeElementRow(e, depth);
  if (!treeSel.openEl.has(e.id)) return;
  for (const c of EL.elements.values()) if (c.parentId === e.id) yield* treeElementRows(c, depth + 1);
  for (const ni of EL.maxNodesOf.get(e.id) ?? []) yield* treeNodeRows(ni, depth + 1);
}

function* treeNodeRows(i, depth) {
  yield treeNodeRow(i, depth);
  if (treeSel.open.has(i)) yield* treeChildRows(i, depth + 1);
}

// First the elements drawn under P, then P's child nodes that no element covers: every one at
// the top level, at most 200 below it and the rest counted.
function* treeChildRows(p, depth) {
  for (const id of EL.anchorOf.get(p) ?? []) { const e = EL.elements.get(id); if (e) yield* treeElementRows(e, depth); }
  const all = (p === -1 ? TREE.tops : TREE.kids.get(p) ?? []).filter((c) => !EL.coveredBy.has(c));
  const shown = p === -1 ? all.length : Math.min(all.length, TREE_ROW_LIMIT);
  for (let k = 0; k < shown; k++) yield* treeNodeRows(all[k], depth);
  if (shown < all.length) {
    const more = document.createElement('div');
    more.className = 'tr-more';
    more.style.paddingLeft = depth * 12 + 'px';
    more.textContent = '\u2026 ' + treeNum(all.length - shown) + ' more';
    yield more;
  }
}

// A long list (a model with 100,000 top-level nodes) is drawn a chunk at a time: the next chunk
// when the end of the drawn rows scrolls into view.
const TREE_CHUNK = 300;
let treeRowSource = null, treeWatch = null;
function treeAppendChunk(list) {
  const out = [];
  for (let k = 0; k < TREE_CHUNK; k++) {
    const r = treeRowSource.next();
    if (r.done) { treeRowSource = null; break; }
    out.push(r.value);
  }
  list.append(...out);
  if (!treeRowSource) return;
  const tail = document.createElement('div');
  tail.className = 'tr-tail';
  list.append(tail);
  treeWatch ??= new IntersectionObserver((seen) => {
    if (!seen.some((x) => x.isIntersecting)) return;
    for (const x of seen) { treeWatch.unobserve(x.target); x.target.remove(); }
    const l = treeById('tree-list');
    if (l && treeRowSource) treeAppendChunk(l);
  }, { rootMargin: '400px' });
  treeWatch.observe(tail);
}

function treeRender() {
  const list = treeById('tree-list');
  if (!list) return;
  elAnchorsBuild();
  treeWatch?.disconnect();
  list.replaceChildren();
  treeRowSource = treeChildRows(-1, 0);
  treeAppendChunk(list);
}

function treeOnClick(ev) {
  const row = ev.target instanceof Element ? ev.target.closest('.tr-row') : null;
  if (!row || !row.parentElement || row.parentElement.id !== 'tree-list') return;
  const onArrow = ev.target.closest('.tr-arrow') && !ev.target.closest('.tr-arrow').classList.contains('empty');
  if (row.dataset.element !== undefined) {
    const id = row.dataset.element;
    if (onArrow) { if (!treeSel.openEl.delete(id)) treeSel.openEl.add(id); treeRender(); return; }
    treeSel.element = treeSel.element === id ? null : id;
    treeRender();
    bimAssignRefresh();
    return;
  }
  if (row.dataset.node === undefined) return;
  const i = Number(row.dataset.node);
  treeSel.element = null;
  if (onArrow) {
    if (!treeSel.open.delete(i)) treeSel.open.add(i);
    treeRender();
    bimAssignRefresh();
    return;
  }
  treeSelect([i]);
}
treeById('tree-list')?.addEventListener('click', treeOnClick);

function treeSelect(nodeIdxs) {
  const valid = (Array.isArray(nodeIdxs) ? nodeIdxs : []).filter((i) => Number.isInteger(i) && bimTree.nodeOf(TREE, i));
  psSelectKeys(grpKeysForPids(bimTree.subtreePids(TREE, valid)), 'replace');
}

// The shared definition GUID of the selected placements, else null.
function bimSharedGuid(pids) {
  treeEnsure();
  let g = null;
  for (const pid of pids) {
    const ni = TREE.pidToNode.get(pid);
    if (ni === undefined) return null;
    const x = bimTree.guidOfDef(TREE, bimTree.nodeOf(TREE, ni)[2]);
    if (!x || (g !== null && x !== g)) return null;
    g = x;
  }
  return g;
}

function bimFillCats(select) {
  for (const c of BIM_CATEGORIES) { const o = document.createElement('option'); o.value = o.textContent = c; select.appendChild(o); }
}

function bimAssignRefresh() {
  const sec = treeById('bim-assign-sec');
  const pids = bimSelectedPids();
  sec?.classList.toggle('on', pids.length > 0 || treeSel.element !== null);
  const btn = (id, on) => { const b = treeById(id); if (b) b.disabled = !on; };
  btn('el-grp-btn', pids.length > 0);
  btn('el-ungrp-btn', treeSel.element !== null);
  btn('el-ren-btn', treeSel.element !== null);
  const type = treeById('bim-assign-type');
  if (!pids.length) { if (type) type.disabled = true; return; }
  const cat = treeById('bim-assign-cat');
  if (cat && !bimAssignCatsFilled) { bimFillCats(cat); bimAssignCatsFilled = true; }
  const g = bimSharedGuid(pids);
  if (type) {
    type.disabled = !g;
    const n = g ? treeNum(treeGuidCount().get(g) ?? 0) : null;
    type.textContent = 'Type \u00b7 ' + (g ? n : 'mixed');
    type.title = g ? 'Assign BIM to this type \u2014 ' + n + ' copies' : 'Assign BIM to this type \u2014 mixed selection';
  }
  const cur = treeById('bim-assign-cur');
  if (cur) {
    const r = bimForPid(pids[0]);
    cur.textContent = 'Current: ' + (r ? r.source + '/' + (r.bim?.category || r.bim?.ifcType || '') : '\u2014');
  }
}

function bimAssignCategory() {
  const v = treeById('bim-assign-cat')?.value;
  const category = v ? v : BIM_CATEGORIES[0];
  return { category, ifcType: bimTree.ifcOf(category) };
}

const bimQuoteList = (names) => names.slice(0, 3).map((n) => '"' + n + '"').join(', ') + (names.length > 3 ? ' and ' + (names.length - 3) + ' more' : '');

async function bimAssignElement() {
  await bimReady();
  const sel = bimSelectedPids();
  if (!sel.length) { showToast('Select objects first'); return; }
  const plan = bimEls.elAssignPlan(EL, TREE, sel, bimAssignCategory(), bimEls.elAssignName(TREE, sel[0]));
  const losing = plan.doomed.filter((e) => bimTree.isSet(e.bim)).map(bimEls.elLabel);
  if (losing.length) {
    const one = losing.length === 1;
    const ok = window.confirm((one ? 'Element ' : 'Elements ') + bimQuoteList(losing) + (one ? ' has a BIM assignment' : ' have BIM assignments') +
      ' and would be left without objects and deleted with ' + (one ? 'it' : 'them') + '. Continue?');
    if (!ok) return;
  }
  bimEls.elAssignApply(EL, plan);
  elAnchorsBuild();
  treeRender();
  bimAssignRefresh();
  if (await bimSaveTold()) showToast('Assigned ' + fmtInt(plan.pids.length) + ' objects to element');
}

async function bimAssignType() {
  await bimReady();
  const pids = bimSelectedPids();
  const g = bimSharedGuid(pids);
  if (!pids.length || !g) { showToast('Type assign needs one shared GUID across selection'); return; }
  const { category, ifcType } = bimAssignCategory();
  const pid = pids.find((p) => TREE.pidToNode.has(p));
  EL.typeBim[g] = { category, ifcType, name: defNameOfIdx(treeDefIdxOfPid(pid)) };
  bimAssignRefresh();
  if (await bimSaveTold()) showToast('Assigned type "' + category + '"');
}

// Components (index 1) or tags (index 2) of the selection; every live entry that shares one.
function bimSelectSame(field, mode = 'replace') {
  const names = new Set();
  for (const e of bimSelectedEntries()) { const v = TREE.placements[e.pid]?.[field]; if (v !== undefined && v !== null && v !== '') names.add(v); }
  if (!names.size) return 0;
  const keys = [];
  for (const e of PS.entries) if (e.alive && names.has(TREE.placements[e.pid]?.[field])) keys.push(e.key);
  psSelectKeys(keys, mode);
  return keys.length;
}
const selByComponent = (mode) => bimSelectSame(1, mode);
const selByTag = (mode) => bimSelectSame(2, mode);
function selByCategory(category, mode = 'replace') {
  const keys = [];
  for (const e of PS.entries) if (e.alive && e.pid >= 0 && bimOf(e.pid).category === category) keys.push(e.key);
  psSelectKeys(keys, mode);
  return keys.length;
}

function bimFormData() {
  const v = (id) => treeById(id)?.value ?? '';
  const lod = parseInt(v('bim-lod'), 10);
  return { category: v('bim-cat'), description: v('bim-desc'), omniClass: v('bim-omni'), lodLevel: Number.isFinite(lod) ? lod : 200 };
}

function bimPanelRefresh() {
  const entries = bimSelectedEntries();
  const first = entries[0];
  const pl = first ? TREE.placements[first.pid] : undefined;
  let line = 'Selected: ' + fmtInt(entries.length) + ' objects';
  if (Array.isArray(pl)) {
    if (pl[1]) line += ' \u00b7 component "' + pl[1] + '"';
    if (pl[2]) line += ' \u00b7 tag "' + pl[2] + '"';
  }
  const sel = treeById('bim-sel');
  if (sel) sel.textContent = line;
  if (!first) return;
  const set = (id, value) => { const f = treeById(id); if (f) f.value = value; };
  const r = Array.isArray(pl) ? bimOf(first.pid) : {};
  set('bim-cat', r.category ?? '');
  set('bim-desc', r.description ?? '');
  set('bim-omni', r.omniClass ?? '');
  set('bim-lod', String(r.lodLevel ?? 200));
  const cat = treeById('bim-cat');
  set('bim-ifc', cat?.value ? bimTree.ifcOf(cat.value) : bimTree.IFC_PROXY);
}

function bimStatsRender() {
  const box = treeById('bim-stat');
  if (!box) return;
  const comps = new Map();
  for (const name of Object.keys(BIM.byComponent)) {
    const c = BIM.byComponent[name]?.category;
    if (BIM_CATEGORIES.includes(c)) comps.set(name, c);
  }
  const lines = [];
  for (const cat of BIM_CATEGORIES) {
    let nc = 0, np = 0;
    for (const c of comps.values()) if (c === cat) nc++;
    if (!nc) continue;
    for (const pl of TREE.placements) if (Array.isArray(pl) && comps.get(pl[1]) === cat) np++;
    lines.push(cat + ': ' + nc + ' comp, ~' + np + ' objects');
  }
  box.textContent = lines.length ? lines.join('\n') : 'No category assigned yet';
}

async function bimUseSelected(where) {
  await bimReady();
  const entries = bimSelectedEntries();
  if (!entries.length) { showToast('Select an object first'); return; }
  const data = bimFormData();
  let saved, msg;
  if (where === 'comp') {
    const comp = TREE.placements[entries[0].pid]?.[1];
    if (comp === undefined || comp === null || comp === '') { showToast('Cannot determine component'); return; }
    BIM.byComponent[comp] = bimRecord(data);
    saved = bimSaveTold();
    msg = 'Assigned to component "' + comp + '"';
  } else {
    const pids = bimSelectedPids();
    saved = bimAssignPids(pids, data);
    msg = 'Assigned to ' + fmtInt(pids.length) + ' objects';
  }
  bimPanelRefresh();
  bimStatsRender();
  if (await saved) showToast(msg);
}

async function bimClearSelPids() {
  await bimReady();
  const pids = bimSelectedPids();
  if (!pids.length) { showToast('Select an object first'); return; }
  const saved = bimClearPids(pids);
  bimPanelRefresh();
  bimStatsRender();
  if (await saved) showToast('Cleared ' + fmtInt(pids.length) + ' objects');
}

function treeOnSelChanged() {
  const line = treeById('tree-sel');
  if (line) line.textContent = 'Selected: ' + fmtInt(bimSelectedEntries().length) + ' objects';
  bimAssignRefresh();
}

function bimOnSelChanged() {
  bimPanelRefresh();
  if (!bimStatsDrawn) { bimStatsDrawn = true; bimStatsRender(); }
  treeOnSelChanged();
}

Object.assign(window, {
  treePanelLoad, treeSelect, treeRender, bimAssignElement, bimAssignType, selByComponent, selByTag, selByCategory,
  bimUseSelected, bimClearSelPids, bimOnSelChanged,
});
