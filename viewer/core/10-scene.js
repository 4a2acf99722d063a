// Scene, camera, renderer, lights, grid and the module state the core's parts share.
const canvas = document.getElementById('cv');
const wrap = document.getElementById('cw');
const overlay = document.getElementById('overlay');

const scene = new THREE.Scene();
scene.background = new THREE.Color(0xe8f0f8);
// The world is Z-up millimetres: every object made from here on, the camera included, has Z up.
THREE.Object3D.DEFAULT_UP.set(0, 0, 1);

const wrapW = () => Math.max(1, wrap.clientWidth);
const wrapH = () => Math.max(1, wrap.clientHeight);
let camera = new THREE.PerspectiveCamera(55, wrapW() / wrapH(), 0.01, 100000);
camera.position.set(30, 30, 30);
camera.lookAt(0, 0, 0);

let renderer;
try {
  renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
} catch (e) {
  window.readerEngineError?.(e?.message ?? String(e));
  throw e;
}
renderer.setPixelRatio(window.devicePixelRatio);
renderer.outputColorSpace = THREE.SRGBColorSpace;
// Linear, not none: the exposure (Brightness slider) only acts through tone mapping.
renderer.toneMapping = THREE.LinearToneMapping;
renderer.toneMappingExposure = 1.0;
renderer.localClippingEnabled = true;
renderer.setSize(wrapW(), wrapH(), false);
canvas.addEventListener('webglcontextlost', (ev) => {
  ev.preventDefault();
  status('error', '3D engine stopped: the graphics context was lost. Restart Quenwick 3D to continue.');
});

const ambientLight = new THREE.AmbientLight(0xffffff, 0.30);
const hemiLight = new THREE.HemisphereLight(0xdfe9f5, 0x8a8a8a, 1.00);
hemiLight.position.set(0, 0, 10000);
const dirLight = new THREE.DirectionalLight(0xffffff, 2.0);
dirLight.position.set(5000, -5000, 10000);
const dirLight2 = new THREE.DirectionalLight(0xe8f0ff, 0.45);
dirLight2.position.set(-5000, 5000, -5000);
const dirLight3 = new THREE.DirectionalLight(0xffffff, 0.0);
dirLight3.position.set(-5000, 5000, 10000);
scene.add(ambientLight, hemiLight, dirLight, dirLight2, dirLight3);

function makeGrid(size) {
  const g = new THREE.GridHelper(size, 40, 0xc0d4e8, 0xd8e8f4);
  g.rotation.x = Math.PI / 2;
  g.material.opacity = 0.4;
  g.material.transparent = true;
  return g;
}
let gridHelper = makeGrid(200);
scene.add(gridHelper);

let currentModel = null;
let currentModelPath = null;
let currentModelSource = null;
let sidecarData = null;
const camTarget = new THREE.Vector3(0, 0, 0);
let totalTriangles = 0;
let totalEdges = 0;
const raycaster = new THREE.Raycaster();

async function warmRender(root) {
  try {
    renderer.compile(root, camera, scene);
  } catch (e) {
    console.warn('[render] shader warm-up skipped:', e?.message ?? e);
  }
}

window.setExposure = (v) => {
  renderer.toneMappingExposure = Number(v);
  const el = document.getElementById('exposure-val');
  if (el) el.textContent = Number(v).toFixed(2) + '\u00d7';
  invalidate();
};
window.setKeyLight = (v) => {
  dirLight.intensity = Number(v);
  const el = document.getElementById('keylight-val');
  if (el) el.textContent = Number(v).toFixed(2);
  invalidate();
};

// Declared here, before any part can call it; the render loop (later) reads the flag.
let renderDirty = true;
function invalidate() { renderDirty = true; }
