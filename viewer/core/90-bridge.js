// Page bridge: window.reader, the installs of the IFC viewer and the measurement tool, and the
// "reader:ready" event.
window.reader = {
  open() { fileInput.click(); },
  openPath: loadFileFromPath,
  visibility(action) { return psSetVisibility(action); },
  load(file, indexFile) {
    if (/\.ifc$/i.test(file?.name ?? '')) return ifcReader?.open(file);
    return loadFiles(file, indexFile);
  },
  meshes() {
    const out = [];
    currentModel?.traverse((o) => { if (o.isMesh && !o.userData.ifcHighlight && !isOverlay(o)) out.push(o); });
    return out;
  },
  clearSelection() { psSelectKeys([], 'replace'); window.clearSelection(); invalidate(); },
  setVisible(mesh, on) {
    mesh.visible = !!on;
    if ('navCullBaseVisible' in mesh.userData) mesh.userData.navCullBaseVisible = !!on;
    invalidate();
  },
  render(mode) {
    if (!currentModel) return;
    currentModel.traverse((o) => {
      if (!o.isMesh) return;
      for (const m of Array.isArray(o.material) ? o.material : [o.material]) { if (m) { m.wireframe = mode === 'wireframe'; m.needsUpdate = true; } }
    });
    invalidate();
  },
  screenshot() { renderer.render(scene, camera); return canvas.toDataURL('image/png'); },
  camera() { return { position: camera.position.toArray(), target: camTarget.toArray() }; },
  selectMesh(mesh) {
    const keys = PS.entries.filter((e) => e.mesh === mesh && e.alive).map((e) => e.key);
    psSelectKeys(keys, 'replace');
    const box = mesh.geometry ? worldBoxOf(mesh) : new THREE.Box3();
    updateInfoPanel(mesh, box.isEmpty() ? new THREE.Vector3() : box.getCenter(new THREE.Vector3()));
  },
};

function ifcMount(root, name) {
  clearEdges();
  window.clearSelection();
  disposeModel(currentModel);
  sidecarData = null;
  // An IFC model shown in the page came from a browser file: the previous model's path must not
  // lead its side files (BIM data) to the wrong model.
  currentModelPath = null;
  window.treeBuild?.();
  currentModel = root;
  root.rotation.x = Math.PI / 2;
  scene.add(root);
  root.updateMatrixWorld(true);
  applyClip();
  bounds.setFromObject(root);
  coreBox.copy(bounds);
  outlierCount = 0;
  placeCameraForModel();
  ucsResetState();
  psReset();
  psPanel();
  window._modelMeshes = [...root.children];
  let tris = 0;
  root.traverse((o) => { if (o.isMesh && o.geometry) tris += meshTris(o.geometry) * (o.isInstancedMesh ? o.count : 1); });
  totalTriangles = tris;
  updateStats(root);
  setTitle(name);
  invalidate();
  try { window.fitAll?.(); } catch { /* framing never blocks the event */ }
  window.dispatchEvent(new CustomEvent('reader-loaded', { detail: { name, triangles: totalTriangles } }));
}

// The IFC viewer once installed; the loaders hand .ifc files to it.
let ifcReader = null;
const { installIfc } = await import('./reader-ifc.js');
ifcReader = installIfc({
  invalidate,
  prepare: (root) => (renderer.compileAsync ? renderer.compileAsync(root, camera, scene) : renderer.compile(root, camera, scene)),
  pick(ev) {
    if (!currentModel) return undefined;
    camera.updateMatrixWorld();
    const r = canvas.getBoundingClientRect();
    raycaster.setFromCamera(new THREE.Vector2((ev.clientX - r.left) / r.width * 2 - 1, 1 - (ev.clientY - r.top) / r.height * 2), camera);
    return raycaster.intersectObjects(currentModel.children, false).find((h) => h.object.visible);
  },
  mount: ifcMount,
});
{
  const prevClose = window.closeModel;
  window.closeModel = () => { ifcReader?.reset?.(); prevClose(); invalidate(); };
}

installMeasure({
  THREE, canvas, wrap, scene, invalidate,
  camera: () => camera,
  meshes: () => window.reader.meshes(),
  clearSelection() { if (PS.tool) window.togglePickTool(); window.reader.clearSelection(); },
  legacyCancel: legacyToolsOff,
  toast: showToast,
});

document.dispatchEvent(new Event('reader:ready'));
window.reader.performance = { frames: 0, drawCalls: 0 };
