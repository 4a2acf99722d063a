// GPU picking: one-pixel renders that answer the cluster id or the world point under the pointer.
let pickRT = null;
let hoveredClusterId = -1;
let selectedClusterId = -1;
let isolatedClusterId = -1;
let _depthDiag = null;
let _hoverTimer = null;
let _hoverPos = null;

const pickMaterial = new THREE.ShaderMaterial({
  side: THREE.DoubleSide,
  vertexShader: `attribute float _clusterid; varying float vCid;
    void main() { vCid = _clusterid; gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0); }`,
  fragmentShader: `varying float vCid;
    void main() { float v = floor(vCid + 0.5) + 1.0;
      gl_FragColor = vec4(floor(v / 65536.0), floor(mod(v, 65536.0) / 256.0), mod(v, 256.0), 255.0) / 255.0; }`,
});
const depthMaterial = new THREE.MeshDepthMaterial({ depthPacking: THREE.RGBADepthPacking, side: THREE.DoubleSide });

function initPickRT() {
  pickRT?.dispose();
  pickRT = new THREE.WebGLRenderTarget(1, 1, {
    type: THREE.UnsignedByteType, minFilter: THREE.NearestFilter, magFilter: THREE.NearestFilter, depthBuffer: true,
  });
}
initPickRT();

function isInside(o, root) {
  for (let p = o; p; p = p.parent) if (p === root) return true;
  return false;
}

// Hides every drawn object that `keep` refuses; answers the function that shows them again.
function showOnly(keep) {
  const hidden = [];
  scene.traverse((o) => {
    if (!o.visible) return;
    const drawable = o.isMesh || o.isLine || o.isLineSegments || o.isPoints || o.isSprite;
    if (drawable && !keep(o)) { o.visible = false; hidden.push(o); }
  });
  return () => { for (const o of hidden) o.visible = true; };
}

// Shared skeleton; answers the pixel's four bytes, or null without a model.
function renderOnePixel(x, y, material, clear) {
  if (!currentModel || !pickRT || !material) return null;
  const pr = renderer.getPixelRatio();
  const px = Math.floor(x * pr), py = Math.floor(y * pr);
  const restore = showOnly((o) => isInside(o, currentModel) && !o.isLineSegments);
  const size = renderer.getDrawingBufferSize(new THREE.Vector2());
  camera.setViewOffset(size.x, size.y, px, py, 1, 1);
  const prevOverride = scene.overrideMaterial, prevBg = scene.background;
  const prevClear = renderer.getClearColor(new THREE.Color()), prevAlpha = renderer.getClearAlpha();
  scene.overrideMaterial = material;
  scene.background = null;
  renderer.setRenderTarget(pickRT);
  renderer.setClearColor(clear, 1);
  renderer.clear();
  renderer.render(scene, camera);
  const buf = new Uint8Array(4);
  renderer.readRenderTargetPixels(pickRT, 0, 0, 1, 1, buf);
  renderer.setRenderTarget(null);
  renderer.setClearColor(prevClear, prevAlpha);
  scene.overrideMaterial = prevOverride;
  scene.background = prevBg;
  camera.clearViewOffset();
  restore();
  return buf;
}

function pickCluster(x, y) {
  const t0 = PERF.on ? performance.now() : 0;
  const b = renderOnePixel(x, y, pickMaterial, 0x000000);
  if (PERF.on) { PERF.pickN++; PERF.pickMs += performance.now() - t0; }
  if (!b) return -1;
  return b[0] * 65536 + b[1] * 256 + b[2] - 1;
}

function pickDepthPoint(x, y) {
  const b = renderOnePixel(x, y, depthMaterial, 0xffffff);
  if (!b) return null;
  const d = b[3] / 256 + b[2] / 256 ** 2 + b[1] / 256 ** 3 + b[0] / 256 ** 4;
  const near = camera.near, far = camera.far;
  const rec = { d, near, far, distFwd: null, cosA: null, rgba: Array.from(b), reason: 'bg' };
  _depthDiag = rec;
  if (d >= 1 - 1e-6) return null;
  const viewZ = (near * far) / ((far - near) * d - far);
  rec.distFwd = -viewZ;
  const ndc = new THREE.Vector2(x / wrapW() * 2 - 1, -(y / wrapH() * 2 - 1));
  raycaster.setFromCamera(ndc, camera);
  const fwd = camera.getWorldDirection(new THREE.Vector3());
  rec.cosA = raycaster.ray.direction.dot(fwd);
  if (rec.cosA <= 1e-6) { rec.reason = 'cosA'; return null; }
  rec.reason = 'hit';
  return camera.position.clone().addScaledVector(raycaster.ray.direction, rec.distFwd / rec.cosA);
}

