// Views: fit, the five standard views, the orthographic projection, PNG export and saving the
// edited model as a new GLB.
const perspCam = camera;
let orthoCam = null;
let isOrtho = false;

const halfFov = () => THREE.MathUtils.degToRad(perspCam.fov) / 2;
function largestExtent(box, empty) {
  const s = box.getSize(new THREE.Vector3());
  const m = Math.max(s.x, s.y, s.z);
  return m > 0 && Number.isFinite(m) ? m : empty;
}
const Z_UP = new THREE.Vector3(0, 0, 1);

// Aims the current camera at the box's centre from `offset` (a vector from the centre), with
// the up vector set first so that it governs the aim and later orbiting.
function aimAt(box, up, offset) {
  const c = box.getCenter(new THREE.Vector3());
  camTarget.copy(c);
  updateCameraFrustum();
  camera.up.copy(up);
  camera.position.copy(c).add(offset);
  camera.lookAt(c);
  if (isOrtho) updateOrthoFrustum();
  invalidate();
}

function fitOn(box) {
  const dist = (largestExtent(box, 10) / 2) / Math.tan(halfFov()) * 1.6;
  aimAt(box, Z_UP, new THREE.Vector3(1, -1, 1).normalize().multiplyScalar(dist));
}

window.fitAll = () => {
  if (!currentModel) return;
  fitOn(framingBox());
  if (outlierCount > 0) showToast('Framed to content (' + outlierCount + ' outlier object' + (outlierCount > 1 ? 's' : '') + ' ignored)');
};
window.fitAllFull = () => { if (currentModel) fitOn(bounds); };
window.resetCam = () => window.fitAll();

function standardView(up, dir) {
  if (!currentModel) return;
  const box = framingBox();
  aimAt(box, up, dir.multiplyScalar(1.2 * largestExtent(box, 10)));
}
window.viewTop = () => standardView(ucsAxisY(), Z_UP.clone());
window.viewFront = () => standardView(Z_UP, ucsAxisY().negate());
window.viewBack = () => standardView(Z_UP, ucsAxisY());
window.viewLeft = () => standardView(Z_UP, ucsAxisX().negate());
window.viewRight = () => standardView(Z_UP, ucsAxisX());

// Height, width and depth scale of the orthographic frustum for a camera at distance d.
function orthoSize(d) {
  const h = Math.max(2 * d * Math.tan(halfFov()), 10);
  const s = currentModel ? largestExtent(bounds, 100) : 100;
  return [h, h * (wrapW() / wrapH()), s];
}

function updateOrthoFrustum() {
  if (!isOrtho || !orthoCam) return;
  const [h, w, s] = orthoSize(orthoCam.position.distanceTo(camTarget));
  Object.assign(orthoCam, { left: -w / 2, right: w / 2, top: h / 2, bottom: -h / 2, near: -10 * s, far: 10 * s });
  orthoCam.updateProjectionMatrix();
  invalidate();
}
window.updateOrthoFrustum = updateOrthoFrustum;

window.toggleOrtho = () => {
  if (!isOrtho) {
    const [h, w, s] = orthoSize(perspCam.position.distanceTo(camTarget));
    orthoCam = new THREE.OrthographicCamera(-w / 2, w / 2, h / 2, -h / 2, -10 * s, 10 * s);
    orthoCam.position.copy(perspCam.position);
    orthoCam.quaternion.copy(perspCam.quaternion);
    orthoCam.up.copy(perspCam.up);
    orthoCam.zoom = 1;
    camera = orthoCam;
    isOrtho = true;
    document.getElementById('btn-ortho')?.classList.add('on');
    showToast('Ortho ON \u2014 wheel to zoom, section stays');
  } else {
    // The perspective view takes over where the orthographic one looked from, at the distance
    // that shows the same height at the target, so switching back keeps the picture.
    const shown = (orthoCam.top - orthoCam.bottom) / orthoCam.zoom;
    const dir = camTarget.clone().sub(orthoCam.position).normalize();
    perspCam.up.copy(orthoCam.up);
    perspCam.position.copy(camTarget).addScaledVector(dir, -shown / 2 / Math.tan(halfFov()));
    perspCam.lookAt(camTarget);
    perspCam.aspect = wrapW() / wrapH();
    camera = perspCam;
    isOrtho = false;
    document.getElementById('btn-ortho')?.classList.remove('on');
    showToast('Perspective');
  }
  camera.updateProjectionMatrix();
  invalidate();
};

// Offers data (a URL, or a blob made into one) as an ordinary web download.
function offerDownload(data, name) {
  const href = data instanceof Blob ? URL.createObjectURL(data) : data;
  const a = document.createElement('a');
  a.href = href;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  if (href !== data) setTimeout(() => URL.revokeObjectURL(href), 60000);
}

