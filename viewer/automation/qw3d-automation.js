
// Automation module: appended by the native shell to the end of the viewer core's inline module
// (it is not served on its own), so it reads the core's module-level bindings directly.
// Operations beyond open and status come with the viewer core's model tools.
import { installQw3dApi, captureNativeLogs } from "./qw3d-api.js";

const __qw3dUnavailable = (name) => () => {
  throw new Error(`${name} is not available in this build`);
};

const __QW3D_LOAD_LIMIT_MS = 1800000;
const __QW3D_LOAD_FAILED = /not a valid glb|probe_glb failed|fetch failed|crush failed|^error:/i;

// Starts the core's path loader and polls every 100 ms until that load has put a new model on
// screen (path set, a model other than `before`, overlay hidden) or has failed.
function __qw3dLoadAndWait(glb, before, progress) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    let failure = null;
    const toast = document.getElementById('vtoast');
    if (toast) toast.textContent = '';
    Promise.resolve(loadFileFromPath(glb)).catch((e) => { failure = { error: e ?? new Error('load failed') }; });
    const tick = () => {
      if (failure) { reject(failure.error); return; }
      const hidden = overlay.classList.contains('hd');
      if (currentModelPath === glb && currentModel && currentModel !== before && hidden) {
        resolve({ path: glb, triangles: totalTriangles });
        return;
      }
      const pct = /(\d+)%/.exec(overlay.querySelector('.ov-msg')?.textContent ?? '');
      if (pct) progress(Number(pct[1]));
      const said = toast?.textContent ?? '';
      if (hidden && __QW3D_LOAD_FAILED.test(said)) { reject(new Error(said)); return; }
      if (Date.now() - started >= __QW3D_LOAD_LIMIT_MS) { reject(new Error('Model did not finish loading within 30 minutes')); return; }
      setTimeout(tick, 100);
    };
    setTimeout(tick, 100);
  });
}

window.qw3d = installQw3dApi({
  async open(path, progress) {
    if (!IS_DESKTOP) throw new Error('Opening a filesystem path requires the desktop app');
    const before = currentModel;
    let glb = path;
    if (/\.skp$/i.test(path)) {
      progress(10);
      const outputPath = path.replace(/\.skp$/i, `.qw3d-open-${Date.now()}.glb`);
      const result = await nativeInvoke('convert_skp', { path, outputPath, textures: true });
      glb = result.glb;
    }
    return __qw3dLoadAndWait(glb, before, progress);
  },
  status() {
    const msg = overlay?.querySelector?.('.ov-msg');
    return {
      state: currentModel ? 'ready' : 'idle',
      path: currentModelPath,
      triangles: totalTriangles,
      objects: psAliveCount(),
      message: msg ? msg.textContent : '',
    };
  },
  bounds: __qw3dUnavailable('bounds'),
  section: __qw3dUnavailable('section'),
  exportDXF: __qw3dUnavailable('exportDXF'),
  select: __qw3dUnavailable('select'),
  isolate: __qw3dUnavailable('isolate'),
  screenshot: __qw3dUnavailable('screenshot'),
});
