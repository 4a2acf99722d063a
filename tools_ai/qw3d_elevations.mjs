// Stand-in for the outside elevation script that `moxilyn --mat-dung` runs with Node.js:
//
//   node qw3d_elevations.mjs <model.glb> <output folder> [--do-sau mm] [--cao-do mm] [--mm-px mm]
//        [--cell mm] [--goc-bac degrees]
//
// It uses the viewer's own elevation engine: decodes the GLB, cuts the plan at the level
// (--cao-do; default 1.2 m above the model's bottom, at most half its height), finds the blocks
// and their suggested slices (--cell plan cell, --do-sau overrides every slice's depth), removes
// hidden lines at --mm-px per cell and writes one DXF per slice, named for the north angle
// (--goc-bac), plus the key plan "KEY_PLAN.png". Existing files are never replaced: when any
// target exists, nothing is written. Each file goes to a temporary name first and is linked into
// place, so a failed run leaves no partial file. A slice that draws nothing is skipped and
// reported; a run that draws nothing fails.
//
// Prints one JSON report line on success (exit 0); on failure the reason on standard error and
// exit 1. For tests, QW3D_ELEVATIONS_FAIL_CODE (with QW3D_ELEVATIONS_FAIL_MESSAGE) makes it fail
// at once with that exit code and message, before anything is read or written.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { RasterCanvas } from './elevation/raster-canvas.mjs';
import { encodePng } from './elevation/png.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const OPTIONS = ['--do-sau', '--cao-do', '--mm-px', '--cell', '--goc-bac'];

function fail(message, code = 1) {
  process.stderr.write(message + '\n');
  process.exit(code);
}

// The engine beside the script when installed (elev/), else in the source tree.
async function engine() {
  const dir = [path.join(here, 'elev'), path.join(here, '../viewer/elevation/elev')].find((d) => fs.existsSync(path.join(d, 'glb.js')));
  if (!dir) fail('elevation engine not found beside ' + here);
  const load = (name) => import(pathToFileURL(path.join(dir, name)).href);
  const [glb, plan, hidden, dxf, names, keyPlan] = await Promise.all(
    ['glb.js', 'plan.js', 'hidden-lines.js', 'dxf.js', 'names.js', 'key-plan.js'].map(load));
  return { ...glb, ...plan, ...hidden, ...dxf, ...names, ...keyPlan };
}

function parseArgs(argv) {
  if (argv.length < 2) fail('usage: qw3d_elevations.mjs <model.glb> <output folder> [--do-sau mm] [--cao-do mm] [--mm-px mm] [--cell mm] [--goc-bac degrees]');
  const [model, out, ...rest] = argv;
  const opts = {};
  for (let i = 0; i < rest.length; i += 2) {
    const name = rest[i], text = rest[i + 1];
    if (!OPTIONS.includes(name) || name in opts) fail('unsupported or repeated option: ' + name);
    const v = Number(text);
    if (text === undefined || text.trim() === '' || !Number.isFinite(v)) fail(name + ' must be a finite number');
    opts[name] = v;
  }
  for (const k of ['--do-sau', '--mm-px', '--cell']) if (k in opts && !(opts[k] > 0)) fail(k + ' must be positive');
  return { model, out, opts };
}

// Writes through `fill(fd)` into a temporary file beside target, then links it into place
// without replacing anything; the temporary file is gone on every road out.
async function writeNew(target, fill) {
  const temp = path.join(path.dirname(target), '.' + path.basename(target) + '.tmp-' + process.pid);
  const fd = fs.openSync(temp, 'wx');
  try {
    try { await fill(fd); fs.fsyncSync(fd); } finally { fs.closeSync(fd); }
    fs.linkSync(temp, target);
  } finally {
    fs.rmSync(temp, { force: true });
  }
}

async function main() {
  if (process.env.QW3D_ELEVATIONS_FAIL_CODE) {
    fail(process.env.QW3D_ELEVATIONS_FAIL_MESSAGE ?? 'elevation stand-in failed on request', Number(process.env.QW3D_ELEVATIONS_FAIL_CODE) || 1);
  }
  const { model: modelPath, out, opts } = parseArgs(process.argv.slice(2));
  const E = await engine();
  let bytes;
  try { bytes = fs.readFileSync(modelPath); } catch (e) { fail('read model ' + modelPath + ': ' + e.message); }
  const model = E.decodeGlb(bytes);
  const [, , minz, , , maxz] = model.bounds;
  const height = opts['--cao-do'] ?? Math.round(minz + Math.min(1200, (maxz - minz) / 2));
  const plan = E.sectionPlan(model, { height, ...(opts['--cell'] ? { cell: opts['--cell'] } : {}) });
  const north = opts['--goc-bac'] ?? 0;
  const resolution = opts['--mm-px'] ?? 25;
  const slices = plan.blocks.flatMap((b) => b.slices).map((s) => ({ ...s, resolution, ...(opts['--do-sau'] ? { depth: opts['--do-sau'] } : {}) }));
  const jobs = slices.map((slice) => ({ slice, name: E.elevationFilename(slice, north) }));
  const seen = new Set();
  for (const j of jobs) {
    if (seen.has(j.name.toLowerCase())) fail('Duplicate DXF name: ' + j.name);
    seen.add(j.name.toLowerCase());
  }
  fs.mkdirSync(out, { recursive: true });
  for (const name of [...jobs.map((j) => j.name), E.KEY_PLAN_NAME]) {
    const target = path.join(out, name);
    if (fs.existsSync(target)) fail('output exists, nothing was written: ' + target);
  }

  const files = [], skipped = [], drawn = [];
  for (const j of jobs) {
    let result;
    try {
      result = E.computeElevation(model, j.slice);
    } catch (e) {
      skipped.push({ id: j.slice.id, error: e.message });
      continue;
    }
    await writeNew(path.join(out, j.name), (fd) => E.writeDxf(result, async (chunk) => { fs.writeSync(fd, chunk); }));
    files.push({ name: j.name, lines: result.stats.lines, layers: result.stats.layers });
    drawn.push(j.slice);
  }
  if (!files.length) fail('no elevation could be drawn: ' + skipped.map((s) => s.id + ': ' + s.error).join('; '));
  const canvas = E.drawElevationKeyPlan(new RasterCanvas(), plan, drawn, north);
  await writeNew(path.join(out, E.KEY_PLAN_NAME), (fd) => { fs.writeSync(fd, encodePng(canvas.width, canvas.height, canvas.pixels)); });
  process.stdout.write(JSON.stringify({
    ok: true, input: modelPath, output: out, level: height, blocks: plan.blocks.length, files, skipped, keyPlan: E.KEY_PLAN_NAME,
  }) + '\n');
}

main().catch((e) => fail(e?.message ?? String(e)));
