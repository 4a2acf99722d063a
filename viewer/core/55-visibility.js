// Placement visibility, deletion and undo: hide, isolate, show, delete, keep, restore, undo and
// redo. What is drawn is always rebuilt from the pristine copies taken at load (instance
// matrices, index buffers) and the entry flags, with deleted triangles masked out, so every
// action and every undo step gives the same buffers for the same state.
const UNDO_LIMIT = 50;
// Entry flags of an undo snapshot, one byte per entry.
const SNAP_ALIVE = 1, SNAP_HIDDEN = 2, SNAP_SELECTED = 4;

// Entries by mesh, in entry order, the entry of every run and the position of every entry;
// made again with the table.
let _groupsOf = null, _groupsLen = -1, _groups = new Map(), _runEntry = new Map(), _entryIndex = new Map();
function psGroups() {
  if (_groupsOf !== PS.entries || _groupsLen !== PS.entries.length) {
    _groups = new Map();
    _runEntry = new Map();
    _entryIndex = new Map();
    PS.entries.forEach((e, i) => {
      let l = _groups.get(e.mesh);
      if (!l) _groups.set(e.mesh, (l = []));
      l.push(e);
      if (e.run) _runEntry.set(e.run, e);
      _entryIndex.set(e, i);
    });
    _groupsOf = PS.entries;
    _groupsLen = PS.entries.length;
  }
  return _groups;
}

// A rewritten index is a new attribute of exactly its length: the renderer cannot resize the
// buffer of an attribute it has uploaded (the old one goes with the garbage collector).
function writeIndex(mesh, fill) {
  const out = new Uint32Array(pristineIndex(mesh)?.length ?? mesh.geometry.index.count);
  const n = fill(out);
  mesh.geometry.setIndex(new THREE.BufferAttribute(n === out.length ? out : out.slice(0, n), 1));
  indexChanged(mesh);
  return n;
}

// Caches that follow a mesh's index: its ray-casting tree and the section export's entries
// (keyed by the geometry's uuid).
function indexChanged(mesh) {
  const g = mesh.geometry;
  if (g.boundsTree) { if (g.disposeBoundsTree) g.disposeBoundsTree(); else g.boundsTree = null; }
  _edgeCache.delete(g.uuid);
  _bboxCache.delete(g.uuid);
}

const pristineIndex = (mesh) => PS.batchOf.get(mesh)?.baseIndex ?? PS.plainBase.get(mesh) ?? null;
function deadMask(mesh) {
  const dead = PS.triDead.get(mesh), base = pristineIndex(mesh);
  if (!dead || !base) return null;
  const m = new Uint8Array(base.length / 3);
  for (const t of dead) m[t] = 1;
  return m;
}

// Copies the live triangles of [from, to) of the pristine index into out at `at`; answers the
// new end.
function copyLive(out, at, base, from, to, dead) {
  if (!dead) { out.set(base.subarray(from, to), at); return at + (to - from); }
  for (let k = from; k < to; k += 3) {
    if (dead[k / 3]) continue;
    out[at] = base[k]; out[at + 1] = base[k + 1]; out[at + 2] = base[k + 2];
    at += 3;
  }
  return at;
}

function rebuildBatched(mesh, b) {
  const live = [];
  if (!b.baseIndex || !mesh.geometry.index) {
    for (const e of psGroups().get(mesh) ?? []) if (e.run && e.alive && !e.hidden) live.push(e.run);
  } else {
    const dead = deadMask(mesh);
    writeIndex(mesh, (out) => {
      let at = 0;
      for (const e of psGroups().get(mesh) ?? []) {
        if (!e.run || !e.alive || e.hidden) continue;
        e.run.first = at;
        at = copyLive(out, at, b.baseIndex, e.origFirst, e.origFirst + e.origCount, dead);
        e.run.count = at - e.run.first;
        live.push(e.run);
      }
      return at;
    });
  }
  b.runs = live;
  window.reader.setVisible(mesh, live.length > 0);
}

function rebuildPlainIndex(mesh) {
  const base = PS.plainBase.get(mesh);
  if (!base || !mesh.geometry.index) return;
  const dead = deadMask(mesh);
  writeIndex(mesh, (out) => copyLive(out, 0, base, 0, base.length, dead));
}

// The original triangle number of every drawn triangle of a non-instanced mesh, from the runs
// and deleted triangles its index was built with.
function drawnToOriginal(mesh) {
  const g = mesh.geometry;
  const n = g.index ? g.index.count / 3 : Math.floor(g.attributes.position.count / 3);
  const map = new Uint32Array(n);
  const b = PS.batchOf.get(mesh), base = pristineIndex(mesh);
  if (!base) { for (let t = 0; t < n; t++) map[t] = t; return map; }
  const dead = deadMask(mesh);
  let at = 0;
  const walk = (from, to) => { for (let t = from / 3; t < to / 3; t++) if (!dead || !dead[t]) map[at++] = t; };
  if (b) { psGroups(); for (const r of b.runs) { const e = _runEntry.get(r); if (e) walk(e.origFirst, e.origFirst + e.origCount); } }
  else walk(0, base.length);
  return map;
}

