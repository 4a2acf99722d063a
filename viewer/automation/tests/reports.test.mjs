// The probe harness's selection self-test and performance report in headless Chromium, driven by
// probe_config as the shell answers it; the forced export path lives only as long as the run.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage, until } from '../../tests/harness.mjs';
import { startCommandSession, haveRunCommand } from '../../tests/native.mjs';
import { writeBimModel } from './bim-fixture.mjs';
import { writeModel, smallModel, boxMesh } from '../../tests/fixtures.mjs';
import { tmpDir, rmDir } from '../../tests/common.mjs';

let browser, dir, model;
before(async () => { browser = await launch(); dir = tmpDir('reports'); // The small model with edges on a thin floor under all of it, so every section cuts something.
  model = writeModel(dir, 'probe', smallModel({ edges: true, plain: [{ mesh: boxMesh([0, 0, -2], [110, 70, -1]) }] })); });
after(async () => { await browser.close(); rmDir(dir); });

const config = (o) => [o.open ?? '', o.shot ?? '', o.wait ?? 25, '', '', '', '', '', o.selftest ?? '', o.export ?? '', o.perf ?? '', '', o.bimtest ?? '', ''];
async function probe(o, fn) {
  const s = await openPage({ browser, rewrite: true, bridge: { desktop: true, probeConfig: config(o), saveAnswer: null } });
  try { await fn(s.page); assert.deepEqual(s.errors, []); } finally { await s.close(); }
}
const file = (page, p) => page.evaluate((p) => window.__bridge.files[p], p);
const written = (page, p, ms = 120000) => until(page, (p) => typeof window.__bridge.files[p] === 'string', p, ms).then(() => file(page, p));

// Label, padded to 19, ": ", value.
const STEPS = ['entries', 'byKey', 'centers', 'boxes', 'batchOf', 'instancedMeshes', 'lineSegments', 'tool.before', 'toolToggle',
  'marquee.full', 'marquee.crossing', 'highlight.overlays', 'zoom', 'invert.before', 'invert.after', 'selectNone', 'delete.selected',
  'delete.after', 'undo.after', 'restoreAll', 'triMode.on', 'triMode.off', 'panelHtmlLen', 'panelButtons', 'buttonsBound',
  'click.btnPickTool', 'click.btnPickTool2', 'click.btnPickTool3', 'click.btnSplit', 'click.deleteBtn', 'realclick.setup',
  'realclick.center', 'realclick.empty', 'realclick.shiftAdd', 'section.enable', 'section.cut', 'projected.stat', 'scolor.set',
  'export.dxf', 'export.svg', 'flip.svg', 'dxf.layers'];
const stepLines = (text) => text.split('\n').filter((l) => /^\S+ *: /.test(l) && !l.startsWith('['));
const value = (text, label) => stepLines(text).find((l) => l.startsWith(label.padEnd(19) + ': '))?.slice(21);

