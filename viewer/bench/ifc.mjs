// Benchmark (not a test): an IFC model of 20,000 elements of 200 shared types opened in headless
// Chromium through the page's file input; reports the time to the first frame, the build's
// phases, batches and draw calls, the page's heap, and the time of one object's property read.
//   node viewer/bench/ifc.mjs [elements] [types]
import { statSync } from 'node:fs';
import { openPage } from '../tests/harness.mjs';
import { writeIfc, gridModel } from '../tests/ifc-fixtures.mjs';
import { tmpDir, rmDir } from '../tests/common.mjs';

const count = Number(process.argv[2] ?? 20000), typeCount = Number(process.argv[3] ?? 200);
const dir = tmpDir('bench-ifc');
let t = Date.now();
const file = writeIfc(dir, 'grid', gridModel({ count, typeCount }));
console.log(`fixture: ${count} elements of ${typeCount} types, ${(statSync(file).size / 1e6).toFixed(1)} MB, written in ${Date.now() - t} ms`);
const s = await openPage({ rewrite: false, bridge: { desktop: false }, viewport: { width: 1600, height: 900 } });
try {
  const cdp = await s.page.context().newCDPSession(s.page);
  await cdp.send('Performance.enable');
  const heap = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value])).JSHeapUsedSize;
  const heapBefore = await heap();
  const firstFrame = s.page.evaluate(() => new Promise((resolve) => {
    const t0 = performance.now();
    window.addEventListener('reader-loaded', () => {
      const loaded = performance.now() - t0;
      const f0 = window.reader.performance.frames;
      const wait = () => {
        if (window.reader.performance.frames > f0) resolve({ loaded, firstFrame: performance.now() - t0, drawCalls: window.reader.performance.drawCalls });
        else requestAnimationFrame(wait);
      };
      wait();
    }, { once: true });
    window.addEventListener('reader-load-error', (e) => resolve({ error: e.detail }), { once: true });
  }));
  const tInput = Date.now();
  await s.page.locator('input[type=file]').setInputFiles(file);
  const r = await firstFrame;
  if (r.error) throw new Error(r.error);
  const st = await s.page.evaluate(() => ({ ...window.reader.ifc.stats }));
  console.log(`file input to first frame ${r.firstFrame.toFixed(0)} ms (page clock from the first listener; ${Date.now() - tInput} ms wall)`);
  console.log(`  worker and transfer ${st.workerAndTransferMs.toFixed(0)} ms (transfer ${st.transferMs} ms), build ${st.buildMs.toFixed(0)} ms ` +
    `(longest slice ${st.maxBuildSliceMs.toFixed(0)} ms), shaders, mount and tree ${st.mountAndTreeMs.toFixed(0)} ms, total ${st.ms.toFixed(0)} ms`);
  console.log(`objects ${st.objects}, batches (meshes) ${st.batches}, draw calls in the first frame ${r.drawCalls}, triangles ${st.triangles}`);
  console.log(`page heap ${(heapBefore / 1e6).toFixed(0)} MB before, ${((await heap()) / 1e6).toFixed(0)} MB after the load`);
  const prop = await s.page.evaluate(() => new Promise((resolve) => {
    const o = window.reader.ifc.objects()[Math.floor(window.reader.ifc.objects().length / 2)];
    const t0 = performance.now();
    window.reader.ifc.select(o.id);
    const wait = () => {
      const p = window.reader.ifc.lastProperties;
      if (p && p.id === o.id) resolve({ ms: performance.now() - t0, name: p.name, type: p.type });
      else setTimeout(wait, 5);
    };
    wait();
  }));
  console.log(`property read of ${prop.name} (type ${prop.type}): ${prop.ms.toFixed(0)} ms`);
} finally {
  await s.close();
  rmDir(dir);
}