// Rebuilding an index renumbers its triangles: the triangle selection follows them.
function keepTriSelection(rebuild) {
  const kept = [];
  for (const [uuid, tris] of PS.triSelected) {
    const mesh = meshByUuid(uuid);
    if (!mesh || !PS.batchOf.has(mesh)) continue;
    const map = drawnToOriginal(mesh);
    kept.push([uuid, mesh, [...tris].map((t) => map[t])]);
  }
  rebuild();
  for (const [uuid, mesh, origs] of kept) {
    const map = drawnToOriginal(mesh), back = new Map();
    map.forEach((o, t) => back.set(o, t));
    const next = new Set();
    for (const o of origs) if (back.has(o)) next.add(back.get(o));
    if (next.size) PS.triSelected.set(uuid, next); else PS.triSelected.delete(uuid);
  }
}

function meshByUuid(uuid) {
  let found = null;
  currentModel?.traverse((o) => { if (!found && o.uuid === uuid && o.isMesh) found = o; });
  return found;
}

function psApplyVisibility() {
  const groups = psGroups();
  for (const [mesh, info] of PS.meshInfo) {
    const arr = mesh.instanceMatrix.array, base = info.base;
    let n = 0;
    // Survivors with consecutive instance numbers are copied as one block.
    let from = -1, to = -1, at = 0;
    const flush = () => { if (from >= 0) arr.set(base.subarray(from * 16, to * 16), at * 16); };
    for (const e of groups.get(mesh) ?? []) {
      if (!e.alive || e.hidden) { e.slot = -1; continue; }
      if (e.inst !== to) { flush(); from = e.inst; to = e.inst; at = n; }
      to++;
      e.slot = n++;
    }
    flush();
    mesh.count = n;
    mesh.instanceMatrix.needsUpdate = true;
    mesh.boundingBox = null;
    mesh.boundingSphere = null;
    window.reader.setVisible(mesh, n > 0);
  }
  keepTriSelection(() => { for (const [mesh, b] of PS.batchOf) rebuildBatched(mesh, b); });
  for (const e of PS.entries) if (e.inst < 0 && !e.run) window.reader.setVisible(e.mesh, e.alive && !e.hidden);
  if (edgesEnabled && !fileEdgeLines().length) buildEdges();
  invalidate();
}

// Every mesh back as loaded: pristine matrices and counts, full pristine indexes, every entry
// at its loaded slot or first index. Flags are the caller's.
function psRestoreGeometry() {
  for (const [mesh, info] of PS.meshInfo) {
    mesh.instanceMatrix.array.set(info.base);
    mesh.count = info.orig;
    mesh.instanceMatrix.needsUpdate = true;
    mesh.boundingBox = null;
    mesh.boundingSphere = null;
    window.reader.setVisible(mesh, true);
  }
  for (const e of PS.entries) {
    if (e.inst >= 0) e.slot = e.inst;
    else if (e.run) { e.run.first = e.origFirst; e.run.count = e.origCount; }
  }
  for (const [mesh, b] of PS.batchOf) {
    if (b.baseIndex && mesh.geometry.index) writeIndex(mesh, (out) => { out.set(b.baseIndex); return b.baseIndex.length; });
    b.runs = (psGroups().get(mesh) ?? []).filter((e) => e.run).map((e) => e.run).sort((a, c) => a.first - c.first);
    window.reader.setVisible(mesh, true);
  }
  for (const [mesh, base] of PS.plainBase) {
    if (mesh.geometry.index) writeIndex(mesh, (out) => { out.set(base); return base.length; });
  }
}

function psRedraw() {
  psApplyHighlight();
  psTriHighlight();
  psRecount();
  psPanel();
}

function psSetVisibility(action) {
  const n = PS.selected.size;
  if (action === 'show') {
    for (const e of PS.entries) e.hidden = false;
  } else if (action === 'isolate' || action === 'hide') {
    if (!n) return 0;
    if (action === 'isolate') for (const e of PS.entries) e.hidden = !PS.selected.has(e.key);
    else for (const k of PS.selected) { const e = PS.byKey.get(k); if (e) e.hidden = true; }
  } else {
    return 0;
  }
  PS.selected.clear();
  psApplyVisibility();
  psApplyHighlight();
  psRecount();
  psPanel();
  return n;
}
window.psSetVisibility = psSetVisibility;