window.exportPNG = () => {
  camera.updateMatrixWorld();
  renderer.render(scene, camera);
  offerDownload(canvas.toDataURL('image/png'), 'quenwick3d-screenshot.png');
  showToast('PNG exported');
};

// Keys the viewer puts on objects' user data; the saved file carries only the model's own.
const VIEWER_USER_DATA = ['navCullBaseVisible', 'navEdgeVisible', 'fullMaterial', 'navMaterial', 'psOverlay', 'triOverlay',
  'sharesIndex', 'featureEdge', 'ifcHighlight'];
const isViewerAddition = (o) => !!(o.userData.psOverlay || o.userData.triOverlay || o.userData.featureEdge || o.userData.ifcHighlight);

// The model as it is to be saved: its current edits (compacted instances, cut indexes), without
// the loader's turn, the viewer's overlays, feature edges, highlight and patched materials, and
// without hidden, deleted or emptied meshes. Geometry is shared, not copied.
function exportCopy(model) {
  const leftOut = new Set();
  for (const e of PS.entries) if (e.inst < 0 && !e.run && (!e.alive || e.hidden)) leftOut.add(e.mesh);
  const mats = new Map();
  const matCopy = (m) => {
    if (!m) return m;
    if (!mats.has(m)) {
      const c = plainMaterialCopy(m);
      if (pickOrigSide.has(m)) c.side = pickOrigSide.get(m);
      c.wireframe = false;
      mats.set(m, c);
    }
    return mats.get(m);
  };
  const ownMaterial = (o) => {
    if (o === _sel) return _selOriginalMaterial;
    if (o.userData.navMaterial && o.material === o.userData.navMaterial) return o.userData.fullMaterial;
    return o.material;
  };
  const empty = (o) => o.isMesh && ((o.isInstancedMesh && o.count === 0) || (o.geometry?.index && o.geometry.index.count === 0) ||
    !(o.geometry?.attributes?.position?.count > 0));
  const walk = (o) => {
    if (isViewerAddition(o)) return null;
    const ud = o.userData;
    o.userData = Object.fromEntries(Object.entries(ud).filter(([k]) => !VIEWER_USER_DATA.includes(k)));
    let c;
    try {
      c = leftOut.has(o) || empty(o) ? new THREE.Object3D().copy(o, false) : o.clone(false);
    } finally { o.userData = ud; }
    if (c.material) {
      const own = ownMaterial(o);
      c.material = Array.isArray(own) ? own.map(matCopy) : matCopy(own);
    }
    if (c.isInstancedMesh && psAddedColour.has(o)) c.instanceColor = null;
    for (const child of o.children) { const cc = walk(child); if (cc) c.add(cc); }
    return c;
  };
  const root = walk(model);
  // The model's own rotation (not the copy's, which went through a quaternion) minus the turn.
  root.rotation.set(model.rotation.x - Math.PI / 2, model.rotation.y, model.rotation.z, model.rotation.order);
  root.updateMatrix();
  return root;
}

// The title up to its first em dash, or "model", plus "_edited.glb".
function savedName() {
  const t = (document.getElementById('file-title')?.textContent ?? '').split('\u2014')[0].trim();
  return (t || 'model') + '_edited.glb';
}

window.saveGLB = async () => {
  if (!currentModel) { showToast('No model to save'); return; }
  try {
    const { GLTFExporter } = await import('three/addons/exporters/GLTFExporter.js');
    const result = await new GLTFExporter().parseAsync(exportCopy(currentModel), { binary: true, onlyVisible: false });
    if (!(result instanceof ArrayBuffer)) {
      showToast('Export failed: not binary (got ' + (result == null ? 'null' : result.constructor?.name ?? typeof result) + ')');
      return;
    }
    const name = savedName();
    if (IS_DESKTOP && nativeInvoke) {
      let path;
      try {
        path = await nativeInvoke('plugin:dialog|save', { options: { defaultPath: name, filters: [{ name: 'GLB', extensions: ['glb'] }] } });
      } catch { return; }
      if (typeof path !== 'string' || !path) return;
      try {
        await nativeInvoke('write_binary_file', { path, contents: Array.from(new Uint8Array(result)) });
      } catch (e) {
        showToast('Save failed: ' + (e?.message ?? e));
        return;
      }
      showToast('Saved ' + path + ' (' + (result.byteLength / 1048576).toFixed(1) + ' MB)');
    } else {
      offerDownload(new Blob([result], { type: 'model/gltf-binary' }), name);
      showToast('Downloaded ' + name);
    }
  } catch (e) {
    showToast('Export error: ' + (e?.message ?? e));
  }
};
