// Benchmark (not a test): open the 1,000,000-triangle / 100,000-placement instanced model in
// headless Chromium and report the time from open to first frame, draw calls per frame, and
// frames drawn while idle.   node viewer/bench/bench.mjs
import { openPage } from '../tests/harness.mjs';
import { writeModel, largeModel } from '../tests/fixtures.mjs';
import { tmpDir, rmDir } from '../tests/common.mjs';

const dir = tmpDir('bench');
let t = Date.now();
const file = writeModel(dir, 'large', largeModel());
console.log('fixture written in', Date.now() - t, 'ms:', file);
const s = await openPage({ rewrite: false, viewport: { width: 1600, height: 900 } });
try {
  const r = await s.page.evaluate((p) => new Promise((resolve) => {
    const t0 = performance.now();
    window.addEventListener('reader-loaded', () => {
      const loaded = performance.now() - t0;
      const f0 = window.reader.performance.frames;
      const wait = () => {
        if (window.reader.performance.frames > f0) resolve({ loaded, firstFrame: performance.now() - t0, drawCalls: window.reader.performance.drawCalls,
          triangles: window.__readerTest.state().totalTriangles, entries: window.psState().entries.length });
        else requestAnimationFrame(wait);
      };
      wait();
    }, { once: true });
    window.reader.openPath(p);
  }), file);
  console.log(`open to reader-loaded ${r.loaded.toFixed(0)} ms, open to first frame ${r.firstFrame.toFixed(0)} ms`);
  console.log(`draw calls per frame ${r.drawCalls}; triangles ${r.triangles}; placements ${r.entries}`);
  const idle = await s.page.evaluate(() => new Promise((resolve) => {
    const f0 = window.reader.performance.frames;
    setTimeout(() => resolve(window.reader.performance.frames - f0), 3000);
  }));
  console.log(`frames drawn in 3 s idle: ${idle}`);
} finally {
  await s.close();
  rmDir(dir);
}
