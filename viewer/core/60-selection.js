// Placement selection: click, window and crossing box, highlight, lock, invert, zoom to selection.
const HILITE = new THREE.Color(1.0, 0.45, 0.05);
const WHITE = new THREE.Color(1, 1, 1);
const HILITE_MAT = new THREE.MeshBasicMaterial({
  color: 0xff7000, transparent: true, opacity: 0.85, depthTest: true,
  polygonOffset: true, polygonOffsetFactor: -2, polygonOffsetUnits: -2, side: THREE.DoubleSide,
});
const marqueeEl = document.getElementById('marquee');

function psSelectKeys(keys, mode) {
  if (mode === 'replace') PS.selected.clear();
  for (const k of keys) { if (mode === 'sub') PS.selected.delete(k); else PS.selected.add(k); }
  psApplyHighlight();
  psPanel();
}

function makeOverlay(mesh, geometry, sharesIndex) {
  const o = new THREE.Mesh(geometry, HILITE_MAT);
  o.renderOrder = 999;
  o.frustumCulled = false;
  o.userData.psOverlay = true;
  if (sharesIndex) o.userData.sharesIndex = true;
  mesh.matrix.decompose(o.position, o.quaternion, o.scale);
  mesh.parent.add(o);
  PS.overlay.push(o);
}

function psApplyHighlight() {
  for (const o of PS.overlay) disposeOverlay(o, !!o.userData.sharesIndex);
  PS.overlay = [];
  // White is (1, 1, 1): one fill per mesh rather than a call per instance.
  for (const mesh of PS.meshInfo.keys()) mesh.instanceColor?.array.fill(1);
  const runsBy = new Map(), plain = new Set();
  for (const k of PS.selected) {
    const e = PS.byKey.get(k);
    if (!e || !e.alive || e.hidden) continue;
    if (e.inst >= 0) { if (e.slot >= 0 && e.slot < e.mesh.count) e.mesh.setColorAt(e.slot, HILITE); }
    else if (e.run) { if (!runsBy.has(e.mesh)) runsBy.set(e.mesh, []); runsBy.get(e.mesh).push(e.run); }
    else plain.add(e.mesh);
  }
  for (const mesh of PS.meshInfo.keys()) if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
  for (const [mesh, runs] of runsBy) {
    const src = mesh.geometry;
    const idx = src.index.array;
    let n = 0;
    for (const r of runs) n += r.count;
    const out = new Uint32Array(n);
    let at = 0;
    for (const r of runs) { out.set(idx.subarray(r.first, r.first + r.count), at); at += r.count; }
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', src.attributes.position);
    if (src.attributes.normal) g.setAttribute('normal', src.attributes.normal);
    g.setIndex(new THREE.BufferAttribute(out, 1));
    makeOverlay(mesh, g);
  }
  for (const mesh of plain) {
    const src = mesh.geometry;
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', src.attributes.position);
    if (src.attributes.normal) g.setAttribute('normal', src.attributes.normal);
    if (src.index) g.setIndex(src.index);
    makeOverlay(mesh, g, !!src.index);
  }
  window.bimOnSelChanged?.();
  invalidate();
}

window.togglePickTool = () => {
  window.reader?.measure?.cancel?.();
  PS.tool = !PS.tool;
  document.getElementById('btn-pick-tool')?.classList.toggle('on', PS.tool);
  canvas.style.cursor = PS.tool ? 'crosshair' : '';
  showToast(PS.tool ? 'Select tool ON \u2014 drag a box, Shift adds, Alt removes' : 'Select tool OFF');
};

