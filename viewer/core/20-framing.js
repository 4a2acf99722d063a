// Framing: the whole box, a core box without far-off outliers, camera placement, near/far, grid.

const bounds = new THREE.Box3();
const coreBox = new THREE.Box3();
let outlierCount = 0;
// The framed box's diagonal: the scale of the section tolerances and the drawing-axes picks.
let modelDiag = 100;

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
// A file box [min x, y, z, max x, y, z] in Y-up millimetres; anything else (wrong length, a
// non-finite number) counts as absent.
const fileBox = (a) => (Array.isArray(a) && a.length === 6 && a.every(isNum) ? a : null);
// The loader turns the model +90 degrees about X: file (x, y, z) becomes world (x, -z, y).
const viewerBox = (a) => new THREE.Box3(new THREE.Vector3(a[0], -a[5], a[1]), new THREE.Vector3(a[3], -a[2], a[4]));
const boxVolume = (b) => { const s = b.getSize(new THREE.Vector3()); return s.x * s.y * s.z; };

function placementBoxes(model) {
  const out = [];
  model.updateMatrixWorld(true);
  const m = new THREE.Matrix4();
  model.traverse((o) => {
    if (!o.isMesh || !o.geometry) return;
    if (!o.geometry.boundingBox) o.geometry.computeBoundingBox();
    const gb = o.geometry.boundingBox;
    if (o.isInstancedMesh) {
      for (let i = 0; i < o.count; i++) {
        o.getMatrixAt(i, m);
        out.push(gb.clone().applyMatrix4(m).applyMatrix4(o.matrixWorld));
      }
    } else out.push(gb.clone().applyMatrix4(o.matrixWorld));
  });
  return out;
}

function computeCoreBox() {
  const cb = fileBox(sidecarData?.coreBox);
  if (cb) {
    coreBox.copy(viewerBox(cb));
    const fb = fileBox(sidecarData?.fullBox);
    outlierCount = 0;
    if (fb) {
      const cv = (cb[3] - cb[0]) * (cb[4] - cb[1]) * (cb[5] - cb[2]);
      const fv = (fb[3] - fb[0]) * (fb[4] - fb[1]) * (fb[5] - fb[2]);
      outlierCount = cv > 0 && fv > 1.2 * cv ? 1 : 0;
    }
    return;
  }
  if (!currentModel) return;
  const boxes = placementBoxes(currentModel);
  if (boxes.length < 100) { coreBox.copy(bounds); outlierCount = 0; return; }
  const n = boxes.length;
  const centres = boxes.map((b) => b.getCenter(new THREE.Vector3()));
  const lo = [], hi = [];
  for (const axis of ['x', 'y', 'z']) {
    const v = Float64Array.from(centres, (c) => c[axis]).sort();
    const q = (p) => v[Math.min(n - 1, Math.max(0, Math.floor(p * (n - 1))))];
    lo.push(q(0.01)); hi.push(q(0.99));
  }
  const core = new THREE.Box3();
  let out = 0;
  centres.forEach((c, i) => {
    if (c.x >= lo[0] && c.x <= hi[0] && c.y >= lo[1] && c.y <= hi[1] && c.z >= lo[2] && c.z <= hi[2]) core.union(boxes[i]);
    else out++;
  });
  if (core.isEmpty()) { coreBox.copy(bounds); outlierCount = 0; return; }
  const vc = boxVolume(core), vb = boxVolume(bounds);
  if (vc > 0 && vb > 0 && vc < 0.5 * vb) { coreBox.copy(core); outlierCount = out; }
  else { coreBox.copy(bounds); outlierCount = 0; }
}

function updateCameraFrustum() {
  if (!currentModel) return;
  const s = bounds.getSize(new THREE.Vector3());
  let sz = Math.max(s.x, s.y, s.z);
  if (!(sz > 0) || !Number.isFinite(sz)) sz = 10;
  camera.near = Math.max(sz / 10000, 0.01);
  camera.far = sz * 50;
  camera.updateProjectionMatrix();
}

function rebuildGrid(maxDim, minZ) {
  if (gridHelper) {
    gridHelper.geometry.dispose();
    gridHelper.material.dispose();
    scene.remove(gridHelper);
  }
  gridHelper = makeGrid(maxDim * 2);
  gridHelper.position.z = Number.isFinite(minZ) ? minZ : 0;
  scene.add(gridHelper);
}

const framingBox = () => (outlierCount > 0 ? coreBox : bounds);

function placeCameraForModel() {
  const fb = framingBox();
  const size = fb.getSize(new THREE.Vector3());
  fb.getCenter(camTarget);
  let maxDim = Math.max(size.x, size.y, size.z);
  if (!(maxDim > 0)) maxDim = 10;
  modelDiag = size.length() || 100;
  updateCameraFrustum();
  const dist = (maxDim / 2) / Math.tan(THREE.MathUtils.degToRad(55) / 2) * 1.6;
  camera.position.copy(camTarget).addScaledVector(new THREE.Vector3(1, -1, 1).normalize(), dist);
  camera.lookAt(camTarget);
  if (isOrtho) window.updateOrthoFrustum?.();
  rebuildGrid(maxDim, bounds.min.z);
  invalidate();
}
