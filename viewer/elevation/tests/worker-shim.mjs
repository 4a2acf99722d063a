// Runs the real worker module in a Node worker thread: the thread's port stands in for the web
// worker scope the module installs its handler on (messages wait on the port until then).
// ELEVATION_CRASH makes a "plan" request crash the thread before the handler sees it.
import { parentPort } from 'node:worker_threads';

const crash = !!process.env.ELEVATION_CRASH;
globalThis.WorkerGlobalScope = class WorkerGlobalScope { static [Symbol.hasInstance]() { return true; } };
globalThis.postMessage = (m, transfer) => parentPort.postMessage(m, transfer);
globalThis.addEventListener = (type, cb) => {
  if (type !== 'message') return;
  parentPort.on('message', (data) => {
    if (crash && data?.type === 'plan') throw new Error('worker blew up');
    cb({ data });
  });
};
await import('../qw3d-elevation-worker.js');
