// A click on the 3D view: its routing (drawing-axes pick, legacy measuring tools, cluster or
// placement selection), the information panel, the legacy highlight of the clicked mesh, and
// the cluster selection panel with its zoom and isolate actions.
let _sel = null;
let _selOriginalMaterial = null;

// The legacy measuring tools were superseded by the measurement module, which takes the clicks
// of its own modes; their flags stay false and their click handlers are gone, but a click is
// still routed to them should one be switched on.
function legacyToolOn() {
  if (angleToolActive) return 'angle';
  if (edgeToolActive) return 'edge';
  if (areaToolActive) return 'area';
  return null;
}
const legacyHandler = (name) => (typeof window[name] === 'function' ? window[name] : () => {});
const clusterList = () => (Array.isArray(sidecarData?.clusters) ? sidecarData.clusters : null);

// Everything in the scene under the pointer, meshes only; hidden objects and the selection
// overlays are not "under the pointer".
function sceneHit(ev) {
  camera.updateMatrixWorld();
  raycaster.setFromCamera(pointerNdc(ev), camera);
  return raycaster.intersectObjects(scene.children, true)
    .find((h) => h.object.isMesh && visibleChain(h.object) && !isOverlay(h.object)) ?? null;
}

function clearLegacyHighlight() {
  if (!_sel) return;
  const copy = _sel.material;
  _sel.material = _selOriginalMaterial;
  for (const m of Array.isArray(copy) ? copy : [copy]) m?.dispose();
  _sel = null;
  _selOriginalMaterial = null;
  invalidate();
}

function legacyHighlight(mesh) {
  clearLegacyHighlight();
  if (!mesh.material) return;
  const tinted = (m) => {
    const c = plainMaterialCopy(m);
    if (c.emissive) c.emissive.setHex(0x1a5a1a);
    c.transparent = true;
    c.opacity = 0.85;
    return c;
  };
  _selOriginalMaterial = mesh.material;
  mesh.material = Array.isArray(mesh.material) ? mesh.material.map(tinted) : tinted(mesh.material);
  _sel = mesh;
  invalidate();
}

const LEGACY_MISS = { angle: 'Click on model surface', edge: 'Click on an edge', area: 'Click on a face' };

canvas.addEventListener('click', (ev) => {
  if (PS.tool || moved || ev.button !== 0) return;
  if (ucsPickMode || ucsOrgMode) { ucsHandlePick(ev); return; }
  const tool = legacyToolOn();
  if (tool) {
    const hit = sceneHit(ev);
    if (!hit) { showToast(LEGACY_MISS[tool]); return; }
    const s = snapToPoint(hit);
    if (tool === 'angle') legacyHandler('handleAngleClick')(s.point);
    else if (tool === 'edge') legacyHandler('measureEdge')({ point: s.point, object: hit.object });
    else legacyHandler('measureFaceArea')(hit);
    return;
  }
  const clusters = clusterList();
  if (!dimActive && clusters) {
    const r = canvas.getBoundingClientRect();
    selectedClusterId = pickCluster(ev.clientX - r.left, ev.clientY - r.top);
    isolatedClusterId = -1;
    setClusterUniform('uSel', selectedClusterId);
    setClusterUniform('uIso', -1);
    updateSelectionPanel();
    const hit = sceneHit(ev);
    if (hit) updateInfoPanel(hit.object, hit.point);
    return;
  }
  const hit = sceneHit(ev);
  if (dimActive) {
    if (!hit) showToast('Click on model surface');
    else legacyHandler('dimClick')(snapToPoint(hit).point);
    return;
  }
  if (hit) legacyHighlight(hit.object);
  const mode = ev.shiftKey ? 'add' : ev.altKey ? 'sub' : 'replace';
  // In triangle mode a click on empty space empties the triangle selection instead.
  if (currentModel && (hit || PS.triMode)) psClickPick(ev, mode);
  else psSelectKeys([], 'replace');
  if (hit) updateInfoPanel(hit.object, hit.point);
});

// A section of label and value rows, after its title when it has one (the reader style sheet
// styles .info-sec titles and .info-row rows).
function infoRows(el, title, rows) {
  if (title) {
    const t = document.createElement('div');
    t.className = 'info-sec';
    t.textContent = title;
    el.appendChild(t);
  }
  for (const [k, v] of rows) {
    const row = document.createElement('div');
    row.className = 'info-row';
    const ks = document.createElement('span');
    ks.textContent = k;
    const vs = document.createElement('span');
    vs.textContent = v;
    row.append(ks, vs);
    el.appendChild(row);
  }
}

// The shown name: the object's own, after the first named parent above it (unnamed parents
// that have a parent of their own are skipped).
function infoName(obj) {
  const own = obj.name || 'Unnamed';
  let p = obj.parent;
  while (p && !p.name && p.parent) p = p.parent;
  return p && p.name ? p.name + ' / ' + own : own;
}

