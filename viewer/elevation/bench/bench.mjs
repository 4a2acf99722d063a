// Benchmark (not a test): hidden-line removal and DXF writing for one slice, in Node.
//
//   node viewer/elevation/bench/bench.mjs
//
// The model is one batched mesh of unit-metre boxes on a 2 m grid (100 across, 30 high, rows
// behind each other), like the converter's baked node; the slice looks at its front over the
// whole width. Each case runs in a child process of its own so that its peak memory (VmHWM) is
// its own: 250,000, 500,000 and 1,000,000 triangles at 25 mm per cell (cost against triangles),
// and 1,000,000 triangles at 50, 25 and 12 mm per cell (cost against grid cells). The first
// slice of a geometry pays for its feature edges; they are timed apart.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);

async function runCase(rows, resolution) {
  const { prepareModel, IDENTITY } = await import('../elev/model.js');
  const { featureEdges, computeElevation } = await import('../elev/hidden-lines.js');
  const { writeDxf } = await import('../elev/dxf.js');
  const across = 100, high = 30, boxes = across * high * rows;
  const position = new Float32Array(boxes * 8 * 3), index = new Uint32Array(boxes * 36);
  const faces = [0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7];
  let b = 0;
  for (let r = 0; r < rows; r++) {
    for (let k = 0; k < high; k++) {
      for (let i = 0; i < across; i++, b++) {
        const x0 = i * 2000, y0 = 5000 + r * 2000, z0 = k * 2000;
        const p = [[x0, y0, z0], [x0 + 1000, y0, z0], [x0 + 1000, y0 + 1000, z0], [x0, y0 + 1000, z0],
          [x0, y0, z0 + 1000], [x0 + 1000, y0, z0 + 1000], [x0 + 1000, y0 + 1000, z0 + 1000], [x0, y0 + 1000, z0 + 1000]];
        position.set(p.flat(), b * 24);
        for (let f = 0; f < 36; f++) index[b * 36 + f] = b * 8 + faces[f];
      }
    }
  }
  const model = prepareModel({ geometries: [{ position, index, color: [180, 160, 140] }], placements: [{ geometry: 0, matrix: [...IDENTITY] }] });
  const slice = { id: 'A1', axis: 'y', flip: true, cut: 0, depth: 5000 + rows * 2000, lo: -1000, hi: across * 2000 + 1000, resolution };
  const t0 = performance.now();
  featureEdges(model.geometries[0]);
  const t1 = performance.now();
  const result = computeElevation(model, slice);
  const t2 = performance.now();
  const file = path.join(os.tmpdir(), 'elevation-bench-' + process.pid + '.dxf');
  const fd = fs.openSync(file, 'w');
  const written = await writeDxf(result, async (chunk) => { fs.writeSync(fd, chunk); });
  fs.closeSync(fd);
  fs.rmSync(file);
  const t3 = performance.now();
  const hwm = Number(/VmHWM:\s+(\d+) kB/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]) / 1024;
  process.stdout.write(JSON.stringify({
    triangles: index.length / 3, resolution, cells: result.stats.width * result.stats.height, lines: result.stats.lines,
    edgesMs: t1 - t0, hlrMs: t2 - t1, dxfMs: t3 - t2, dxfMB: written.bytes / 1048576, peakMB: hwm,
  }) + '\n');
}

if (process.argv[2] === '--case') {
  await runCase(Number(process.argv[3]), Number(process.argv[4]));
} else {
  // 100 x 30 boxes of 12 triangles per row: 7, 14 and 28 rows are 252,000, 504,000 and
  // 1,008,000 triangles.
  const cases = [[7, 25], [14, 25], [28, 25], [28, 50], [28, 12]];
  console.log('triangles   mm/cell   grid cells   lines     edges ms   hidden-line ms   DXF ms   DXF MB   peak MB');
  for (const [rows, res] of cases) {
    const out = execFileSync(process.execPath, ['--max-old-space-size=8192', self, '--case', String(rows), String(res)], { encoding: 'utf8' });
    const r = JSON.parse(out);
    console.log([r.triangles.toLocaleString('en').padStart(9), String(r.resolution).padStart(9), r.cells.toLocaleString('en').padStart(12),
      r.lines.toLocaleString('en').padStart(9), r.edgesMs.toFixed(0).padStart(10), r.hlrMs.toFixed(0).padStart(16),
      r.dxfMs.toFixed(0).padStart(8), r.dxfMB.toFixed(1).padStart(8), r.peakMB.toFixed(0).padStart(9)].join(' '));
  }
}
