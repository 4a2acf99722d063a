// The automation object in the real moxilyn window: `open` of a .skp (converted beside itself by
// the real converter) and of a .glb, `bounds`, `select`, `isolate` there and back, `section` and
// `exportDXF`, `elevations` into an empty folder (the drawings read by ezdxf) and `screenshot`,
// all through the shell's own commands.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchWindow, REPO } from '../../../shell/app/tests/window_driver.mjs';
import { writePosts, writeBlock } from './drawing-models.mjs';
import { tmpDir, rmDir } from '../../tests/common.mjs';
import { readPng } from '../../tests/png.mjs';
import { ezdxf as elevationDxf } from '../../elevation/tests/exported.mjs';

let win, dir, posts, block, skp;
before(async () => {
  dir = tmpDir('window-ops');
  posts = writePosts(dir);
  block = writeBlock(dir);
  skp = path.join(dir, 'house.skp');
  fs.copyFileSync(path.join(REPO, 'samples/house.skp'), skp);
  win = await launchWindow({});
  await win.waitFor(() => !!window.qw3d);
});
after(async () => { await win?.close(); rmDir(dir); });

const ezdxf = (file) => JSON.parse(execFileSync('/usr/bin/python3', [path.join(REPO, 'viewer/tests/check_dxf.py'), file], { encoding: 'utf8' }));
// Boxes to 0.1 mm: the model's own transform leaves float noise.
const mm = (v) => v.map((x) => Math.round(x * 10) / 10 + 0);
// The message of a rejected call, without the error's type.
const failure = (fn, ...args) => win.eval(fn, ...args).then(() => 'resolved', (e) => e.message.replace(/^\w*Error: /, ''));

test('open a .skp and a .glb, bounds, select, isolate and back, section and DXF, elevations and a screenshot', async () => {
  const opened = await win.eval((p) => window.qw3d.open(p), skp);
  assert.match(path.basename(opened.path), /^house\.qw3d-open-\d+\.glb$/);
  assert.equal(path.dirname(opened.path), dir);
  assert.ok(fs.existsSync(opened.path) && opened.triangles > 0);
  assert.deepEqual(await win.eval(() => window.qw3d.status().state), 'ready');

  const r = await win.eval((p) => window.qw3d.open(p), posts);
  assert.equal(r.path, posts);
  const model = await win.eval(() => window.qw3d.bounds('model'));
  assert.deepEqual([mm(model.min), mm(model.max), model.objects], [[0, 0, 0], [2540, 2540, 1016], 3]);
  const parts = await win.eval(() => window.qw3d.bounds('component', 'Post'));
  assert.deepEqual(parts.groups.map((g) => [g.name, g.objects, mm(g.min), mm(g.max)]), [['Post', 2, [254, 254, 0], [2133.6, 2133.6, 1016]]]);
  assert.equal(await failure(() => window.qw3d.bounds('tag', 'Roof')), 'No tag named "Roof"');

  assert.deepEqual(await win.eval(() => window.qw3d.select({ component: 'Post' })), { selected: 2, component: 'Post' });
  assert.deepEqual(await win.eval(() => window.qw3d.isolate()), { isolated: true, objects: 2, meshes: 1 });
  assert.deepEqual(await win.eval(() => window.qw3d.isolate()), { isolated: false });

  const out = path.join(dir, 'sec', 'Plan.DXF');
  await win.eval(() => window.qw3d.section({ axis: 'z', at: 500, depth: 3000 }));
  const dxf = await win.eval((p) => window.qw3d.exportDXF({ path: p }), out);
  assert.deepEqual(dxf.layer, ['0', 'SECTION-CUT', 'SECTION-VIEW']);
  const doc = ezdxf(out);
  assert.deepEqual([doc.version, doc.errors], ['AC1009', []]);
  assert.equal(doc.entities.filter((e) => e.type === 'POLYLINE').length, dxf.polyline);
  assert.equal(doc.entities.filter((e) => e.layer === 'SECTION-CUT').length, 2, 'the two posts cut at 500 mm');
  await win.eval(() => window.qw3d.section({ at: 2000 }));
  await win.eval(() => window.toggleSec());

  assert.equal((await win.eval((p) => window.qw3d.open(p), block)).path, block);
  const elev = path.join(dir, 'elev');
  const e = await win.eval((p) => window.qw3d.elevations({ path: p }), elev);
  assert.deepEqual(fs.readdirSync(elev).sort(), ['A1_WEST.dxf', 'A2_EAST.dxf', 'A3_NORTH.dxf', 'A4_SOUTH.dxf', 'KEY_PLAN.png']);
  assert.deepEqual([e.blocks, e.slices], [1, 4]);
  for (const f of e.files) assert.equal(fs.statSync(f.file).size, f.bytes, f.file);
  const docs = elevationDxf(e.files.map((f) => f.file));
  for (const d of docs) assert.deepEqual([d.version, d.errors], ['AC1024', 0], d.path);
  assert.equal(fs.statSync(e.keyPlan.file).size, e.keyPlan.bytes);
  assert.match(await failure((p) => window.qw3d.elevations({ path: p }), elev), /^Không ghi đè tệp đã tồn tại: /);

  const shot = path.join(dir, 'view.png');
  const s = await win.eval((p) => window.qw3d.screenshot(p), shot);
  const png = readPng(shot);
  assert.deepEqual([png.width, png.height], [s.width, s.height]);
  assert.deepEqual([s.width, s.height], await win.eval(() => [document.getElementById('cv').width, document.getElementById('cv').height]));
  assert.equal(await failure((p) => window.qw3d.screenshot(p), shot.replace(/png$/, 'jpg')),
    'screenshot(path) writes PNG files only: the path must end in .png');
  assert.equal(fs.existsSync(shot.replace(/png$/, 'jpg')), false);
  assert.equal(await win.close(), 0);
  win = undefined;
});