function worldBoxOf(obj) {
  let box;
  if (obj.isInstancedMesh) { obj.computeBoundingBox(); box = obj.boundingBox.clone(); }
  else { if (!obj.geometry.boundingBox) obj.geometry.computeBoundingBox(); box = obj.geometry.boundingBox.clone(); }
  obj.updateWorldMatrix(true, false);
  return box.applyMatrix4(obj.matrixWorld);
}

function updateInfoPanel(obj, point) {
  const el = document.getElementById('info-body') ?? document.getElementById('info-panel');
  if (!el) return;
  if (!obj || !obj.isMesh) { el.textContent = 'Click on model to see info'; return; }
  el.replaceChildren();
  const g = obj.geometry;
  const verts = g?.attributes?.position?.count ?? 0;
  const tris = Math.floor(g?.index ? g.index.count / 3 : verts / 3);
  infoRows(el, null, [['Name', infoName(obj)], ['Vertices', fmtInt(verts)], ['Triangles', fmtInt(tris)]]);
  if (point) {
    const p = UCS.active ? worldToUcs(point) : point;
    infoRows(el, UCS.active ? 'Click Point (drawing axes)' : 'Click Point', [['X', fmtLen(p.x)], ['Y', fmtLen(p.y)], ['Z', fmtLen(p.z)]]);
  }
  if (g) {
    const s = worldBoxOf(obj).getSize(new THREE.Vector3());
    infoRows(el, 'Size (world)', [['Size X', fmtLen(s.x)], ['Size Y', fmtLen(s.y)], ['Size Z', fmtLen(s.z)]]);
  }
}

window.clearSelection = () => {
  clearLegacyHighlight();
  clearClusterSelection();
  updateInfoPanel(null);
};

function selectedCluster() {
  const list = clusterList();
  return list && selectedClusterId >= 0 ? list.find((c) => c.id === selectedClusterId) ?? null : null;
}

function updateSelectionPanel() {
  const el = document.getElementById('sel-info');
  if (!el) return;
  const list = clusterList();
  if (selectedClusterId < 0 || !list) {
    if (PS.entries.length) psPanel();
    else el.textContent = 'Click on model to select cluster';
    return;
  }
  const c = selectedCluster();
  if (!c) { el.textContent = 'Cluster not found in sidecar'; return; }
  el.replaceChildren();
  const b = Array.isArray(c.bbox) ? c.bbox : [];
  const ext = [0, 1, 2].map((i) => Number(b[i + 3] - b[i]).toFixed(1)).join(' \u00d7 ');
  const rows = [['ID', String(c.id)], ['Triangles', fmtInt(c.tris)], ['Vertices', fmtInt(c.verts)],
    ['Materials', String(c.materials)], ['BBox', ext]];
  for (const [k, v] of rows) { const d = document.createElement('div'); d.textContent = k + ': ' + v; el.appendChild(d); }
  const bar = document.createElement('div');
  bar.className = 'sel-btns';
  for (const [label, fn] of [['Zoom', window.zoomToSelection], ['Isolate', window.toggleIsolate], ['Deselect', window.clearClusterSelection]]) {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'tb-btn';
    btn.textContent = label;
    if (label === 'Isolate') { btn.dataset.isolate = ''; btn.classList.toggle('on', isolatedClusterId >= 0); }
    btn.addEventListener('click', () => fn());
    bar.appendChild(btn);
  }
  el.appendChild(bar);
}

window.zoomToSelection = () => {
  const c = selectedCluster();
  if (!c || !Array.isArray(c.bbox) || c.bbox.length < 6) return;
  const box = new THREE.Box3(new THREE.Vector3(c.bbox[0], c.bbox[1], c.bbox[2]), new THREE.Vector3(c.bbox[3], c.bbox[4], c.bbox[5]));
  const centre = box.getCenter(new THREE.Vector3());
  const d = box.getSize(new THREE.Vector3()).length();
  const dir = camera.position.clone().sub(centre).normalize();
  camTarget.copy(centre);
  camera.position.copy(centre).addScaledVector(dir, 1.6 * d);
  camera.lookAt(centre);
  invalidate();
};

window.toggleIsolate = () => {
  isolatedClusterId = isolatedClusterId === selectedClusterId ? -1 : selectedClusterId;
  setClusterUniform('uIso', isolatedClusterId);
  document.querySelector('#sel-info [data-isolate]')?.classList.toggle('on', isolatedClusterId >= 0);
};

function clearClusterSelection() {
  selectedClusterId = -1;
  isolatedClusterId = -1;
  hoveredClusterId = -1;
  for (const u of ['uSel', 'uIso', 'uHov']) setClusterUniform(u, -1);
  updateSelectionPanel();
}
window.clearClusterSelection = clearClusterSelection;