// Six planes of the rectangle's part of the view volume, for the matrix m (clip from local).
function rectPlanes(m, x, y, w, h, W, H) {
  const e = m.elements;
  const row = (k) => [e[k], e[k + 4], e[k + 8], e[k + 12]];
  const r3 = row(3);
  const desc = [[0, 1, 1 - 2 * x / W], [0, -1, 2 * (x + w) / W - 1], [1, 1, 2 * (y + h) / H - 1],
    [1, -1, 1 - 2 * y / H], [2, 1, 1], [2, -1, 1]];
  return desc.map(([axis, sign, off]) => {
    const r = row(axis);
    const p = new THREE.Vector4(sign * r[0] + off * r3[0], sign * r[1] + off * r3[1], sign * r[2] + off * r3[2], sign * r[3] + off * r3[3]);
    const len = Math.hypot(p.x, p.y, p.z) || 1;
    return p.multiplyScalar(1 / len);
  });
}
const planeDist = (p, x, y, z) => p.x * x + p.y * y + p.z * z + p.w;
function boxMeets(planes, b) {
  for (const p of planes) {
    const x = p.x >= 0 ? b.max.x : b.min.x, y = p.y >= 0 ? b.max.y : b.min.y, z = p.z >= 0 ? b.max.z : b.min.z;
    if (planeDist(p, x, y, z) < 0) return false;
  }
  return true;
}
function boxInside(planes, b) {
  for (const p of planes) {
    const x = p.x >= 0 ? b.min.x : b.max.x, y = p.y >= 0 ? b.min.y : b.max.y, z = p.z >= 0 ? b.min.z : b.max.z;
    if (planeDist(p, x, y, z) < 0) return false;
  }
  return true;
}
function clipTriangle(planes, tri) {
  let poly = tri;
  for (const p of planes) {
    const out = [];
    for (let i = 0; i < poly.length; i++) {
      const a = poly[i], b = poly[(i + 1) % poly.length];
      const da = planeDist(p, a[0], a[1], a[2]), db = planeDist(p, b[0], b[1], b[2]);
      if (da >= 0) out.push(a);
      if ((da >= 0) !== (db >= 0)) {
        const t = da / (da - db);
        out.push([a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t]);
      }
    }
    poly = out;
    if (!poly.length) return false;
  }
  return true;
}

function entryMatches(e, vp, rect, crossing) {
  const M = vp.clone().multiply(e.mesh.matrixWorld);
  if (e.inst >= 0) { const im = new THREE.Matrix4(); e.mesh.getMatrixAt(e.slot, im); M.multiply(im); }
  const planes = rectPlanes(M, ...rect);
  const g = e.mesh.geometry;
  if (!boxMeets(planes, g.boundingBox)) return false;
  const pos = g.attributes.position.array;
  const idx = g.index ? g.index.array : null;
  const first = e.run ? e.run.first : 0;
  const count = e.run ? e.run.count : (idx ? idx.length : g.attributes.position.count);
  if (count < 3) return false;
  const vtx = (k) => { const i = (idx ? idx[k] : k) * 3; return [pos[i], pos[i + 1], pos[i + 2]]; };
  if (!crossing) {
    if (boxInside(planes, g.boundingBox)) return true;
    for (let k = first; k < first + count; k++) {
      const p = vtx(k);
      for (const pl of planes) if (planeDist(pl, p[0], p[1], p[2]) < 0) return false;
    }
    return true;
  }
  for (let k = first; k + 2 < first + count; k += 3) if (clipTriangle(planes, [vtx(k), vtx(k + 1), vtx(k + 2)])) return true;
  return false;
}

function psMarquee(x, y, w, h, mode, crossing) {
  if (!PS.centers) return;
  if (PS.triMode) { psTriMarquee(x, y, w, h, mode, crossing); return; }
  const t0 = performance.now();
  const rect = [x, y, w, h, canvas.clientWidth, canvas.clientHeight];
  camera.updateMatrixWorld();
  const vp = new THREE.Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
  const worldPlanes = rectPlanes(vp, ...rect);
  const hits = [];
  PS.entries.forEach((e, i) => {
    if (!e.alive || e.hidden || !e.mesh.visible || PS.locked.has(e.key)) return;
    if (crossing) { const b = PS.boxes[i]; if (!b || b.isEmpty() || !boxMeets(worldPlanes, b)) return; }
    if (entryMatches(e, vp, rect, crossing)) hits.push(e.key);
  });
  psSelectKeys(hits, mode);
  showToast(fmtInt(hits.length) + ' in box (' + (crossing ? 'crossing' : 'window') + ') \u2014 ' +
    fmtInt(PS.selected.size) + ' selected (' + Math.round(performance.now() - t0) + ' ms)');
}
window.psMarquee = (x, y, w, h, mode) => psMarquee(x, y, w, h, mode, false);

function pointerNdc(ev) {
  const r = canvas.getBoundingClientRect();
  return new THREE.Vector2((ev.clientX - r.left) / r.width * 2 - 1, 1 - (ev.clientY - r.top) / r.height * 2);
}
function visibleChain(o) { for (let p = o; p; p = p.parent) if (!p.visible) return false; return true; }

