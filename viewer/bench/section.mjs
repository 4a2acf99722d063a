// Benchmark (not a test): section line work on the 1,000,000-triangle / 100,000-placement model
// and on its quarter and half, in headless Chromium: the cut walk and the projected-line walk
// (time, segments), the whole DXF export, and the JS heap.   node viewer/bench/section.mjs
import { openPage, loadPath } from '../tests/harness.mjs';
import { writeModel, largeModel } from '../tests/fixtures.mjs';
import { tmpDir, rmDir } from '../tests/common.mjs';

const dir = tmpDir('secbench');
// The model with `share` of its placements in every instanced node (the grid kept).
function model(share) {
  const m = largeModel();
  for (const n of m.instanced) n.translations = n.translations.slice(0, Math.round(n.translations.length * share));
  return m;
}

const rows = [];
try {
  for (const share of [0.25, 0.5, 1]) {
    const file = writeModel(dir, 'large' + share, model(share));
    const s = await openPage({ rewrite: false, viewport: { width: 1600, height: 900 } });
    try {
      const cdp = await s.page.context().newCDPSession(s.page);
      await loadPath(s.page, file);
      // Plan cut at 175 in, through the fifth layer of tubes; 10 m of view depth below it.
      await s.page.evaluate(() => {
        window.toggleSec();
        const set = (id, v) => { document.getElementById(id).value = v; };
        set('sax', 'z'); set('sdep', '10000'); set('shh', String(175 * 25.4));
        window.updSecFromHeight();
      });
      await cdp.send('HeapProfiler.collectGarbage');
      const heap0 = (await cdp.send('Runtime.getHeapUsage')).usedSize;
      // The first run builds the per-geometry edge and box caches; the best of three is given too
      // (the build machine is shared).
      const r = await s.page.evaluate(() => {
        const T = window.__sectionTest;
        const runs = [];
        let cut, proj;
        for (let k = 0; k < 3; k++) {
          const t0 = performance.now();
          cut = T.getSectionSegments();
          const t1 = performance.now();
          proj = T.getProjectedSegments();
          runs.push([t1 - t0, performance.now() - t1]);
        }
        window.__benchKeep = [cut, proj];
        return { first: runs[0], cutMs: Math.min(...runs.map((x) => x[0])), projMs: Math.min(...runs.map((x) => x[1])),
          cut: cut.length, proj: proj.length, tris: window.__readerTest.state().totalTriangles, stat: window._lastSectionStat };
      });
      const heapWalk = (await cdp.send('Runtime.getHeapUsage')).usedSize;
      await s.page.evaluate(() => { delete window.__benchKeep; window.__moxvExportPath = '/bench/section.dxf'; });
      await cdp.send('HeapProfiler.collectGarbage');
      const t0 = Date.now();
      await s.page.evaluate(() => window.exportSectionDXF());
      const exportMs = Date.now() - t0;
      const heapExport = (await cdp.send('Runtime.getHeapUsage')).usedSize;
      const toast = await s.page.textContent('#vtoast');
      const size = await s.page.evaluate(() => window.__bridge.files['/bench/section.dxf']?.length ?? 0);
      // The same export with hidden-line removal (one 2048 × 2048 depth image).
      await s.page.evaluate(() => { document.getElementById('shlr').checked = true; });
      const h0 = Date.now();
      await s.page.evaluate(() => window.exportSectionDXF());
      const hlrMs = Date.now() - h0;
      const hlr = await s.page.evaluate(() => ({ hidden: window._lastSectionStat.hlrHidden, res: window._lastSectionStat.hlrRes }));
      const hlrToast = await s.page.textContent('#vtoast');
      rows.push({ ...r, exportMs, toast, size, heap0, heapWalk, heapExport, hlrMs, hlr, hlrToast });
    } finally { await s.close(); }
  }
} finally { rmDir(dir); }

const mb = (b) => (b / 1048576).toFixed(0) + ' MB';
for (const r of rows) {
  console.log(`${r.tris} triangles: cut ${r.cutMs.toFixed(0)} ms (first ${r.first[0].toFixed(0)}; ${r.cut} segments), projected ${r.projMs.toFixed(0)} ms (first ${r.first[1].toFixed(0)}; ${r.proj} segments of ${r.stat.edgeRaw} edges, ${r.stat.instTotal} copies, ${r.stat.instSkippedAABB} outside the band)`);
  console.log(`  heap before ${mb(r.heap0)}, after both walks (uncollected) ${mb(r.heapWalk)}, after the export ${mb(r.heapExport)}`);
  console.log(`  DXF export ${r.exportMs} ms, ${(r.size / 1e6).toFixed(1)} M characters: ${r.toast}`);
  console.log(`  with hidden-line removal ${r.hlrMs} ms (res ${r.hlr.res}, ${r.hlr.hidden} hidden runs): ${r.hlrToast}`);
}
const [a, , c] = rows;
console.log(`per million triangles: cut ${(a.cutMs / a.tris * 1e6).toFixed(0)} -> ${(c.cutMs / c.tris * 1e6).toFixed(0)} ms, projected ${(a.projMs / a.tris * 1e6).toFixed(0)} -> ${(c.projMs / c.tris * 1e6).toFixed(0)} ms`);
