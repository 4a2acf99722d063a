// The worker side of the elevation protocol: numbered requests ("load", "plan", "export"),
// progress, chunk, result and error replies with the request's number, and chunked DXF output
// that waits for the page's "ack" after every chunk. One request at a time.
import { decodeGlb } from './glb.js';
import { prepareModel } from './model.js';
import { sectionPlan } from './plan.js';
import { computeElevation } from './hidden-lines.js';
import { writeDxf } from './dxf.js';

async function readSource(source) {
  if (typeof source === 'string') {
    const response = await fetch(source);
    if (!response.ok) throw new Error('Could not read GLB: HTTP ' + response.status);
    return new Uint8Array(await response.arrayBuffer());
  }
  if (source && typeof source.arrayBuffer === 'function' && !ArrayBuffer.isView(source)) return new Uint8Array(await source.arrayBuffer());
  return source;
}

// post(message) sends to the page; answers the handler of incoming messages (their data).
export function createElevationWorker(post) {
  let model = null;
  let busy = false;
  let resumeAck = null;

  async function run(msg) {
    const progress = (fields) => post({ type: 'progress', id: msg.id, ...fields });
    switch (msg.type) {
      case 'load': {
        model = null;
        if (msg.model) {
          progress({ phase: 'load', stage: 'prepare' });
          model = prepareModel(msg.model);
        } else {
          progress({ phase: 'load', stage: 'read' });
          const bytes = await readSource(msg.source);
          progress({ phase: 'load', stage: 'decode' });
          model = decodeGlb(bytes);
        }
        progress({ phase: 'load', stage: 'ready' });
        return { bounds: model.bounds, geometries: model.geometries.length, instances: model.placements.length };
      }
      case 'plan':
        if (!model) throw new Error('Load a model first.');
        return sectionPlan(model, msg.options ?? {});
      case 'export': {
        if (!model) throw new Error('Load a model first.');
        const result = computeElevation(model, msg.slice, progress);
        const written = await writeDxf(result, (chunk) => new Promise((resolve) => {
          resumeAck = resolve;
          post({ type: 'chunk', id: msg.id, chunk });
        }));
        return { ...result.stats, bytes: written.bytes, chunks: written.chunks };
      }
      default:
        throw new Error('Invalid elevation command.');
    }
  }

  return async function onMessage(msg) {
    if (msg?.type === 'ack') {
      const resume = resumeAck;
      resumeAck = null;
      resume?.();
      return;
    }
    if (busy) {
      post({ type: 'error', id: msg?.id, error: 'Worker is busy with another request.' });
      return;
    }
    busy = true;
    try {
      const result = await run(msg ?? {});
      post({ type: 'result', id: msg.id, result });
    } catch (e) {
      post({ type: 'error', id: msg?.id, error: e?.message ?? String(e) });
    } finally {
      busy = false;
    }
  };
}

// Binds the protocol to a worker scope (or any port with postMessage and message events).
export function serveElevation(scope) {
  const onMessage = createElevationWorker((m) => scope.postMessage(m));
  scope.addEventListener('message', (e) => { onMessage(e.data); });
}