// The first hit of the pointer's ray on a visible mesh of the model, overlays left out.
function modelHit(ev) {
  if (!currentModel) return null;
  camera.updateMatrixWorld();
  raycaster.setFromCamera(pointerNdc(ev), camera);
  return raycaster.intersectObject(currentModel, true)
    .find((h) => h.object.isMesh && visibleChain(h.object) && !isOverlay(h.object)) ?? null;
}

function psClickPick(ev, mode) {
  if (!currentModel) return;
  if (PS.triMode) { psTriClick(ev, mode); return; }
  const hit = modelHit(ev);
  if (!hit) { psSelectKeys([], 'replace'); return; }
  const o = hit.object;
  let entry = null;
  if (o.isInstancedMesh && hit.instanceId !== undefined) {
    entry = PS.entries.find((e) => e.mesh === o && e.alive && e.slot === hit.instanceId) ?? null;
  } else if (PS.batchOf.has(o) && hit.faceIndex !== undefined) {
    const at = hit.faceIndex * 3, runs = PS.batchOf.get(o).runs;
    let lo = 0, hi = runs.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1, r = runs[mid];
      if (at < r.first) hi = mid - 1; else if (at >= r.first + r.count) lo = mid + 1;
      else { entry = PS.entries.find((e) => e.run === r && e.alive) ?? null; break; }
    }
  } else entry = PS.byKey.get(o.uuid + ':m') ?? null;
  if (entry && !entry.alive) entry = null;
  if (entry && PS.locked.has(entry.key)) { showToast('Object locked \u2014 unlock to select'); return; }
  const keys = entry ? [entry.key] : [];
  psSelectKeys(window.psExpandToGroups ? window.psExpandToGroups(keys) : keys, mode);
}

// Box drag of the selection tool; the press is caught before navigation's listener.
let _mq = null;
canvas.addEventListener('mousedown', (ev) => {
  if (!PS.tool || ev.button !== 0 || !currentModel) return;
  const r = canvas.getBoundingClientRect();
  _mq = { x: ev.clientX - r.left, y: ev.clientY - r.top };
  Object.assign(marqueeEl.style, { display: 'block', left: _mq.x + 'px', top: _mq.y + 'px', width: '0px', height: '0px' });
}, true);
window.addEventListener('mousemove', (ev) => {
  if (!_mq) return;
  const r = canvas.getBoundingClientRect();
  const x = ev.clientX - r.left, y = ev.clientY - r.top;
  Object.assign(marqueeEl.style, { left: Math.min(x, _mq.x) + 'px', top: Math.min(y, _mq.y) + 'px',
    width: Math.abs(x - _mq.x) + 'px', height: Math.abs(y - _mq.y) + 'px' });
});
window.addEventListener('mouseup', (ev) => {
  if (!_mq) return;
  const start = _mq;
  _mq = null;
  marqueeEl.style.display = 'none';
  if (!PS.tool) return;
  const mode = ev.shiftKey ? 'add' : ev.altKey ? 'sub' : 'replace';
  const r = canvas.getBoundingClientRect();
  const x = ev.clientX - r.left, y = ev.clientY - r.top;
  if (Math.abs(x - start.x) < 4 && Math.abs(y - start.y) < 4) { psClickPick(ev, mode); return; }
  psMarquee(Math.min(x, start.x), Math.min(y, start.y), Math.abs(x - start.x), Math.abs(y - start.y), mode, x < start.x);
});

window.psInvert = () => {
  const next = new Set();
  for (const e of PS.entries) if (e.alive && !e.hidden && !PS.locked.has(e.key) && !PS.selected.has(e.key)) next.add(e.key);
  PS.selected = next;
  psApplyHighlight(); psPanel();
};
window.psSelectNone = () => { PS.selected.clear(); psApplyHighlight(); psPanel(); };
window.psLockSelected = () => {
  if (!PS.selected.size) { showToast('Nothing selected to lock'); return; }
  for (const k of PS.selected) PS.locked.add(k);
  PS.selected.clear();
  psApplyHighlight(); psPanel();
  showToast('Locked ' + fmtInt(PS.locked.size) + ' \u2014 they will be ignored by marquee');
};
window.psUnlockAll = () => {
  if (!PS.locked.size) { showToast('Nothing locked'); return; }
  PS.locked.clear();
  psApplyHighlight(); psPanel();
  showToast('Unlocked all');
};