test('the selection self-test: every step in order, the exports to the forced path, the probes, and the path gone after', () => {
  const selftest = path.join(dir, 'selftest.txt'), exp = path.join(dir, 'out', 'probe.dxf');
  return probe({ open: model, selftest, export: exp, wait: 25 }, async (page) => {
    const text = await written(page, selftest);
    assert.ok(!text.endsWith('\n'));
    const steps = stepLines(text);
    assert.deepEqual(steps.map((l) => l.slice(0, 19).trimEnd()), STEPS);
    assert.ok(steps.every((l) => l.slice(19, 21) === ': '));
    const errs = steps.filter((l) => l.slice(21).startsWith('ERR '));
    assert.deepEqual(errs, []);
    assert.equal(value(text, 'entries'), '7');
    assert.equal(value(text, 'centers'), '7');
    assert.equal(value(text, 'instancedMeshes'), '1');
    assert.equal(value(text, 'toolToggle'), 'true');
    assert.equal(value(text, 'delete.after'), 'deleted=' + value(text, 'delete.selected') + ' alive=' + (7 - Number(value(text, 'delete.selected'))));
    assert.equal(value(text, 'undo.after'), 'deleted=0 alive=7');
    assert.equal(value(text, 'restoreAll'), 'deleted=0 alive=7');
    assert.deepEqual([value(text, 'triMode.on'), value(text, 'triMode.off')], ['true', 'false']);
    assert.equal(value(text, 'panelButtons'), value(text, 'buttonsBound'));
    assert.ok(Number(value(text, 'panelButtons')) >= 10);
    assert.equal(value(text, 'click.btnPickTool3').replace(/ -> .*/, ''), 'PS.tool ' + value(text, 'click.btnPickTool2').slice(8));
    assert.equal(value(text, 'click.btnSplit'), 'exists=true');
    assert.match(value(text, 'click.deleteBtn'), /^deleted=[1-7]$/);
    assert.equal(value(text, 'section.enable'), 'secActive=true');
    assert.match(value(text, 'section.cut'), /^cut=\d+ sliderVal=[\d.]+ depth=3000$/);
    assert.match(value(text, 'projected.stat'), /^segs=\d+ real=\d+ derived=\d+ meshSkipped=\d+ capped=(true|false)$/);
    assert.equal(value(text, 'scolor.set'), 'scolor=tag');
    assert.equal(value(text, 'export.dxf'), 'ok');
    assert.equal(value(text, 'export.svg'), 'ok -> ' + exp.replace(/\.dxf$/, '.svg'));
    assert.match(value(text, 'flip.svg'), /^x:n=-1,0,0 c=\S+ cut=\d+ proj=\d+ \| xF:n=1,0,0 c=\S+ cut=\d+ proj=\d+ \| y:n=0,-1,0 .* \| yF:n=0,1,0 /);
    assert.match(value(text, 'dxf.layers'), /^layers=\d+ distinctACI=\d+ hasLayer0=true$/);
    const files = await page.evaluate(() => Object.keys(window.__bridge.files));
    for (const f of ['probe.dxf', 'probe.svg', 'probe_x.svg', 'probe_x_flip.svg', 'probe_y.svg', 'probe_y_flip.svg']) {
      assert.ok(files.includes(path.join(dir, 'out', f)), f);
    }
    const lines = text.split('\n');
    const tree = lines.filter((l) => l.startsWith('[tree]'));
    assert.equal(tree.length, 5);
    assert.equal(tree[0], '[tree] nodes=6 orgNodes=0 maxDepth=1');
    assert.equal(tree[1], '[tree] pid phu kin 0..5: OK');
    assert.ok(lines.includes('[treeui] stackRows=0 treeRows=6'), lines.find((l) => l.startsWith('[treeui] stackRows')));
    for (const tag of ['po', 'po2']) {
      const mine = lines.filter((l) => l.startsWith('[' + tag + ']'));
      assert.equal(mine.length, 9, tag);
      assert.match(mine[0], /^\[po2?\] panMul=\d+\.\d{3} camDist=\d+\.\d{3}$/);
      assert.match(mine[1], /^\[po2?\] P0=<-?\d+\.\d{3},-?\d+\.\d{3},-?\d+\.\d{3}> T0=</);
      assert.match(mine[8], /^\[po2?\] KET LUAN GIAT-KHI-BAM: \|P2-P1\|=\d+\.\d{4} \(phai la 0 neu bam khong lam gi\)$/);
    }
    // The run is over: the forced path is gone, the section stays on, the selection tool off.
    const after = await page.evaluate(() => ({
      forced: window.__moxvExportPath, tool: window.psState().tool, sec: document.getElementById('sb').classList.contains('sh'),
      colour: document.getElementById('scolor').value, axis: document.getElementById('sax').value,
      alive: window.psState().entries.every((e) => e.alive),
    }));
    assert.deepEqual(after, { forced: '', tool: false, sec: true, colour: 'none', axis: 'z', alive: true });
  });
});

test('without a forced path the export steps say so and nothing is exported', () => {
  const selftest = path.join(dir, 'selftest-plain.txt');
  return probe({ open: model, selftest }, async (page) => {
    const text = await written(page, selftest);
    for (const label of ['export.dxf', 'export.svg', 'flip.svg', 'dxf.layers']) assert.equal(value(text, label), 'ERR no MOXV_EXPORT', label);
    const calls = await page.evaluate(() => window.__bridge.calls.map(([c]) => c));
    assert.equal(calls.includes('plugin:dialog|save'), false);
  });
});

test('a forced path left in the environment holds only while the harness runs: the user\'s export asks again', () => {
  const exp = path.join(dir, 'leftover.dxf');
  return probe({ open: model, export: exp }, async (page) => {
    await until(page, () => window.psState().entries.length === 7);
    assert.equal(await page.evaluate(() => window.__moxvExportPath), '');
    await page.evaluate(() => { window.toggleSec(); return window.exportSectionDXF(); });
    const calls = await page.evaluate(() => window.__bridge.calls.map(([c]) => c));
    assert.ok(calls.includes('plugin:dialog|save'));
    assert.equal(await file(page, exp), undefined);
  });
});

const SUMMARY = /^\[(orbit|zoom)\] wallMs=\d+ frames=\d+ fps=\d+ frameP50=(\d+\.\d\d) frameP95=(\d+\.\d\d) frameMax=(\d+\.\d\d) pickN=\d+ pickMs=\d+\.\d wheelN=\d+ wheelMs=\d+\.\d$/;

