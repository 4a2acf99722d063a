// Render loop: draws on demand, pays out damped navigation, lowers the cost of large models
// while the view moves.
const NAV_SIZE_PX = 1.25;
const NAV_QUALITY_MS = 500;
const LARGE_TRIANGLES = 1000000;
let lastView = '';
let lastNav = -Infinity;
let navQuality = false;
let navCullHidden = 0;
let navEdgesHidden = false;
let _lastFrameT = null;
// Tests drive the loop with their own clock; the page uses the high-resolution one.
let _now = () => performance.now();

function isLargeModel() {
  const ifc = window.reader?.ifc;
  if (ifc?.active?.() && ifc.stats?.objects > 5000) return true;
  return !!currentModel && totalTriangles > LARGE_TRIANGLES;
}

function updateNavCull(active) {
  if (!currentModel) return;
  camera.updateMatrixWorld();
  const frustum = new THREE.Frustum().setFromProjectionMatrix(
    new THREE.Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse));
  navCullHidden = 0;
  const h = canvas.clientHeight || wrapH();
  currentModel.traverse((o) => {
    if (!o.isMesh || o.userData.ifcHighlight) return;
    const ud = o.userData;
    if (!o.visible && !('navCullBaseVisible' in ud)) return;
    if (!('navCullBaseVisible' in ud)) ud.navCullBaseVisible = o.visible;
    if (!active) { o.visible = ud.navCullBaseVisible; delete ud.navCullBaseVisible; return; }
    if (!o.geometry) return;
    let sphere;
    if (o.isInstancedMesh) { if (!o.boundingSphere) o.computeBoundingSphere(); sphere = o.boundingSphere; }
    else { if (!o.geometry.boundingSphere) o.geometry.computeBoundingSphere(); sphere = o.geometry.boundingSphere; }
    if (!sphere) return;
    const s = sphere.clone().applyMatrix4(o.matrixWorld);
    if (!frustum.intersectsSphere(s)) { o.visible = false; navCullHidden++; return; }
    let px;
    if (camera.isOrthographicCamera) px = s.radius * h * camera.zoom / (camera.top - camera.bottom);
    else {
      const d = Math.max(camera.position.distanceTo(s.center) - s.radius, camera.near);
      px = s.radius / d * h / (2 * Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2));
    }
    o.visible = ud.navCullBaseVisible && px >= NAV_SIZE_PX;
    if (!o.visible && ud.navCullBaseVisible) navCullHidden++;
  });
}

function setNavQuality(q, large) {
  navQuality = q;
  if (!currentModel) return;
  if (q && large) {
    currentModel.traverse((o) => { if ((o.isLineSegments || o.isLine) && o.visible) { o.visible = false; o.userData.navEdgeVisible = true; } });
    navEdgesHidden = true;
  } else if (navEdgesHidden) {
    currentModel.traverse((o) => { if (o.userData.navEdgeVisible) { o.visible = true; delete o.userData.navEdgeVisible; } });
    navEdgesHidden = false;
    if (large) updateNavCull(false);
  }
  if (window.reader?.ifc?.active?.()) {
    for (const o of currentModel.children) {
      if (!o.isMesh || o.userData.ifcHighlight) continue;
      if (!o.userData.navMaterial) {
        o.userData.fullMaterial = o.material;
        o.userData.navMaterial = new THREE.MeshBasicMaterial({ color: o.material?.color ?? 0xcccccc, side: THREE.FrontSide });
      }
      o.material = q ? o.userData.navMaterial : o.userData.fullMaterial;
    }
  }
  renderDirty = true;
}

function viewText() {
  return camera.matrixWorld.elements.join(',') + camera.projectionMatrix.elements.join(',');
}

// One frame; `now` in milliseconds. Answers whether it drew.
function frame(now) {
  const dt = _lastFrameT === null ? 0 : Math.min(0.1, Math.max(0, (now - _lastFrameT) / 1000));
  _lastFrameT = now;
  if (PERF.on) {
    if (_perfLastFrame !== null) PERF.frameTimes.push(now - _perfLastFrame);
    _perfLastFrame = now;
    PERF.frames++;
  }
  dampStep(dt);
  ucsGizmoFrame();
  sizeSceneLabels();
  const moving = md || !!(_orbPend.x || _orbPend.y) || !!_zoomPend.logF;
  if (moving) lastNav = now;
  const reduced = now - lastNav < NAV_QUALITY_MS;
  const large = isLargeModel();
  if (reduced !== navQuality) setNavQuality(reduced, large);
  if (reduced && large) updateNavCull(true);
  if (large) window.reader?.ifc?.navigation?.(reduced, camera, canvas.clientHeight);
  const ratio = reduced && large ? 0.35 : Math.min(window.devicePixelRatio, 1.5);
  if (renderer.getPixelRatio() !== ratio) { renderer.setPixelRatio(ratio); renderer.setSize(wrapW(), wrapH(), false); renderDirty = true; }
  camera.updateMatrixWorld();
  const view = viewText();
  if (!(renderDirty || moving || view !== lastView)) return false;
  renderer.render(scene, camera);
  const perf = window.reader.performance;
  perf.frames++;
  perf.drawCalls = renderer.info.render.calls;
  perf.navCullHidden = navCullHidden;
  perf.navEdgesHidden = navEdgesHidden;
  lastView = view;
  renderDirty = false;
  return true;
}

let _loopOn = true;
function animate() {
  if (!_loopOn) return;
  requestAnimationFrame(animate);
  frame(_now());
}

for (const type of ['click', 'input', 'change', 'mousemove', 'wheel', 'mouseup', 'keydown', 'shell:theme']) {
  document.addEventListener(type, invalidate, { passive: true });
}
new ResizeObserver(invalidate).observe(wrap);
new ResizeObserver(() => {
  if (camera.isPerspectiveCamera) { camera.aspect = wrapW() / wrapH(); camera.updateProjectionMatrix(); }
  else window.updateOrthoFrustum?.();
  renderer.setSize(wrapW(), wrapH(), false);
}).observe(wrap);

requestAnimationFrame(animate);