function entryWorldBox(e) {
  const g = e.mesh.geometry;
  if (!g.boundingBox) g.computeBoundingBox();
  if (e.run) {
    const box = new THREE.Box3(), v = new THREE.Vector3(), idx = g.index.array;
    const s = Math.max(1, Math.floor(e.run.count / 96));
    for (let k = e.run.first; k < e.run.first + e.run.count; k += s) box.expandByPoint(v.fromBufferAttribute(g.attributes.position, idx[k]));
    return box.applyMatrix4(e.mesh.matrixWorld);
  }
  if (e.inst >= 0) { const m = new THREE.Matrix4(); e.mesh.getMatrixAt(e.slot, m); return g.boundingBox.clone().applyMatrix4(m).applyMatrix4(e.mesh.matrixWorld); }
  return g.boundingBox.clone().applyMatrix4(e.mesh.matrixWorld);
}

window.psZoomSel = () => {
  if (!PS.selected.size) return;
  const box = new THREE.Box3();
  for (const k of PS.selected) { const e = PS.byKey.get(k); if (e?.alive) box.union(entryWorldBox(e)); }
  if (box.isEmpty()) return;
  const s = box.getSize(new THREE.Vector3());
  const d = Math.max(s.x, s.y, s.z) / (2 * Math.tan(THREE.MathUtils.degToRad(camera.fov ?? 55) / 2)) * 2.2 + 1;
  const dir = camera.position.clone().sub(camTarget).normalize();
  box.getCenter(camTarget);
  camera.position.copy(camTarget).addScaledVector(dir, d);
  camera.lookAt(camTarget);
  invalidate();
};

function psPanel() {
  const el = document.getElementById('sel-info');
  if (!el) return;
  el.replaceChildren();
  if (!PS.entries.length) { el.textContent = 'No model loaded'; return; }
  const rows = document.createElement('div');
  const row = (k, v) => { const d = document.createElement('div'); d.textContent = k + ': ' + v; rows.appendChild(d); };
  const btns = [];
  const btn = (label, fn, title) => btns.push([label, fn, title]);
  let hint;
  if (PS.triMode) {
    row('Mode', 'Triangle');
    let n = 0; for (const s of PS.triSelected.values()) n += s.size;
    row('Triangles', fmtInt(n));
    btn('Object', 'psToggleTriMode'); btn('None', 'psClearTriSelection'); btn('Delete', 'psDeleteSelected', 'Delete selected triangles');
    btn('Undo', 'psUndo'); btn('Redo', 'psRedo'); btn('Restore', 'psRestoreAll');
    hint = 'Triangle: drag to select faces, click face to toggle. For fused blocks.';
  } else {
    row('Mode', 'Object');
    row('Objects', fmtInt(psAliveCount()));
    row('Selected', fmtInt(PS.selected.size));
    row('Deleted', fmtInt(PS.deleted));
    if (PS.locked.size) row('Locked', fmtInt(PS.locked.size));
    btn('Zoom', 'psZoomSel'); btn('Invert', 'psInvert'); btn('None', 'psSelectNone');
    btn('Keep only', 'psKeepSelected', 'Delete everything except the selection'); btn('Delete', 'psDeleteSelected', 'Delete the selection');
    btn('Restore', 'psRestoreAll'); btn('Undo', 'psUndo', 'Undo (Ctrl+Z)'); btn('Redo', 'psRedo', 'Redo (Ctrl+Y)');
    btn('Lock', 'psLockSelected', 'Lock selected \u2014 marquee will ignore'); btn('Unlock', 'psUnlockAll', 'Unlock all');
    btn('Split', 'psSplitSelected', 'Split selected fused block into separate objects'); btn('Tri', 'psToggleTriMode', 'Triangle mode for fused');
    hint = 'Window: drag left to right (fully inside) | Crossing: drag right to left (overlap). Locked ignored. Object mode \u2014 fast. Split to separate fused block.';
  }
  const bar = document.createElement('div');
  bar.className = 'sel-btns';
  for (const [label, fn, title] of btns) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'tb-btn';
    b.textContent = label;
    if (title) b.title = title;
    b.dataset.fn = fn;
    b.addEventListener('click', () => window[fn]?.());
    bar.appendChild(b);
  }
  const h = document.createElement('div');
  h.className = 'hint';
  h.textContent = hint;
  el.append(rows, bar, h);
}