test('the performance report: its lines in order, each summary with P50 <= P95 <= max, never its figures', () => {
  const perf = path.join(dir, 'perf.txt');
  return probe({ open: model, perf }, async (page) => {
    const text = await written(page, perf);
    assert.ok(!text.endsWith('\n'));
    const lines = text.split('\n');
    assert.equal(lines[0], 'model=probe.glb  objects=7');
    assert.match(lines[1], /^\[orbit\] settleMs=\d+\.\d$/);
    assert.match(lines[2], /^camBefore=\S+  camAfter=\S+$/);
    let at = 3;
    for (const label of ['orbit', 'zoom']) {
      while (!lines[at].startsWith('[' + label + '] wallMs=')) at++;
      const m = SUMMARY.exec(lines[at]);
      assert.ok(m, lines[at]);
      const [p50, p95, max] = [m[2], m[3], m[4]].map(Number);
      assert.ok(p50 <= p95 && p95 <= max, lines[at]);
    }
    const starts = ['[nhay-pan] lechTruc=', '[nhay-orbit] lechTruc=', '[frustum] sz=', '[depthcheck] n=', '[hover] pickN=',
      '[dxfcheck:plan-world] isPlan=true', '[dxfcheck:plan-ucs] isPlan=true  ucsActive=true  ucsAngleDeg=30.00', '[dxfcheck:elev] isPlan=false',
      '[dxfcheck:elev] CAN NGUOI XEM', '[dxfcheck] xong \u2014 da tat mat cat + UCS reset sau ca ba lan'];
    let from = 0;
    for (const s of starts) {
      const i = lines.findIndex((l, k) => k >= from && l.startsWith(s));
      assert.ok(i >= 0, s);
      from = i + 1;
    }
    assert.equal(lines.at(-1), '[dxfcheck] xong \u2014 da tat mat cat + UCS reset sau ca ba lan');
    assert.match(lines.find((l) => l.startsWith('[nhay-pan]')), /^\[nhay-pan\] lechTruc=\d+\.\d{3}deg gocNhinDoi=\d+\.\d{3}deg dPos\/dist=\d+\.\d{5}$/);
    assert.match(lines.find((l) => l.startsWith('[depthcheck] ') && /OK|FAIL/.test(l.slice(13, 17))), /^\[depthcheck\] (OK \u2014 pickDepthPoint giu|FAIL \u2014 wheel da quay ve raycast CPU \(F3a\))$/);
    for (const tag of ['plan-world', 'plan-ucs', 'elev']) {
      const mine = lines.filter((l) => l.startsWith('[dxfcheck:' + tag + ']'));
      assert.ok(mine.some((l) => / C1 maxDistErr=\d+\.\d{6}  maxDistErrRel=\S+  C1=(PASS|FAIL) /.test(l)), tag);
    }
    // A world plan drawing is the world plane itself.
    assert.ok(lines.includes('[dxfcheck:plan-world] C3 exp det=+1 goc=0  C3=PASS'));
    const after = await page.evaluate(() => ({ sec: window.__sectionTest.state().secActive, perfOn: window.__readerTest.perf().on }));
    assert.deepEqual(after, { sec: false, perfOn: true });
  });
});

// The BIM self-test with the file commands answered by the real command handler: on the model's
// real side files, which it must leave as they were.
const NATIVE = ['read_text_file', 'write_text_file', 'append_text_file'];
const skipNative = !haveRunCommand() && 'moxilyn_run_command is not built';
// Verdicts and notes of a check that failed or could not run.
const BAD = /\bLOI\b|SAI|THIEU|LECH|VO HIEU|ERR|KHONG (TIM|tim|CO|DU|TAO)/;

