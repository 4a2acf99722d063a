// The Elevation dialog in headless Chromium on the converted sample model, writing through the
// real command handler (shell/commands' moxilyn_run_command): suggest, edit a slice between the axis
// and angle forms, export into a scratch folder (read back by ezdxf), a second export into the
// same folder refused without writing, and a cancel in the middle of a drawing that leaves no
// partial file.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage, loadPath, until } from '../../tests/harness.mjs';
import { startCommandSession, haveRunCommand } from '../../tests/native.mjs';
import { writeModel, boxMesh } from '../../tests/fixtures.mjs';
import { tmpDir, rmDir } from '../../tests/common.mjs';
import { REPO } from '../../page/rewrite.mjs';
import { checkHouseExport, listing } from './exported.mjs';

const ductrel = process.env.DUCTREL;
const samples = process.env.SAMPLES ?? path.join(REPO, 'samples');
const NATIVE = ['check_elevation_outputs', 'write_new_elevation_file', 'append_text_file', 'discard_elevation_file'];
const STATUS = '.qw3d-elevation [role=status]';
const skip = (!ductrel && 'DUCTREL not set') || (!haveRunCommand() && 'moxilyn_run_command is not built');

let browser, dir, pipe;
before(async () => { browser = await launch(); dir = tmpDir('elevation-dialog'); if (!skip) pipe = startCommandSession(); });
after(async () => { await browser.close(); await pipe?.close(); rmDir(dir); });

const status = (page) => page.textContent(STATUS);
const statusIs = (page, re) => until(page, (src) => new RegExp(src).test(document.querySelector('.qw3d-elevation [role=status]')?.textContent ?? ''), re.source, 60000);

