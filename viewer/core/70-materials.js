// Materials list, statistics, texture diagnosis and feature edges.
const meshTris = (g) => Math.floor(g.index ? g.index.count / 3 : (g.attributes.position?.count ?? 0) / 3);
const modelMeshes = (model) => { const out = []; model.traverse((o) => { if (o.isMesh && !isOverlay(o)) out.push(o); }); return out; };

function extractMaterials(model) {
  const list = document.getElementById('materials-list');
  const meshes = modelMeshes(model);
  list?.replaceChildren();
  meshes.forEach((m, i) => {
    const mat = Array.isArray(m.material) ? m.material[0] : m.material;
    const name = mat?.name || m.name || 'Mesh ' + i;
    if (!list) return;
    const row = document.createElement('div');
    row.className = 'mat-item';
    const cb = document.createElement('input');
    cb.type = 'checkbox';
    cb.checked = true;
    cb.setAttribute('data-mesh', String(i));
    cb.addEventListener('change', () => { m.visible = cb.checked; invalidate(); });
    const n = document.createElement('span');
    n.className = 'mat-name';
    n.textContent = name;
    const t = document.createElement('span');
    t.className = 'mat-tris';
    t.textContent = fmtInt(meshTris(m.geometry)) + ' tris';
    row.append(cb, n, t);
    list.appendChild(row);
  });
  window._modelMeshes = meshes;
}

function setAllMaterials(on) {
  for (const m of window._modelMeshes ?? []) m.visible = on;
  for (const cb of document.querySelectorAll('#materials-list input[type=checkbox]')) cb.checked = on;
  invalidate();
}
window.showAllMaterials = () => setAllMaterials(true);
window.hideAllMaterials = () => setAllMaterials(false);

function updateStats(model) {
  let verts = 0, tris = 0;
  for (const m of modelMeshes(model)) { verts += m.geometry.attributes.position?.count ?? 0; tris += meshTris(m.geometry); }
  writeInfoBar([['Vertices: ', verts, 'vertex-count'], ['Triangles: ', tris, 'tri-count'], ['Scale: 1 unit = 1 mm']]);
}

function texDiagnose(model) {
  const mats = new Set();
  for (const m of modelMeshes(model)) for (const mat of Array.isArray(m.material) ? m.material : [m.material]) if (mat) mats.add(mat);
  const all = [...mats];
  const withMap = all.filter((m) => m.map);
  const lines = [
    'TEXDIAG total_materials=' + all.length,
    'TEXDIAG with_map=' + withMap.length,
    'TEXDIAG map_but_no_image=' + withMap.filter((m) => !m.map.image).length,
    'TEXDIAG map_image_width_gt_0=' + withMap.filter((m) => m.map.image?.width > 0).length,
    'TEXDIAG sample:',
  ];
  for (const m of withMap.slice(0, 5)) {
    const img = m.map.image;
    lines.push('  name=' + (m.name || '(unnamed)') + ' has_map=true w=' + (img ? img.width : 'n/a') + ' h=' +
      (img ? img.height : 'n/a') + ' colorspace=' + (m.map.colorSpace || m.map.encoding || 'n/a'));
  }
  if (IS_DESKTOP && nativeInvoke) {
    nativeInvoke('write_text_file', { path: TEXDIAG_PATH, contents: lines.join('\n') })
      .catch(() => console.log('texdiag write failed'));
  }
  return lines;
}

// Feature edges: on or off (a load turns them on below a size), and the line objects drawn.
let edgesEnabled = false;
let edgesObjects = [];

function clearEdges() {
  const geos = new Set();
  for (const l of edgesObjects) { l.parent?.remove(l); l.material.dispose(); geos.add(l.geometry); }
  for (const g of geos) g.dispose();
  edgesObjects = [];
  invalidate();
}

function buildEdges() {
  clearEdges();
  if (!currentModel) return;
  const m4 = new THREE.Matrix4();
  for (const mesh of modelMeshes(currentModel)) {
    if (!mesh.visible || !mesh.geometry) continue;
    const eg = new THREE.EdgesGeometry(mesh.geometry, 15);
    const make = () => {
      const l = new THREE.LineSegments(eg, new THREE.LineBasicMaterial({ color: 0x000000, transparent: true, opacity: 0.5 }));
      l.userData.featureEdge = true;
      mesh.add(l);
      edgesObjects.push(l);
      return l;
    };
    if (mesh.isInstancedMesh) {
      for (let i = 0; i < mesh.count; i++) { mesh.getMatrixAt(i, m4); const l = make(); l.matrixAutoUpdate = false; l.matrix.copy(m4); }
    } else make();
  }
  // New edge lines are cut like the faces they outline.
  applyClip();
}

function fileEdgeLines() {
  const out = [];
  currentModel?.traverse((o) => { if (o.isLineSegments && !o.userData.featureEdge && o.geometry?.attributes?.position) out.push(o); });
  return out;
}

window.toggleEdges = (button) => {
  const real = fileEdgeLines();
  if (!real.length && !edgesEnabled && totalTriangles >= EDGE_AUTO_LIMIT) {
    if (!window.confirm('Model has ' + fmtInt(totalTriangles) + ' triangles. Building edges may take several minutes. Continue?')) return;
  }
  edgesEnabled = !edgesEnabled;
  (button ?? document.getElementById('btn-edges'))?.classList.toggle('on', edgesEnabled);
  if (real.length) { for (const l of real) l.visible = edgesEnabled; invalidate(); }
  else if (edgesEnabled) buildEdges();
  else clearEdges();
};
