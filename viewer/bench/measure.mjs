// Benchmark (not a test): the measurement tool's snapping on the 1,000,000-triangle /
// 100,000-placement model, instanced (the converter's layout for repeated parts) and baked into
// batched meshes. Reports BVH build time and memory against the model's index and position
// bytes, the time of the first pointer move (which builds what it needs) and the time per
// pointer move after it (P50 / P95), and for the baked model the first and a later face-area
// click.   node viewer/bench/measure.mjs [instanced|baked]
import { openPage } from '../tests/harness.mjs';
import { writeModel, largeModel, tenTriangleMesh } from '../tests/fixtures.mjs';
import { tmpDir, rmDir } from '../tests/common.mjs';

function bakedModel() {
  const batched = [];
  for (let n = 0; n < 10; n++) {
    for (let i = 0; i < 10000; i++) batched.push({ mesh: tenTriangleMesh(), material: n % 3, at: [(i % 100) * 40, Math.floor(i / 100) * 40, n * 40] });
  }
  return { materials: [[0.8, 0.7, 0.6], [0.5, 0.6, 0.8], [0.6, 0.8, 0.5]], batched };
}

const MB = (b) => (b < 1048576 ? (b / 1024).toFixed(1) + ' KiB' : (b / 1048576).toFixed(2) + ' MiB');
const kinds = process.argv[2] ? [process.argv[2]] : ['instanced', 'baked'];
const dir = tmpDir('bench-measure');
try {
  for (const kind of kinds) {
    let t = Date.now();
    const file = writeModel(dir, kind, kind === 'baked' ? bakedModel() : largeModel());
    console.log(`\n== ${kind}: fixture written in ${Date.now() - t} ms`);
    const s = await openPage({ rewrite: false, viewport: { width: 1600, height: 900 } });
    try {
      const loaded = await s.page.evaluate((p) => new Promise((resolve) => {
        window.addEventListener('reader-loaded', (e) => resolve(e.detail), { once: true });
        window.reader.openPath(p);
      }), file);
      const r = await s.page.evaluate(async () => {
        // Picking alone: the render loop would share the thread with it.
        window.__readerTest.stopLoop();
        await new Promise((res) => setTimeout(res, 200));
        const cv = document.getElementById('cv'), rect = cv.getBoundingClientRect();
        window.toggleDim();
        const move = (x, y) => {
          const t0 = performance.now();
          cv.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true }));
          return performance.now() - t0;
        };
        const stats = window.__measureTest.bvhStats, ps = window.__measureTest.pickStats;
        const cx = rect.left + rect.width / 2, cy = rect.top + rect.height / 2;
        const first = move(cx, cy);
        const builds = { n: stats.builds, ms: stats.ms };
        // A sweep over the model: 400 pointer moves along a diagonal and the middle row.
        const sweep = () => {
          const times = [], types = {};
          const p0 = { ...ps };
          for (let i = 0; i < 400; i++) {
            const f = (i % 200) / 199, leg = Math.floor(i / 200);
            const x = rect.left + rect.width * (0.1 + 0.8 * f), y = rect.top + rect.height * (leg ? 0.5 : 0.15 + 0.7 * f);
            times.push(move(x, y));
            const ty = window.reader.measure.state().last?.type ?? 'none';
            types[ty] = (types[ty] ?? 0) + 1;
          }
          const per = (k) => (ps[k] - p0[k]) / Math.max(1, ps.picks - p0.picks);
          times.sort((a, b) => a - b);
          const q = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
          return { p50: q(0.5), p95: q(0.95), max: times[times.length - 1], types,
            near: { hits: ps.picks - p0.picks, tris: per('tris'), candidates: per('candidates'), occlusion: per('occlusionCasts') } };
        };
        const whole = sweep();
        // Twenty wheel notches towards the middle: 13 times closer.
        for (let i = 0; i < 20; i++) cv.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, clientX: cx, clientY: cy, bubbles: true, cancelable: true }));
        window.settleOrbit();
        const close = sweep();
        // Memory: the BVH buffers of every geometry against its index and position arrays.
        const geos = new Set(window.reader.meshes().map((m) => m.geometry));
        let bvhBytes = 0, modelBytes = 0, trees = 0;
        for (const g of geos) {
          modelBytes += g.attributes.position.array.byteLength + (g.index ? g.index.array.byteLength : 0);
          const b = g.boundsTree;
          if (!b) continue;
          trees++;
          for (const root of b._roots) bvhBytes += root.byteLength;
          if (b._indirectBuffer) bvhBytes += b._indirectBuffer.byteLength;
        }
        let instanceBytes = 0, instances = 0;
        for (const m of window.reader.meshes()) if (m.isInstancedMesh) { instanceBytes += m.instanceMatrix.array.byteLength; instances += m.count; }
        let area = null;
        if (!instances) {
          window.toggleAreaTool();
          const click = () => {
            const t0 = performance.now();
            cv.dispatchEvent(new MouseEvent('click', { clientX: cx, clientY: cy, bubbles: true, button: 0 }));
            return performance.now() - t0;
          };
          area = { first: click(), second: click(), records: window.reader.measure.records().length };
        }
        return { first, builds, whole, close, bvhBytes, modelBytes, trees, geos: geos.size,
          instanceBytes, instances, sphereBytes: instances * 16, area };
      });
      console.log(`triangles ${loaded.triangles}; geometries ${r.geos}, BVHs built ${r.trees}; instances ${r.instances}`);
      console.log(`first pointer move ${r.first.toFixed(1)} ms, of which BVH builds ${r.builds.n} in ${r.builds.ms.toFixed(1)} ms`);
      for (const [name, v] of [['whole model in view', r.whole], ['13 times closer', r.close]]) {
        console.log(`${name}: 400 pointer moves P50 ${v.p50.toFixed(2)} ms, P95 ${v.p95.toFixed(2)} ms, max ${v.max.toFixed(2)} ms; results ${JSON.stringify(v.types)}`);
        console.log(`  per move on the model (${v.near.hits}): ${v.near.tris.toFixed(0)} nearby triangles, ${v.near.candidates.toFixed(0)} candidates, ${v.near.occlusion.toFixed(1)} occlusion casts`);
      }
      console.log(`BVH memory ${MB(r.bvhBytes)} for ${MB(r.modelBytes)} of index and positions: ${(r.bvhBytes / r.modelBytes).toFixed(3)}x`);
      if (r.instances) console.log(`instance spheres ${MB(r.sphereBytes)} beside ${MB(r.instanceBytes)} of instance matrices`);
      if (r.area) console.log(`face area click: first ${r.area.first.toFixed(0)} ms (whole-geometry topology), then ${r.area.second.toFixed(1)} ms; records ${r.area.records}`);
    } finally {
      await s.close();
    }
  }
} finally {
  rmDir(dir);
}
