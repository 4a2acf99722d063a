// Benchmark (not a test): the BIM tools on the 100,000-placement model in headless Chromium,
// the side files written by the shell's real command handler into a scratch folder.
//   node viewer/bench/bim.mjs
// Times: building the tree and drawing the Model tree until the page has painted (the
// model's 100,000 nodes as they come, all at the top level, and the same placements under 100
// storey groups of 1,000), assigning a category to 10,000 selected placements (the element
// made and the .bim.json written), building the schedule.
import os from 'node:os';
import { launch, openPage, loadPath } from '../tests/harness.mjs';
import { writeModel, largeModel } from '../tests/fixtures.mjs';
import { tmpDir, rmDir } from '../tests/common.mjs';
import { haveRunCommand, startCommandSession } from '../tests/native.mjs';

if (!haveRunCommand()) { console.error('build moxilyn_run_command first'); process.exit(1); }
const dir = tmpDir('bim-bench');
const flat = writeModel(dir, 'flat', largeModel());
// The same placements under 100 group nodes of 1,000 (a typical hierarchy).
const grouped = writeModel(dir, 'grouped', { ...largeModel(), indexPatch: (index) => {
  const nodes = [];
  for (let g = 0; g < 100; g++) nodes.push([-1, -1, 0, 0, 'Storey ' + g, '']);
  index.placements.forEach((p, pid) => nodes.push([Math.floor(pid / 1000), pid, p[0], 0, p[1] + ' ' + pid, p[2]]));
  index.nodes = nodes;
} });
const browser = await launch();
const pipe = startCommandSession();
const s = await openPage({ browser, rewrite: false, viewport: { width: 1600, height: 900 },
  bridge: { desktop: true, native: ['read_text_file', 'write_text_file', 'append_text_file'] }, native: pipe.call });
const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
try {
  for (const [name, file] of [['all 100,000 nodes at the top', flat], ['100 groups of 1,000', grouped]]) {
    console.log(name + ':');
    await loadPath(s.page, file);
    // The 3D frame (1,000,000 triangles in SwiftShader) is no part of drawing the panel.
    await s.page.evaluate(() => window.__readerTest.stopLoop());
    const tree = [];
    for (let rep = 0; rep < 3; rep++) {
      tree.push(await s.page.evaluate(() => new Promise((resolve) => {
        const t0 = performance.now();
        window.treeBuild();
        window.treePanelLoad();
        const t1 = performance.now();
        requestAnimationFrame(() => requestAnimationFrame(() => resolve({ build: t1 - t0, painted: performance.now() - t0,
          rows: document.querySelectorAll('#tree-list .tr-row').length })));
      })));
    }
    console.log(`  tree build and rows ${median(tree.map((r) => r.build)).toFixed(0)} ms, until painted ` +
      `${median(tree.map((r) => r.painted)).toFixed(0)} ms (${tree[0].rows} rows drawn; median of 3)`);

    const assign = [];
    for (let rep = 0; rep < 3; rep++) {
      assign.push(await s.page.evaluate(async (rep) => {
        const ps = window.psState();
        const keys = ps.entries.filter((e, i) => e.alive && i % 10 === rep).slice(0, 10000).map((e) => e.key);
        const t0 = performance.now();
        window.__readerTest.selectKeys(keys, 'replace');
        const t1 = performance.now();
        document.getElementById('bim-assign-cat').value = 'Column';
        await window.bimAssignElement();
        const t2 = performance.now();
        return { select: t1 - t0, assign: t2 - t1, toast: document.getElementById('vtoast').textContent };
      }, rep));
    }
    console.log(`  select 10,000 placements ${median(assign.map((r) => r.select)).toFixed(0)} ms; assign a category to them ` +
      `(element made, tree redrawn, .bim.json written) ${median(assign.map((r) => r.assign)).toFixed(0)} ms ` +
      `(median of 3; "${assign[0].toast}")`);

    await s.page.evaluate(() => { window.LEVELS.list = [{ id: 'L01', name: 'Ground', elevation: 0 }, { id: 'L02', name: 'Up', elevation: 500 }]; });
    const sch = [];
    for (let rep = 0; rep < 3; rep++) {
      sch.push(await s.page.evaluate(() => {
        window.schMarkDirty();
        const t0 = performance.now();
        const d = window.scheduleData();
        const t1 = performance.now();
        window.schedulePanelLoad();
        const t2 = performance.now();
        const again = performance.now(); window.scheduleData(); const cached = performance.now() - again;
        return { build: t1 - t0, panel: t2 - t1, cached, n: d.n, cats: d.cats.size, lvls: d.lvls.size };
      }));
    }
    console.log(`  schedule of ${sch[0].n} placements (${sch[0].cats} categories, ${sch[0].lvls} levels): build ` +
      `${median(sch.map((r) => r.build)).toFixed(0)} ms, panel ${median(sch.map((r) => r.panel)).toFixed(1)} ms, ` +
      `cached ${median(sch.map((r) => r.cached)).toFixed(2)} ms (median of 3)`);
  }
  console.log(`machine: ${os.cpus().length} cores (${os.cpus()[0].model}), load ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}`);
} finally {
  await s.close();
  await browser.close();
  await pipe.close();
  rmDir(dir);
}
