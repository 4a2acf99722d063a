// The automation object's drawings in the served page, written by the real command handler:
// a section set by `section` and exported by `exportDXF` (the answer is the shell's own
// inspect_dxf of the file, which ezdxf reads), and elevations into an empty folder and into a
// folder that already holds one of the drawings.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from '../../tests/harness.mjs';
import { withLoadedPage } from './page-session.mjs';
import { startCommandSession, haveRunCommand, runCommands } from '../../tests/native.mjs';
import { writePosts, writeBlock } from './drawing-models.mjs';
import { tmpDir, rmDir } from '../../tests/common.mjs';

const HERE = import.meta.dirname;
const NATIVE = ['write_text_file', 'append_text_file', 'inspect_dxf', 'check_elevation_outputs', 'write_new_elevation_file', 'discard_elevation_file'];
const skip = !haveRunCommand() && 'moxilyn_run_command is not built';

let browser, dir, pipe, files;
before(async () => {
  browser = await launch();
  dir = tmpDir('auto-export');
  files = { posts: writePosts(dir), block: writeBlock(dir) };
  if (!skip) pipe = startCommandSession();
});
after(async () => { await browser.close(); await pipe?.close(); rmDir(dir); });

const withModel = (file, fn) => withLoadedPage({ browser, native: NATIVE, call: pipe?.call }, file, fn);
// The message a rejected call gives (the first line of what the page reports, without its type).
const failure = (page, fn, arg) => page.evaluate(fn, arg).then(() => 'resolved',
  (e) => String(e.message ?? e).split('\n')[0].replace(/^page\.evaluate: (\w*Error: )?/, ''));
const ezdxf = (file) => JSON.parse(execFileSync('/usr/bin/python3', [path.join(HERE, '../../tests/check_dxf.py'), file], { encoding: 'utf8' }));
const listing = (d) => (fs.existsSync(d) ? fs.readdirSync(d).sort().map((f) => [f, fs.statSync(path.join(d, f)).size, fs.statSync(path.join(d, f)).mtimeMs]) : []);

test('section sets the bar and clamps the cut to the model; exportDXF refuses without a section or a .dxf path', { skip }, async () => withModel(files.posts, async (page) => {
  const out = path.join(dir, 'sec', 'never.dxf');
  assert.equal(await failure(page, (p) => window.qw3d.exportDXF({ path: p }), out), 'Open a model and set a section before exporting');
  const r = await page.evaluate(() => window.qw3d.section({ axis: 'z', at: 1e9, depth: 0, colorBy: 'material', hlr: false, flip: false }));
  assert.deepEqual(r, { active: true, axis: 'z', at: 1016, depth: 0, flip: false, hlr: false, colorBy: 'mat' });
  const bar = await page.evaluate(() => ['sax', 'sdep', 'scolor', 'ssl'].map((id) => document.getElementById(id).value).concat(document.getElementById('sb').classList.contains('sh')));
  assert.deepEqual(bar, ['z', '0', 'mat', '100', true]);
  const mid = await page.evaluate(() => window.qw3d.section({ at: 508, depth: 3000, colorBy: "none" }));
  assert.deepEqual([mid.at, mid.depth, mid.colorBy], [508, 3000, 'none']);
  assert.equal(await failure(page, (p) => window.qw3d.exportDXF({ path: p }), out.replace(/dxf$/, 'svg')), 'DXF output path must end in .dxf');
  assert.equal(await failure(page, () => window.qw3d.section({ depth: '100' })), 'depth must be a non-negative number');
  assert.equal(fs.existsSync(path.dirname(out)), false, 'nothing written');
}));

