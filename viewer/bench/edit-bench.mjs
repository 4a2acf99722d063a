// Benchmark (not a test): hide, isolate, show all, delete and undo on the 100,000-placement
// model in headless Chromium, and the memory the 50 undo steps hold.
//   node viewer/bench/edit-bench.mjs
import os from 'node:os';
import { launch, openPage, loadPath } from '../tests/harness.mjs';
import { writeModel, largeModel } from '../tests/fixtures.mjs';
import { tmpDir, rmDir } from '../tests/common.mjs';

const dir = tmpDir('edit-bench');
const file = writeModel(dir, 'large', largeModel());
const browser = await launch(['--js-flags=--expose-gc', '--enable-precise-memory-info']);
const s = await openPage({ browser, rewrite: false, viewport: { width: 1600, height: 900 } });
try {
  await loadPath(s.page, file);
  await s.page.evaluate(() => window.__readerTest.stopLoop());
  // Each action's own time (the buffers it changed are uploaded with the next frame, which the
  // page's loop draws; SwiftShader's time for 1,000,000 triangles is no part of the action).
  const run = (what, setup) => s.page.evaluate(([what, setup]) => {
    const ps = window.psState(), t = window.__readerTest;
    if (setup) t.selectKeys(ps.entries.filter((e, i) => e.alive && i % setup === 0).map((e) => e.key), 'replace');
    const actions = { hide: () => window.reader.visibility('hide'), isolate: () => window.reader.visibility('isolate'),
      show: () => window.reader.visibility('show'), delete: () => window.psDeleteSelected(), undo: () => window.psUndo(),
      redo: () => window.psRedo() };
    const t0 = performance.now();
    actions[what]();
    const t1 = performance.now();
    t.frame(t1 + 1000);
    return { what, selected: setup ? Math.ceil(ps.entries.length / setup) : 0, action: t1 - t0 };
  }, [what, setup]);
  const rows = [];
  for (let rep = 0; rep < 5; rep++) {
    rows.push(await run('hide', 100), await run('show'), await run('isolate', 100000), await run('show'),
      await run('isolate', 10), await run('show'), await run('delete', 100), await run('undo'), await run('redo'), await run('undo'));
  }
  const groups = new Map();
  for (const r of rows) {
    const k = r.what + ' (' + r.selected + ' selected)';
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k).push(r);
  }
  const ms = (v) => v.toFixed(1).padStart(8);
  console.log('action                        runs  min ms  median  max ms');
  for (const [k, list] of groups) {
    const a = list.map((r) => r.action).sort((x, y) => x - y);
    console.log(k.padEnd(28), String(a.length).padStart(5), ms(a[0]), ms(a[a.length >> 1]), ms(a[a.length - 1]));
  }

  const mem = await s.page.evaluate(() => {
    const ps = window.psState(), t = window.__readerTest;
    window.gc?.();
    const heap0 = performance.memory?.usedJSHeapSize ?? 0;
    for (let i = 0; i < 55; i++) {
      t.selectKeys(ps.entries.filter((e) => e.alive).slice(0, 100).map((e) => e.key), 'replace');
      window.psDeleteSelected();
    }
    window.gc?.();
    const heap1 = performance.memory?.usedJSHeapSize ?? 0;
    let bytes = 0;
    for (const snap of ps.undoStack) {
      bytes += snap.flags.byteLength;
      for (const [, tris] of snap.triSelected) bytes += tris.byteLength;
    }
    return { steps: ps.undoStack.length, bytes, heapDelta: heap1 - heap0, entries: ps.entries.length };
  });
  console.log(`undo steps held ${mem.steps}: snapshot arrays ${(mem.bytes / 1048576).toFixed(2)} MiB ` +
    `(${(mem.bytes / mem.steps / 1024).toFixed(1)} KiB a step for ${mem.entries} placements); ` +
    `JS heap growth over 55 deletions ${(mem.heapDelta / 1048576).toFixed(2)} MiB`);
  console.log(`machine: ${os.cpus().length} cores (${os.cpus()[0].model}), load ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}`);
} finally {
  await s.close();
  await browser.close();
  rmDir(dir);
}
