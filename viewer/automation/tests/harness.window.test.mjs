// The probe harness in the real moxilyn window under Xvfb: a model named by MOXV_OPEN with the
// screenshot, forced export, self-test, performance and BIM paths set. Every file is written, in
// the harness's order; the selection and BIM reports carry no failed step or check; the model's
// own side files are byte-equal before and after and no other side file appears.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchWindow } from '../../../shell/app/tests/window_driver.mjs';
import { writeBimModel } from './bim-fixture.mjs';
import { tmpDir, rmDir } from '../../tests/common.mjs';
import { readPng } from '../../tests/png.mjs';

let win, dir;
before(() => { dir = tmpDir('window-harness'); });
after(async () => { await win?.close(); rmDir(dir); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A failed step's value, a failed or void check, a failed write.
const BAD = /: ERR |\bLOI\b|SAI|THIEU|LECH|VO HIEU|-ERR|KHONG (TIM|tim|CO|DU|TAO)/;

test('MOXV_OPEN with the shot, self-test, performance and BIM paths: every file in order, no failed check, the side files untouched', async () => {
  const model = writeBimModel(dir, 'tower');
  const bimFile = path.join(dir, 'tower.bim.json'), rvtFile = path.join(dir, 'tower.revit.json');
  fs.writeFileSync(bimFile, JSON.stringify({ schema: 2, levels: [{ id: 'L01', name: 'Ground', elevation: 0 }],
    bim: { byComponent: { Lift: { category: 'Equipment', ifcType: 'IfcDistributionElement' } }, byPid: {}, elements: [], typeBim: {} } }, null, 2) + '\n');
  fs.writeFileSync(rvtFile, '{"schema":1,"note":"T\u1ea7ng 1"}');
  const sides = [fs.readFileSync(bimFile), fs.readFileSync(rvtFile)];
  const out = path.join(dir, 'out');
  fs.mkdirSync(out);
  const files = {
    shot: path.join(out, 'shot.png'), marker: path.join(out, 'shot.png.txt'), selftest: path.join(out, 'selftest.txt'),
    perf: path.join(out, 'perf.txt'), bim: path.join(out, 'bim.txt'),
  };
  const env = {
    MOXV_OPEN: model, MOXV_WAIT: '60', MOXV_SHOT: files.shot, MOXV_EXPORT: path.join(out, 'probe.dxf'),
    MOXV_SELFTEST: files.selftest, MOXV_PERF: files.perf, MOXV_BIMTEST: files.bim,
  };
  win = await launchWindow({ env, timeout: 60000 });

  // The order in which the files appear, polled often enough to tell the reports apart.
  const seen = new Map();
  for (const end = Date.now() + 270000; seen.size < 5;) {
    for (const [k, f] of Object.entries(files)) if (!seen.has(k) && fs.existsSync(f)) seen.set(k, seen.size);
    if (Date.now() > end) {
      const log = await win.eval(() => window.qw3d.log().map((e) => e.message).join('\n')).catch((e) => e.message);
      assert.fail('only ' + [...seen.keys()].join(', ') + ' written; page log:\n' + log);
    }
    await sleep(50);
  }
  assert.deepEqual([...seen.keys()], ['shot', 'marker', 'selftest', 'perf', 'bim']);
  // The BIM report is written after the page has read the side files again.
  await sleep(500);

  const png = readPng(files.shot);
  assert.deepEqual([png.width, png.height], await win.eval(() => [document.getElementById('cv').width, document.getElementById('cv').height]));
  assert.equal(fs.readFileSync(files.marker, 'utf8'), 'PROBE-OK ' + model);

  const selftest = fs.readFileSync(files.selftest, 'utf8').split('\n');
  assert.deepEqual(selftest.filter((l) => BAD.test(l)), []);
  assert.ok(selftest.some((l) => l.startsWith('export.dxf         : ok')), 'the section DXF went to the forced path');
  assert.ok(fs.existsSync(env.MOXV_EXPORT));

  const perf = fs.readFileSync(files.perf, 'utf8').split('\n');
  assert.ok(perf[0].startsWith('model=tower.glb  objects='), perf[0]);
  assert.ok(!perf.some((l) => l.startsWith('PERF-ERR')));
  for (const label of ['orbit', 'zoom']) {
    const m = perf.find((l) => l.startsWith('[' + label + '] wallMs='))?.match(/frameP50=([\d.]+) frameP95=([\d.]+) frameMax=([\d.]+)/);
    assert.ok(m, label);
    assert.ok(Number(m[1]) <= Number(m[2]) && Number(m[2]) <= Number(m[3]), label);
  }
  assert.equal(perf.at(-1), '[dxfcheck] xong \u2014 da tat mat cat + UCS reset sau ca ba lan');

  const bim = fs.readFileSync(files.bim, 'utf8').split('\n');
  assert.deepEqual(bim.filter((l) => BAD.test(l)), []);
  for (const want of ['[bim] placements=8  definitions=6', '[bim2] uu tien: element THANG type: OK',
    '[grp] nut thanh vien KHONG hien trung o cap cha: OK', '[grp2] ungroup cha -> con noi len cap tren: OK',
    '[rvt] KIEM level tang dan theo elevation: OK', '[sch] tong theo level    == 8: OK']) assert.ok(bim.includes(want), want);
  assert.match(bim.at(-1), /^\[bim\] side files: the test worked on copies in the page; /);

  assert.ok(fs.readFileSync(bimFile).equals(sides[0]), 'tower.bim.json unchanged');
  assert.ok(fs.readFileSync(rvtFile).equals(sides[1]), 'tower.revit.json unchanged');
  assert.deepEqual(fs.readdirSync(dir).filter((f) => f.startsWith('tower.')).sort(),
    ['tower.bim.json', 'tower.glb', 'tower.index.json', 'tower.revit.json']);
  // The page is back on the user's BIM data, and the forced export path is gone with the run.
  assert.deepEqual(await win.eval(() => [window.LEVELS.list.map((l) => l.name), window.EL.elements.size,
    Object.keys(window.BIM.byComponent), window.__moxvExportPath]), [['Ground'], 0, ['Lift'], '']);
  assert.equal(await win.close(), 0);
  win = undefined;
});