async function bimRun(model, report, { beforeGoto, done = () => fs.existsSync(report) } = {}) {
  const pipe = startCommandSession();
  const s = await openPage({ browser, rewrite: true, bridge: { desktop: true, probeConfig: config({ open: model, bimtest: report }), native: NATIVE }, native: pipe.call, beforeGoto });
  try {
    for (const end = Date.now() + 120000; !(await done(s.page));) {
      if (Date.now() > end) throw new Error('the BIM self-test did not end');
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(s.errors, []);
    // The files are read again before the report is written or the error reaches the harness.
    return await s.page.evaluate(() => ({ levels: window.LEVELS.list.length, elements: window.EL.elements.size, byComponent: Object.keys(window.BIM.byComponent).length }));
  } finally { await s.close(); await pipe.close(); }
}

// A user's own side files beside the model, in a form the page would not write itself.
function userSideFiles(model) {
  const bimFile = model.replace(/\.glb$/, '.bim.json'), rvtFile = model.replace(/\.glb$/, '.revit.json');
  const mine = { schema: 2, levels: [{ id: 'L01', name: 'Ground', elevation: 0, color: null, structural: false, visible: true }],
    bim: { byComponent: { Lift: { category: 'Equipment', ifcType: 'IfcDistributionElement' } }, byPid: {}, elements: [], typeBim: {} },
    groups: [{ id: 3, name: 'Kept', pids: [6, 7] }] };
  fs.writeFileSync(bimFile, JSON.stringify(mine, null, 1) + '\r\n');
  fs.writeFileSync(rvtFile, Buffer.from([0xef, 0xbb, 0xbf, ...Buffer.from('{"schema":1,"note":"T\u1ea7ng"}')]));
  const before = [fs.readFileSync(bimFile), fs.readFileSync(rvtFile)];
  return { bimFile, rvtFile, unchanged: () => fs.readFileSync(bimFile).equals(before[0]) && fs.readFileSync(rvtFile).equals(before[1]) };
}

test('the BIM self-test passes every check of its model and leaves its .bim.json and .revit.json byte for byte', { skip: skipNative }, async () => {
  const model = writeBimModel(dir, 'tower');
  const { rvtFile, unchanged } = userSideFiles(model);
  const report = path.join(dir, 'bim.txt');
  const after = await bimRun(model, report);
  assert.ok(unchanged());
  const lines = fs.readFileSync(report, 'utf8').split('\n');
  assert.deepEqual(lines.filter((l) => BAD.test(l)), []);
  assert.equal(lines[0], '[bim] placements=8  definitions=6');
  for (const want of ['[bim2] uu tien: element THANG type: OK', '[grp] nut thanh vien KHONG hien trung o cap cha: OK',
    '[grp2] ungroup cha -> con noi len cap tren: OK', '[rvt] levelsFromStacks -> levels=4', '[rvt] KIEM level tang dan theo elevation: OK',
    '[rvt] da ghi ' + rvtFile + ' bytes=' + lines.find((l) => l.startsWith('[rvt] da ghi ')).split('bytes=')[1],
    '[sch] tong theo level    == 8: OK']) assert.ok(lines.includes(want), want);
  assert.equal(lines.at(-1), '[bim] side files: the test worked on copies in the page; tower.bim.json and tower.revit.json on disk are unchanged and were read again');
  // The page's BIM state is the file's again, not the test's.
  assert.deepEqual(after, { levels: 1, elements: 0, byComponent: 1 });
});

test('a model without side files still has none after the BIM self-test', { skip: skipNative }, async () => {
  const model = writeBimModel(dir, 'bare');
  const report = path.join(dir, 'bim-bare.txt');
  await bimRun(model, report);
  assert.deepEqual(fs.readdirSync(dir).filter((f) => f.startsWith('bare.')).sort(), ['bare.glb', 'bare.index.json']);
  const text = fs.readFileSync(report, 'utf8');
  assert.ok(text.includes('[rvt] da ghi '));
  assert.ok(!text.endsWith('\n'));
});

test('a BIM self-test stopped by an error leaves the side files as they were and the page on their data', { skip: skipNative }, async () => {
  const model = writeBimModel(dir, 'broken');
  const { unchanged } = userSideFiles(model);
  const report = path.join(dir, 'bim-broken.txt');
  // The element assignment saves (to the copies) and then fails: the error ends the test on its
  // way to the harness, before any report is written.
  const beforeGoto = (page) => page.addInitScript(() => {
    let real;
    Object.defineProperty(window, 'bimAssignElement', {
      configurable: true,
      get: () => async () => { await real(); throw new Error('injected failure'); },
      set: (f) => { real = f; },
    });
  });
  const done = (page) => page.evaluate(() => window.qw3d?.log().some((e) => /probe LOI: injected failure/.test(e.message)));
  const after = await bimRun(model, report, { beforeGoto, done });
  assert.ok(!fs.existsSync(report));
  assert.ok(unchanged());
  assert.deepEqual(after, { levels: 1, elements: 0, byComponent: 1 });
});

test('a model without an index file: no placements, no top component, the void lines, and no hand-off file written', { skip: skipNative }, async () => {
  const model = writeModel(dir, 'noindex', { ...smallModel(), index: false });
  const report = path.join(dir, 'bim-noindex.txt');
  await bimRun(model, report);
  const lines = fs.readFileSync(report, 'utf8').split('\n');
  for (const want of ['[bim] placements=0  definitions=0', '[bim] top1 component="" instances=0', '[bim2] guidOfSlot(3072)=null',
    '[rvt] KHONG DU LIEU de xuat (placements rong) \u2014 BAI KIEM VO HIEU', '[sch] KHONG DU LIEU de tinh bang thong ke \u2014 BAI KIEM VO HIEU']) {
    assert.ok(lines.includes(want), want);
  }
  assert.ok(!lines.some((l) => l.startsWith('[rvt] da ghi ')));
  assert.deepEqual(fs.readdirSync(dir).filter((f) => f.startsWith('noindex.')), ['noindex.glb']);
});