test('exportDXF writes through the real commands; the answer is inspect_dxf of the file and ezdxf reads it', { skip }, async () => withModel(files.posts, async (page) => {
  const out = path.join(dir, 'sec', 'Plan.DXF');
  await page.evaluate(() => {
    window.__moxvExportPath = '/forced/elsewhere.dxf';
    window.qw3d.select({ component: 'Post' });
    window.qw3d.section({ axis: 'z', at: 500, depth: 3000 });
  });
  const r = await page.evaluate((p) => window.qw3d.exportDXF({ path: p }), out);
  const [inspected] = await runCommands([['inspect_dxf', { path: out }]]);
  assert.deepEqual(r, inspected.value);
  assert.deepEqual(r.layer, ['0', 'SECTION-CUT', 'SECTION-VIEW']);
  const doc = ezdxf(out);
  assert.deepEqual([doc.version, doc.insunits, doc.errors], ['AC1009', 4, []]);
  assert.equal(doc.entities.filter((e) => e.type === 'POLYLINE').length, r.polyline);
  // The two posts are cut at 500 mm: two closed squares of 4 in on the cut layer.
  const cut = doc.entities.filter((e) => e.layer === 'SECTION-CUT');
  assert.equal(cut.length, 2);
  assert.ok(cut.every((e) => e.closed && e.points.length === 4));
  const after = await page.evaluate(() => ({
    forced: window.__moxvExportPath, ownTraverse: Object.hasOwn(window.__readerTest.model(), 'traverse'),
    overlays: window.psState().overlay.map((o) => o.visible), toast: document.getElementById('vtoast').textContent,
  }));
  assert.deepEqual(after.forced, '/forced/elsewhere.dxf', 'the forced path is put back');
  assert.equal(after.ownTraverse, false);
  assert.ok(after.overlays.length > 0 && after.overlays.every(Boolean), 'the highlight is shown again');
  assert.match(after.toast, /^DXF saved to .*Plan\.DXF \(2\/\d+ polylines/);
  // Hidden lines on: the same drawing with the viewer's note among the warnings.
  const hlr = await page.evaluate((p) => { window.qw3d.section({ hlr: true }); return window.qw3d.exportDXF({ path: p }); }, out.replace('Plan', 'Hidden'));
  assert.deepEqual(hlr.warnings, ['Viewer HLR uses the existing approximate depth buffer; exact elevations require the QW3D-MD module']);
  // A file that cannot be written fails with the export's own message; the forced path returns.
  const msg = await failure(page, () => window.qw3d.exportDXF({ path: '/proc/no-such/x.dxf' }));
  assert.match(msg, /^Export DXF error: /);
  assert.equal(await page.evaluate(() => window.__moxvExportPath), '/forced/elsewhere.dxf');
}));

test('elevations into an empty folder, then into one that holds one of the drawings: refused, nothing written', { skip }, async () => withModel(files.block, async (page) => {
  const out = path.join(dir, 'elev');
  const r = await page.evaluate((p) => window.qw3d.elevations({ path: p + '/' }), out);
  const names = fs.readdirSync(out).sort();
  assert.deepEqual(names, ['A1_WEST.dxf', 'A2_EAST.dxf', 'A3_NORTH.dxf', 'A4_SOUTH.dxf', 'KEY_PLAN.png']);
  assert.equal(r.directory, out + '/');
  assert.deepEqual([r.blocks, r.slices], [1, 4]);
  assert.deepEqual(r.files.map((f) => [f.id, path.basename(f.file)]), [['A1', 'A1_WEST.dxf'], ['A2', 'A2_EAST.dxf'], ['A3', 'A3_NORTH.dxf'], ['A4', 'A4_SOUTH.dxf']]);
  for (const f of r.files) {
    assert.equal(fs.statSync(f.file).size, f.bytes, f.file);
    assert.ok(f.lines > 0, f.file);
  }
  const docs = JSON.parse(execFileSync('/usr/bin/python3', [path.join(HERE, '../../elevation/tests/check_dxf.py'), ...r.files.map((f) => f.file)], { encoding: 'utf8' }));
  for (const d of docs) assert.deepEqual([d.version, d.errors], ['AC1024', 0], d.path);
  const png = fs.readFileSync(r.keyPlan.file);
  assert.deepEqual([path.basename(r.keyPlan.file), r.keyPlan.bytes, r.keyPlan.width], ['KEY_PLAN.png', png.length, 1920]);
  assert.deepEqual([png.readUInt32BE(0), png.readUInt32BE(16), png.readUInt32BE(20)], [0x89504e47, 1920, r.keyPlan.height]);
  const st = await page.evaluate(() => window.qw3d.status());
  assert.deepEqual([st.operation, st.progress], [null, 0]);
  assert.equal(await page.evaluate(() => document.querySelector('.qw3d-elevation [data-action="cancel"]').disabled), true);

  // A second folder that already holds the north drawing: nothing at all is written there.
  const busy = path.join(dir, 'elev2');
  fs.mkdirSync(busy);
  fs.writeFileSync(path.join(busy, 'A3_NORTH.dxf'), 'mine');
  const was = listing(busy);
  const msg = await failure(page, (p) => window.qw3d.elevations({ path: p, depth: 4000 }), busy);
  assert.match(msg, /^Không ghi đè tệp đã tồn tại: .*A3_NORTH\.dxf$/);
  assert.deepEqual(listing(busy), was);
  assert.equal(fs.readFileSync(path.join(busy, 'A3_NORTH.dxf'), 'utf8'), 'mine');
  // The first folder again: every name is taken.
  assert.match(await failure(page, (p) => window.qw3d.elevations({ path: p }), out), /^Không ghi đè tệp đã tồn tại: /);
  assert.equal(await failure(page, (p) => window.qw3d.elevations({ path: p, block: 'Z' }), busy), 'Không có lát mặt đứng để xuất.');
  assert.deepEqual(listing(busy), was);
}));