test('suggest, edit a slice, export into a folder, and refuse a second export into it', { skip }, async () => {
  const glb = path.join(dir, 'house.glb');
  execFileSync(ductrel, [path.join(samples, 'house.skp'), glb, '--textures', '--quiet'], { stdio: 'pipe' });
  const out = path.join(dir, 'out');
  const s = await openPage({ browser, bridge: { desktop: true, native: NATIVE, dialogAnswers: [out, out] }, native: pipe.call });
  const loads = [];
  s.page.on('console', (m) => { if (/^Elevation debug: send \{"id":\d+,"type":"load"/.test(m.text())) loads.push(m.text()); });
  try {
    assert.equal((await loadPath(s.page, glb)).ok, true);
    // Two clicks in a row start one preparation.
    await s.page.evaluate(() => document.getElementById('btn-elevation').click());
    await s.page.evaluate(() => window.qw3dElevation.open());
    await statusIs(s.page, /^Found 1 building blocks and suggested 4 slices\. Adjust position/);
    assert.equal(loads.length, 1);
    // The sample stands on z 0 and is more than 2.4 m high: the level hint is 1.2 m.
    assert.equal(await s.page.inputValue('[data-field=height]'), '1200');
    const names = await s.page.$$eval('.qw3d-elevation [data-name]', (cells) => cells.map((c) => c.textContent));
    assert.deepEqual(names, ['A1_WEST.dxf', 'A2_EAST.dxf', 'A3_NORTH.dxf', 'A4_SOUTH.dxf']);
    assert.equal(await s.page.$eval('.qw3d-elevation canvas', (c) => c.width), 1920);

    // "Y <-" to the angle form and back: the same shaded area, the angle -90.
    const before = await s.page.evaluate(() => window.qw3dElevation.slices[2]);
    assert.deepEqual([before.axis, before.flip], ['y', false]);
    const row = '.qw3d-elevation tbody tr:nth-child(3)';
    await s.page.selectOption(row + ' [data-col=face]', 'angle');
    const angled = await s.page.evaluate(() => window.qw3dElevation.slices[2]);
    assert.equal(angled.angle, -90);
    assert.equal(angled.axis, undefined);
    assert.deepEqual([angled.cut, angled.lo, angled.hi], [-before.cut, -before.hi, -before.lo]);
    assert.equal(await s.page.inputValue(row + ' [data-col=angle]'), '-90');
    assert.equal(await s.page.isVisible(row + ' [data-col=angle]'), true);
    assert.equal(await status(s.page), 'Slice updated. Check the shaded area before exporting.');
    assert.equal(await s.page.textContent(row + ' [data-name]'), 'A3_NORTH.dxf');
    await s.page.selectOption(row + ' [data-col=face]', 'y-');
    const back = await s.page.evaluate(() => window.qw3dElevation.slices[2]);
    assert.deepEqual(back, before);
    // An emptied number field is refused and the row shows the slice unchanged.
    await s.page.fill(row + ' [data-col=depth]', '');
    await s.page.dispatchEvent(row + ' [data-col=depth]', 'change');
    assert.equal(await status(s.page), 'Slice coordinates cannot be empty.');
    assert.equal(await s.page.$eval(STATUS, (e) => e.classList.contains('error')), true);
    assert.equal(await s.page.inputValue(row + ' [data-col=depth]'), String(before.depth));
    // Unticking the block disables its slices.
    await s.page.uncheck('.qe-blocks input');
    assert.deepEqual(await s.page.evaluate(() => window.qw3dElevation.slices.map((x) => x.enabled)), [false, false, false, false]);
    await s.page.check('.qe-blocks input');

    await s.page.click('[data-action=export]');
    await statusIs(s.page, /^Exported /);
    const done = await status(s.page);
    assert.match(done, new RegExp('^Exported 4 DXF \\(\\d+ lines\\) \\+ KEY_PLAN\\.png to ' + out.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&') + '\\.$'));
    checkHouseExport(out);

    // The same folder again: refused before anything is written.
    const was = listing(out);
    await s.page.click('[data-action=export]');
    await statusIs(s.page, /^Không ghi đè/);
    assert.equal(await status(s.page), 'Không ghi đè tệp đã tồn tại: ' + out + '/A1_WEST.dxf');
    assert.equal(await s.page.$eval(STATUS, (e) => e.classList.contains('error')), true);
    assert.deepEqual(listing(out), was);
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});

test('cancel in the middle of a drawing leaves no partial file, and the next export must start over', { skip }, async () => {
  // 40 x 10 x 25 boxes on a 1 m grid: every drawing runs to several chunks.
  const translations = [];
  for (let i = 0; i < 40; i++) for (let j = 0; j < 10; j++) for (let k = 0; k < 25; k++) translations.push([i * 40, j * 40, k * 40]);
  const glb = writeModel(dir, 'boxes', { materials: [[0.6, 0.3, 0.2]], instanced: [{ mesh: boxMesh([0, 0, 0], [20, 20, 20]), translations }] });
  const out = path.join(dir, 'cancelled');
  const s = await openPage({ browser, bridge: { desktop: true, native: NATIVE, dialogAnswers: [out], hold: ['append_text_file'] }, native: pipe.call });
  try {
    assert.equal((await loadPath(s.page, glb)).ok, true);
    await s.page.evaluate(() => window.qw3dElevation.open());
    await statusIs(s.page, /^Found 1 building blocks/);
    await s.page.click('[data-action=export]');
    // The first chunk is on disk, the second waits.
    await until(s.page, () => (window.__bridge.held.append_text_file ?? []).length === 1, undefined, 60000);
    const partial = fs.readdirSync(out);
    assert.equal(partial.length, 1);
    assert.ok(fs.statSync(path.join(out, partial[0])).size >= 262144);
    assert.equal(await s.page.isEnabled('[data-action=cancel]'), true);
    await s.page.click('[data-action=cancel]');
    assert.equal(await status(s.page), 'Processing cancelled. Click Suggest slices to reload.');
    await s.page.evaluate(() => window.__bridge.release('append_text_file'));
    await statusIs(s.page, /^Elevation cancelled\.$/);
    assert.deepEqual(fs.readdirSync(out), []);
    assert.equal(await s.page.isEnabled('[data-action=cancel]'), false);
    // The model is loaded again, which clears the slices.
    await s.page.click('[data-action=export]');
    await statusIs(s.page, /^Suggest or add at least one slice\.$/);
    assert.deepEqual(fs.readdirSync(out), []);
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
});
