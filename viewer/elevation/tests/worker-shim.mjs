// Runs the real worker module in a Node worker thread: the thread's port stands in for the web
// worker scope the module installs its handler on.
import { parentPort } from 'node:worker_threads';

globalThis.WorkerGlobalScope = class WorkerGlobalScope { static [Symbol.hasInstance]() { return true; } };
globalThis.postMessage = (m, transfer) => parentPort.postMessage(m, transfer);
globalThis.addEventListener = (type, cb) => { if (type === 'message') parentPort.on('message', (data) => cb({ data })); };
await import('../qw3d-elevation-worker.js');
if (process.env.ELEVATION_CRASH) parentPort.on('message', (m) => { if (m.type === 'plan') setTimeout(() => { throw new Error('worker blew up'); }); });
