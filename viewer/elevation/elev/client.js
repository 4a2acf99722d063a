// The page side of the elevation protocol: one request at a time to one module worker, chunks
// handed to the caller's sink and acknowledged once stored, cancellation by terminating the
// worker (a long rasterisation cannot be interrupted otherwise, and a terminated worker sends no
// stale replies).

const defaultWorker = () => new Worker(new URL('../qw3d-elevation-worker.js', import.meta.url), { type: 'module' });
const debug = (...a) => console.debug('Elevation debug: ' + a.map((x) => (typeof x === 'string' ? x : JSON.stringify(x))).join(' '));

// What a message looks like in the console: never a whole DXF chunk.
function describe(m) {
  if (!m || typeof m !== 'object') return m;
  if (m.type === 'chunk') return { type: 'chunk', id: m.id, chars: m.chunk?.length };
  if (m.type === 'load' && m.model) return { type: 'load', id: m.id, geometries: m.model.geometries?.length, placements: m.model.placements?.length };
  if (m.type === 'load' && typeof m.source !== 'string') return { type: 'load', id: m.id, bytes: m.source?.byteLength ?? m.source?.size };
  if (m.type === 'result' && m.result?.segments) return { type: 'result', id: m.id, blocks: m.result.blocks?.length };
  return m;
}

function transferOfModel(model) {
  const out = new Set();
  for (const g of model.geometries ?? []) {
    for (const a of [g.position, g.index]) {
      if (a?.buffer instanceof ArrayBuffer) out.add(a.buffer);
    }
  }
  return [...out];
}

export function createElevationClient({ onProgress, createWorker = defaultWorker } = {}) {
  let worker = null;
  let counter = 0;
  let pending = null;

  function cancel(reason = new Error('Elevation cancelled.')) {
    if (worker) {
      debug('terminate', reason?.message ?? reason);
      try { worker.terminate(); } catch (e) { debug('terminate failed', e); }
    }
    worker = null;
    const p = pending;
    pending = null;
    p?.reject(reason);
  }

  function onMessage(from, data) {
    debug('received', describe(data));
    if (from !== worker || !pending || data?.id !== pending.id) return;
    const p = pending;
    switch (data.type) {
      case 'progress':
        onProgress?.(data);
        break;
      case 'chunk':
        Promise.resolve().then(() => p.sink(data.chunk)).then(() => {
          if (pending !== p) return;
          debug('send', { type: 'ack' });
          from.postMessage({ type: 'ack' });
        }, (e) => {
          debug('sink failed', e?.message ?? e);
          if (pending === p) cancel(e);
        });
        break;
      case 'result':
        pending = null;
        p.resolve(data.result);
        break;
      case 'error':
        pending = null;
        p.reject(new Error(data.error));
        break;
      default:
        break;
    }
  }

  function start() {
    const w = createWorker();
    w.addEventListener('message', (e) => onMessage(w, e.data));
    w.addEventListener('error', (e) => {
      debug('worker failed', e?.message ?? e);
      e?.preventDefault?.();
      if (w === worker) cancel(new Error(e?.message || 'Elevation worker stopped.'));
    });
    return w;
  }

  function request(type, fields, transfer = [], sink = null) {
    if (pending) return Promise.reject(new Error('An elevation job is already running.'));
    return new Promise((resolve, reject) => {
      try {
        worker ??= start();
        const id = ++counter;
        pending = { id, resolve, reject, sink };
        const message = { id, type, ...fields };
        debug('send', describe(message));
        worker.postMessage(message, transfer);
      } catch (e) {
        debug('send failed', e?.message ?? e);
        pending = null;
        reject(e);
      }
    });
  }

  return {
    load(source) {
      const transfer = source instanceof ArrayBuffer ? [source] : ArrayBuffer.isView(source) ? [source.buffer] : [];
      return request('load', { source }, transfer);
    },
    loadModel(model) {
      return request('load', { model: { geometries: model.geometries, placements: model.placements } }, transferOfModel(model));
    },
    plan(options) { return request('plan', { options }); },
    exportDxf(slice, sink) { return request('export', { slice }, [], sink); },
    cancel,
    dispose() { cancel(); },
  };
}