function psCompact(keep) {
  let n = 0;
  for (const e of PS.entries) if (e.alive && !keep(e)) { e.alive = false; n++; }
  psApplyVisibility();
  PS.deleted += n;
  PS.selected.clear();
  psApplyHighlight();
  psRecount();
  psPanel();
  return n;
}

// The entries of the selected keys, for keep tests by identity.
function selectedEntries() {
  const out = new Set();
  for (const k of PS.selected) { const e = PS.byKey.get(k); if (e) out.add(e); }
  return out;
}

window.psDeleteSelected = () => {
  if (PS.triMode) { window.psDeleteTriSelected(); return; }
  if (!PS.selected.size) { showToast('Nothing selected'); return; }
  psRecordUndo();
  const sel = selectedEntries();
  const n = psCompact((e) => !sel.has(e));
  showToast('Deleted ' + fmtInt(n) + ' object(s) \u2014 Ctrl+Z to undo');
};

window.psKeepSelected = () => {
  if (!PS.selected.size) { showToast('Nothing selected'); return; }
  psRecordUndo();
  const kept = PS.selected.size, sel = selectedEntries();
  const n = psCompact((e) => sel.has(e));
  showToast('Removed ' + fmtInt(n) + ', kept ' + fmtInt(kept) + ' \u2014 Ctrl+Z to undo');
};

window.psRestoreAll = () => {
  if (!currentModel) return;
  psRecordUndo();
  for (const e of PS.entries) { e.alive = true; e.hidden = false; }
  PS.triDead = new Map();
  psRestoreGeometry();
  for (const e of PS.entries) if (e.inst < 0 && !e.run) window.reader.setVisible(e.mesh, true);
  psReindex();
  PS.deleted = 0;
  PS.selected.clear();
  PS.triSelected = new Map();
  if (edgesEnabled && !fileEdgeLines().length) buildEdges();
  psRedraw();
  showToast('Restored full model');
};

// One undo step: the entry flags (a byte each), the deleted count, the triangle mode and
// selection, and the deleted-triangle lists, which are never changed in place and so are
// shared between steps rather than copied.
function psSnapshot() {
  const entries = PS.entries, flags = new Uint8Array(entries.length);
  for (let i = 0; i < entries.length; i++) flags[i] = (entries[i].alive ? SNAP_ALIVE : 0) | (entries[i].hidden ? SNAP_HIDDEN : 0);
  psGroups();
  for (const k of PS.selected) {
    const i = _entryIndex.get(PS.byKey.get(k));
    if (i !== undefined) flags[i] |= SNAP_SELECTED;
  }
  return {
    flags, deleted: PS.deleted, triMode: PS.triMode,
    triSelected: [...PS.triSelected].map(([uuid, set]) => [uuid, Uint32Array.from(set)]),
    triDead: new Map(PS.triDead),
  };
}

function psRecordUndo() {
  try {
    PS.undoStack.push(psSnapshot());
    while (PS.undoStack.length > UNDO_LIMIT) PS.undoStack.shift();
    PS.redoStack = [];
  } catch { /* an undo step that cannot be taken never stops the edit */ }
}

function psRebuildFrom(snap) {
  PS.entries.forEach((e, i) => {
    e.alive = !!(snap.flags[i] & SNAP_ALIVE);
    e.hidden = !!(snap.flags[i] & SNAP_HIDDEN);
  });
  PS.deleted = snap.deleted;
  PS.selected = new Set();
  PS.entries.forEach((e, i) => { if (e.alive && snap.flags[i] & SNAP_SELECTED) PS.selected.add(e.key); });
  PS.triMode = snap.triMode;
  PS.triDead = new Map(snap.triDead);
  for (const mesh of [...PS.triDead.keys()]) {
    if (!PS.batchOf.has(mesh) && !PS.plainBase.has(mesh)) PS.triDead.delete(mesh);
  }
  for (const mesh of PS.plainBase.keys()) rebuildPlainIndex(mesh);
  PS.triSelected = new Map();
  psClearTriOverlays();
  psApplyVisibility();
  // The indexes are now as they were when the step was taken, so its triangle numbers hold.
  PS.triSelected = new Map(snap.triSelected.map(([uuid, tris]) => [uuid, new Set(tris)]));
  psRedraw();
}

window.psUndo = () => {
  if (!PS.undoStack.length) { showToast('Nothing to undo'); return; }
  PS.redoStack.push(psSnapshot());
  psRebuildFrom(PS.undoStack.pop());
  showToast('Undo');
};

window.psRedo = () => {
  if (!PS.redoStack.length) { showToast('Nothing to redo'); return; }
  PS.undoStack.push(psSnapshot());
  while (PS.undoStack.length > UNDO_LIMIT) PS.undoStack.shift();
  psRebuildFrom(PS.redoStack.pop());
  showToast('Redo');
};
