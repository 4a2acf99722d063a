
// Automation module: appended by the native shell to the end of the viewer core's inline module
// (it is not served on its own), so it reads the core's module-level bindings directly.
// Operations beyond open and status come with the viewer core's model tools.
import { installQw3dApi, captureNativeLogs } from "./qw3d-api.js";

const __qw3dUnavailable = (name) => () => {
  throw new Error(`${name} is not available in this build`);
};

function __qw3dWaitForModel(glb) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const onError = (event) => {
      cleanup();
      reject(new Error(String(event.detail ?? 'load failed')));
    };
    const timer = setInterval(() => {
      if (currentModel && currentModelPath === glb) {
        cleanup();
        resolve({ path: glb, triangles: totalTriangles });
      } else if (Date.now() - started > 1800000) {
        cleanup();
        reject(new Error(`timed out opening ${glb}`));
      }
    }, 100);
    function cleanup() {
      clearInterval(timer);
      window.removeEventListener('reader-load-error', onError);
    }
    window.addEventListener('reader-load-error', onError);
  });
}

window.qw3d = installQw3dApi({
  async open(path, progress) {
    let glb = path;
    if (/\.skp$/i.test(path)) {
      const outputPath = path.replace(/\.skp$/i, `.qw3d-open-${Date.now()}.glb`);
      const result = await nativeInvoke('convert_skp', { path, outputPath, textures: true });
      glb = result.glb;
      progress(50);
    }
    const shown = __qw3dWaitForModel(glb);
    loadFileFromPath(glb);
    return shown;
  },
  status() {
    const msg = overlay?.querySelector?.('.ov-msg');
    return {
      state: currentModel ? 'loaded' : 'idle',
      path: currentModelPath,
      triangles: totalTriangles,
      objects: 0,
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