// The side each material had before the patch made it double-sided (saving writes it back).
const pickOrigSide = new WeakMap();

// A copy of a material without the patch's compiled shader (which holds the page's textures and
// shader text and is no part of the material).
function plainMaterialCopy(m) {
  const shader = m.userData.shader;
  delete m.userData.shader;
  try { return m.clone(); } finally { if (shader) m.userData.shader = shader; }
}

function attachPickShaders() {
  if (!currentModel) return;
  currentModel.traverse((o) => {
    if (!o.isMesh) return;
    for (const mat of Array.isArray(o.material) ? o.material : [o.material]) {
      if (!mat || mat._patched) continue;
      mat.onBeforeCompile = (shader) => {
        shader.uniforms.uSel = { value: -1 };
        shader.uniforms.uIso = { value: -1 };
        shader.uniforms.uHov = { value: -1 };
        shader.vertexShader = 'attribute float _clusterid;\nvarying float vClusterId;\n' +
          shader.vertexShader.replace('void main() {', 'void main() {\n  vClusterId = _clusterid;');
        const chunk = shader.fragmentShader.includes('#include <opaque_fragment>') ? '#include <opaque_fragment>'
          : shader.fragmentShader.includes('#include <output_fragment>') ? '#include <output_fragment>' : null;
        if (!chunk) { console.warn('pick shader: no opaque_fragment/output_fragment found'); }
        else {
          shader.fragmentShader = 'varying float vClusterId;\nuniform float uSel;\nuniform float uIso;\nuniform float uHov;\n' +
            shader.fragmentShader.replace(chunk,
              'if (uIso >= 0.0 && abs(vClusterId - uIso) > 0.5) discard;\n' +
              'if (abs(vClusterId - uSel) < 0.5) outgoingLight = mix(outgoingLight, vec3(1.0, 0.42, 0.0), 0.55);\n' +
              'else if (abs(vClusterId - uHov) < 0.5) outgoingLight = mix(outgoingLight, vec3(1.0, 1.0, 0.0), 0.25);\n' + chunk);
        }
        mat.userData.shader = shader;
      };
      pickOrigSide.set(mat, mat.side);
      mat.side = THREE.DoubleSide;
      mat.needsUpdate = true;
      mat._patched = true;
    }
  });
}

function setClusterUniform(name, value) {
  currentModel?.traverse((o) => {
    if (!o.isMesh) return;
    for (const mat of Array.isArray(o.material) ? o.material : [o.material]) {
      const u = mat?.userData?.shader?.uniforms?.[name];
      if (u) u.value = value;
    }
  });
  invalidate();
}

function cancelHoverPick() { clearTimeout(_hoverTimer); _hoverTimer = null; }

canvas.addEventListener('pointermove', (ev) => {
  if (!currentModel || !sidecarData?.clusters || ev.buttons) return;
  const r = canvas.getBoundingClientRect();
  _hoverPos = [ev.clientX - r.left, ev.clientY - r.top];
  cancelHoverPick();
  _hoverTimer = setTimeout(hoverPick, 90);
});

function hoverPick() {
  _hoverTimer = null;
  if (!currentModel || !sidecarData?.clusters || md || PS.tool) return;
  if (window.reader?.measure?.state?.()?.mode) return;
  if (window.reader?.ifc?.active?.()) return;
  const id = pickCluster(_hoverPos[0], _hoverPos[1]);
  if (id === hoveredClusterId) return;
  if (hoveredClusterId >= 0 && hoveredClusterId !== selectedClusterId) setClusterUniform('uHov', -1);
  hoveredClusterId = id;
  if (id >= 0 && id !== selectedClusterId) setClusterUniform('uHov', id);
}
