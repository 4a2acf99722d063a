// The viewer-independent core of the automation object `window.qw3d`: its shape, the rule that
// one long operation runs at a time, the in-page log, and `captureNativeLogs`, the command
// invoker wrapper that answers the page's own diagnostic-log traffic in the page (and, for the
// probe harness's BIM self-test, the side files it works on as copies: `shadowTextFiles`).
//
// The automation module that the native shell appends to the viewer core supplies the runtime
// (the viewer-specific operations) and calls installQw3dApi(runtime).

const LOG_LIMIT = 200;
const CAPTURE_TAIL = 16000;

// Captured log calls made before window.qw3d exists: [level, message, data] each.
const pendingLogs = [];

// c:\build\<name>.log or c:\build\build-id.txt, any case, either slash; no sub-folders.
const DIAGNOSTIC_PATH = /^c:[\\/]build[\\/](?:[^\\/]+\.log|build-id\.txt)$/i;

export function isDiagnosticLogPath(path) {
  return typeof path === 'string' && DIAGNOSTIC_PATH.test(path);
}

function lastComponent(path) {
  const parts = String(path).split(/[\\/]/);
  return parts[parts.length - 1];
}

function logCaptured(level, message, data) {
  const api = typeof window !== 'undefined' ? window.qw3d : undefined;
  if (api && typeof api.log === 'function') {
    api.log(level, message, data);
    return;
  }
  pendingLogs.push([level, message, data]);
  if (pendingLogs.length > LOG_LIMIT) pendingLogs.shift();
}

// Text files worked on in memory for a while (`shadowTextFiles`): path -> {text} or {error},
// the error being what reading the file on disk answered.
const shadows = new Map();
// The command invoker the wrapper was made for; null until the served page wraps one.
let innerInvoke = null;

function shadowAnswer(command, args) {
  const copy = shadows.get(args.path);
  if (command === 'read_text_file') return 'error' in copy ? Promise.reject(copy.error) : Promise.resolve(copy.text);
  const before = 'error' in copy ? '' : copy.text;
  shadows.set(args.path, { text: (command === 'append_text_file' ? before : '') + String(args.contents) });
  return Promise.resolve(null);
}

// While the answer's `release()` has not been called, every read, write and append of these
// paths through the wrapped invoker works on a copy in the page, starting from the file as it is
// on disk; the files themselves are never written. Answers null when the page's invoker is not
// the wrapped one, so a caller knows its writes would reach the disk.
export async function shadowTextFiles(paths) {
  if (!innerInvoke) return null;
  const mine = [...new Set(paths.filter((p) => typeof p === 'string' && p))];
  const taken = mine.find((p) => shadows.has(p));
  if (taken) throw new Error(taken + ' is already worked on as a copy');
  for (const path of mine) {
    try {
      shadows.set(path, { text: String(await innerInvoke('read_text_file', { path })) });
    } catch (error) {
      shadows.set(path, { error });
    }
  }
  return {
    paths: mine,
    release() { for (const p of mine) shadows.delete(p); },
  };
}

export function captureNativeLogs(invoke) {
  innerInvoke = invoke;
  return function wrappedInvoke(command, args) {
    const path = args && typeof args === 'object' ? args.path : undefined;
    if (shadows.has(path) && (command === 'read_text_file' || command === 'write_text_file' || command === 'append_text_file')) {
      return shadowAnswer(command, args);
    }
    if (isDiagnosticLogPath(path)) {
      if (command === 'read_text_file') return Promise.resolve('');
      if (command === 'write_text_file' || command === 'append_text_file') {
        const text = String(args.contents);
        logCaptured('debug', text.slice(-CAPTURE_TAIL), { source: lastComponent(path) });
        return Promise.resolve();
      }
    }
    return invoke(command, args);
  };
}

function hasText(value) {
  return typeof value === 'string' && value.trim() !== '';
}

function toPercent(value) {
  const n = Number(value);
  if (!Number.isFinite(n)) return Number.isNaN(n) ? 0 : (n > 0 ? 100 : 0);
  return Math.min(100, Math.max(0, n));
}

export function createQw3dApi(runtime) {
  const entries = [];
  let operation = null;
  let progress = 0;

  function log(level, message, data) {
    if (arguments.length === 0) return entries.slice();
    const entry = { time: new Date().toISOString(), level, message: String(message) };
    if (arguments.length >= 3) entry.data = data;
    entries.push(entry);
    if (entries.length > LOG_LIMIT) entries.shift();
    return entries.length;
  }

  function busyError(name) {
    return new Error(`Cannot ${name}: ${operation} is already in progress`);
  }

  async function longOperation(name, call) {
    if (operation !== null) throw busyError(name);
    operation = name;
    progress = 0;
    const report = (value) => { progress = toPercent(value); };
    try {
      const result = await call(report);
      progress = 100;
      log('info', `${name} completed`, result);
      return result;
    } catch (err) {
      log('error', `${name} failed`, err && err.message !== undefined ? err.message : String(err));
      throw err;
    } finally {
      operation = null;
      progress = 0;
    }
  }

  function mutation(name, call) {
    if (operation !== null) throw busyError(name);
    return call();
  }

  return {
    open(path) {
      if (!hasText(path)) return Promise.reject(new TypeError('open(path) requires a file path'));
      if (!/\.(glb|skp)$/i.test(path)) return Promise.reject(new TypeError('open(path) supports .glb or .skp files'));
      return longOperation('open', (report) => runtime.open(path, report));
    },
    status() {
      return { operation, progress, ...runtime.status() };
    },
    bounds(filter, value) {
      return runtime.bounds(filter || 'model', value);
    },
    section(options) {
      return mutation('section', () => runtime.section(options || {}));
    },
    exportDXF(options) {
      if (!options || !hasText(options.path)) {
        return Promise.reject(new TypeError('exportDXF({path}) requires an output path'));
      }
      return longOperation('exportDXF', () => runtime.exportDXF(options));
    },
    elevations(options) {
      if (!options || !hasText(options.path)) {
        return Promise.reject(new TypeError('elevations({path}) requires an output directory'));
      }
      if (typeof runtime.elevations !== 'function') {
        return Promise.reject(new Error('QW3D-MD elevations are unavailable'));
      }
      return longOperation('elevations', (report) => runtime.elevations(options, report));
    },
    select(query) {
      return mutation('select', () => runtime.select(query || {}));
    },
    isolate() {
      return mutation('isolate', () => runtime.isolate());
    },
    showAll() {
      return mutation('showAll', () => (typeof runtime.showAll === 'function' ? runtime.showAll() : undefined));
    },
    screenshot(path) {
      if (!hasText(path)) return Promise.reject(new TypeError('screenshot(path) requires an output path'));
      try {
        return Promise.resolve(runtime.screenshot(path));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    log,
  };
}

export function installQw3dApi(runtime) {
  const api = createQw3dApi(runtime);
  window.qw3d = api;
  for (const [level, message, data] of pendingLogs.splice(0)) {
    if (data === undefined) api.log(level, message);
    else api.log(level, message, data);
  }
  window.addEventListener('error', (event) => {
    api.log('error', event && event.message ? event.message : 'Uncaught error');
  });
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event ? event.reason : undefined;
    api.log('error', reason && reason.message !== undefined ? reason.message : String(reason));
  });
  return api;
}

// For tests: drops captured calls that no page has taken over yet, and every copy.
export function _resetPendingLogs() {
  pendingLogs.length = 0;
  shadows.clear();
  innerInvoke = null;
}
