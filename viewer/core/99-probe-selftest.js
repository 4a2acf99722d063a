// Selection self-test of the probe harness (MOXV_SELFTEST): the placement selection, real clicks
// on the canvas, the section and its exports, the element tree and the pan-then-press probe, one
// line per step, written as a text file.
import * as probeText from './automation/probe-report.js';

const probeFrames = async (n) => { for (let i = 0; i < n; i++) await nextFrame(); };
const probeErr = (e) => e?.message ?? String(e);

// A mouse event on the canvas at a point relative to its top-left corner.
function probeMouse(type, x, y, opts = {}) {
  const r = canvas.getBoundingClientRect();
  const init = { bubbles: true, cancelable: true, clientX: r.left + x, clientY: r.top + y, button: 0, ...opts };
  canvas.dispatchEvent(type.startsWith('pointer') ? new PointerEvent(type, init) : new MouseEvent(type, init));
}
const probeCentre = () => [canvas.clientWidth / 2, canvas.clientHeight / 2];
const probeFullMarquee = (crossing) => psMarquee(0, 0, canvas.clientWidth, canvas.clientHeight, 'replace', crossing);

function probeModelCount(test) {
  let n = 0;
  currentModel?.traverse((o) => { if (test(o)) n++; });
  return n;
}

// A button counts as bound when a click would reach a page function.
const probeBound = (b) => typeof b.onclick === 'function' || typeof window[b.dataset?.fn] === 'function';

async function probeSelectionSteps(step) {
  const deletedAlive = () => 'deleted=' + PS.deleted + ' alive=' + psAliveCount();
  await step('entries', () => PS.entries.length);
  await step('byKey', () => PS.byKey.size);
  await step('centers', () => (PS.centers ? PS.centers.length / 3 : 'null'));
  await step('boxes', () => PS.boxes.length);
  await step('batchOf', () => PS.batchOf.size);
  await step('instancedMeshes', () => probeModelCount((o) => o.isInstancedMesh));
  await step('lineSegments', () => probeModelCount((o) => o.isLineSegments));
  await step('tool.before', () => PS.tool);
  await step('toolToggle', () => { window.togglePickTool(); return PS.tool; });
  await step('marquee.full', async () => { probeFullMarquee(false); await probeFrames(2); return PS.selected.size; });
  await step('marquee.crossing', async () => { window.psSelectNone(); probeFullMarquee(true); await probeFrames(2); return PS.selected.size; });
  await step('highlight.overlays', () => PS.overlay.length);
  await step('zoom', () => { window.psZoomSel(); return 'ok'; });
  await step('invert.before', () => PS.selected.size);
  await step('invert.after', () => { window.psInvert(); return PS.selected.size; });
  await step('selectNone', () => { window.psSelectNone(); return PS.selected.size; });
  await step('delete.selected', async () => { probeFullMarquee(false); await probeFrames(2); return PS.selected.size; });
  await step('delete.after', async () => { window.psDeleteSelected(); await probeFrames(2); return deletedAlive(); });
  await step('undo.after', async () => { window.psUndo(); await probeFrames(2); return deletedAlive(); });
  await step('restoreAll', async () => { window.psRestoreAll(); await probeFrames(2); return deletedAlive(); });
  await step('triMode.on', () => { window.psToggleTriMode(); return PS.triMode; });
  await step('triMode.off', () => { window.psToggleTriMode(); return PS.triMode; });
  const panel = () => document.getElementById('sel-info');
  const buttons = () => [...panel().querySelectorAll('.sel-btns .tb-btn')];
  await step('panelHtmlLen', () => panel().innerHTML.length);
  await step('panelButtons', () => buttons().length);
  await step('buttonsBound', () => buttons().filter(probeBound).length);
  let toolBefore = PS.tool;
  for (const label of ['click.btnPickTool', 'click.btnPickTool2', 'click.btnPickTool3']) {
    await step(label, async () => {
      toolBefore = PS.tool;
      document.getElementById('btn-pick-tool').click();
      await probeFrames(2);
      return label === 'click.btnPickTool3' ? 'PS.tool ' + toolBefore + ' -> ' + PS.tool : 'PS.tool=' + PS.tool;
    });
  }
  await step('click.btnSplit', () => 'exists=' + !!document.getElementById('btn-split-fused'));
  await step('click.deleteBtn', async () => {
    probeFullMarquee(false);
    await probeFrames(2);
    const del = [...panel().querySelectorAll('button')].find((b) => b.title === 'Delete the selection');
    if (!del) return 'delete button missing';
    del.click();
    await probeFrames(2);
    return 'deleted=' + PS.deleted;
  });
  window.psRestoreAll();
}

async function probeClickSteps(step) {
  const click = async (x, y, shiftKey = false) => {
    for (const type of ['mousedown', 'mouseup', 'click']) probeMouse(type, x, y, { shiftKey });
    await probeFrames(2);
    return 'selected=' + PS.selected.size;
  };
  await step('realclick.setup', () => { window.psSelectNone(); if (PS.tool) window.togglePickTool(); return 'PS.tool=' + PS.tool; });
  await step('realclick.center', () => click(...probeCentre()));
  await step('realclick.empty', () => click(5, 5));
  await step('realclick.shiftAdd', () => click(...probeCentre(), true));
}

async function probeSectionSteps(step, lines) {
  const noExport = 'ERR no MOXV_EXPORT';
  const el = (id) => document.getElementById(id);
  await step('section.enable', () => {
    if (!secActive) window.toggleSec();
    el('sdep').value = '3000';
    window.updSec();
    return 'secActive=' + secActive;
  });
  await step('section.cut', async () => {
    const fields = () => ' sliderVal=' + el('ssl').value + ' depth=' + el('sdep').value;
    const n = getSectionSegments().length;
    if (n) return 'cut=' + n + fields();
    el('ssl').value = '50';
    window.updSec();
    await probeFrames(2);
    lines.push(probeText.stepLine('section.cut.retry', 'cut=' + getSectionSegments().length));
    return 'cut=0' + fields();
  });
  await step('projected.stat', () => {
    const segs = getProjectedSegments().length, s = window._lastSectionStat;
    return 'segs=' + segs + ' real=' + s.edgeSourceReal + ' derived=' + s.edgeSourceDerived + ' meshSkipped=' + s.meshSkippedRealEdges + ' capped=' + s.capped;
  });
  await step('scolor.set', async () => { el('scolor').value = 'tag'; window.updSec(); await probeFrames(2); return 'scolor=' + el('scolor').value; });
  const forced = () => window.__moxvExportPath || '';
  const base = () => forced().replace(/\.dxf$/i, '');
  // Exports to another name under the forced path, which is then put back.
  const exportSvgTo = async (path) => {
    const was = window.__moxvExportPath;
    window.__moxvExportPath = path;
    try { await window.exportSectionSVG(); } finally { window.__moxvExportPath = was; }
  };
  await step('export.dxf', async () => {
    settleOrbit();
    if (!forced()) return noExport;
    await window.exportSectionDXF();
    return 'ok';
  });
  await step('export.svg', async () => {
    settleOrbit();
    if (!forced()) return noExport;
    const svg = base() + '.svg';
    await exportSvgTo(svg);
    return 'ok -> ' + svg;
  });
  await step('flip.svg', async () => {
    if (!forced()) return noExport;
    if (!el('sflip')) return 'ERR no #sflip';
    const runs = [];
    try {
      for (const axis of ['x', 'y']) {
        for (const flip of [false, true]) {
          el('sax').value = axis;
          el('sflip').checked = flip;
          window.updSec();
          await probeFrames(2);
          settleOrbit();
          await exportSvgTo(base() + '_' + axis + (flip ? '_flip' : '') + '.svg');
          const n = secPlane.normal;
          runs.push(axis + (flip ? 'F' : '') + ':n=' + [n.x, n.y, n.z].join(',') + ' c=' + secPlane.constant.toFixed(1) +
            ' cut=' + getSectionSegments().length + ' proj=' + getProjectedSegments().length);
        }
      }
    } finally {
      el('sax').value = 'z';
      el('sflip').checked = false;
      window.updSec();
    }
    return runs.join(' | ');
  });
  await step('dxf.layers', async () => {
    if (!forced()) return noExport;
    const text = String(await nativeInvoke('read_text_file', { path: forced() }));
    const head = text.slice(0, Math.max(0, text.indexOf('ENTITIES')));
    const layers = head.split('\n0\nLAYER\n').length - 1;
    const aci = new Set();
    let has0 = false;
    for (const m of head.matchAll(/\n0\nLAYER\n2\n([^\n]*)\n70\n0\n62\n([^\n]*)\n/g)) {
      aci.add(m[2].trim());
      if (m[1] === '0') has0 = true;
    }
    return 'layers=' + layers + ' distinctACI=' + aci.size + ' hasLayer0=' + has0;
  });
  el('scolor').value = 'none';
  window.updSec();
  // The forced path ends with the test: later exports ask for their file again.
  window.__moxvExportPath = '';
  window.psRestoreAll();
}

function probeTreeLines(lines) {
  try {
    for (const l of window.treeSelftest()) lines.push(String(l));
  } catch (e) { lines.push('[tree] selftest ERR: ' + probeErr(e)); }
  try { window.selectPanel('tree'); } catch (e) { lines.push('[treeui] selectPanel ERR: ' + probeErr(e)); }
  const panel = document.getElementById('tree-panel');
  const stacks = panel ? [...panel.querySelectorAll('.tr-stack')] : [];
  const rows = panel ? panel.querySelectorAll('.tr-row').length : 0;
  lines.push('[treeui] stackRows=' + stacks.length + ' treeRows=' + rows);
  if (!stacks.length && !rows) lines.push('[treeui] KHONG TIM THAY phan tu');
  for (const s of stacks.slice(0, 3)) lines.push('[treeui] stack: ' + s.textContent.trim());
}

// Does a mouse press right after a pan make the camera jump?
async function probePanPress(tag, lines) {
  const V = (v) => probeText.angleBracket(v.toArray());
  const say = (text) => lines.push('[' + tag + ']' + text);
  const pend = () => 'x=' + _orbPend.x.toFixed(4) + ' y=' + _orbPend.y.toFixed(4) + ' pan=' + _orbPend.pan;
  const [cx, cy] = probeCentre();
  settleOrbit();
  const dist = camera.position.distanceTo(camTarget);
  say(' panMul=' + Math.max(dist * 0.1, 1).toFixed(3) + ' camDist=' + dist.toFixed(3));
  const P0 = camera.position.clone(), T0 = camTarget.clone();
  say(' P0=' + V(P0) + ' T0=' + V(T0));
  probeMouse('mousedown', cx, cy, { button: 2, buttons: 2 });
  for (let k = 1; k <= 30; k++) { probeMouse('mousemove', cx + 12 * k, cy + 6 * k, { button: 2, buttons: 2 }); await nextFrame(); }
  probeMouse('mouseup', cx + 360, cy + 180, { button: 2 });
  await probeFrames(2);
  const P1 = camera.position.clone(), T1 = camTarget.clone();
  say(' sau pan   P1=' + V(P1) + ' T1=' + V(T1) + '   |P1-P0|=' + P1.distanceTo(P0).toFixed(4));
  say(' _orbPend sau pan: ' + pend());
  probeMouse('mousedown', cx, cy, { buttons: 1 });
  await nextFrame();
  const P2 = camera.position.clone(), T2 = camTarget.clone();
  say(' sau khi BAM (chua di chuot)  P2=' + V(P2) + ' T2=' + V(T2) + '  |P2-P1|=' + P2.distanceTo(P1).toFixed(4) + '  |T2-T1|=' + T2.distanceTo(T1).toFixed(4));
  say(' _orbPend sau khi bam: ' + pend());
  probeMouse('mousemove', cx + 2, cy, { buttons: 1 });
  await nextFrame();
  const P3 = camera.position.clone();
  say(' sau move 2px P3=' + V(P3) + '  |P3-P2|=' + P3.distanceTo(P2).toFixed(4));
  probeMouse('mouseup', cx + 2, cy);
  await probeFrames(90);
  const P4 = camera.position.clone();
  say(' sau khi het quan tinh P4=' + V(P4) + '  |P4-P3|=' + P4.distanceTo(P3).toFixed(4));
  say(' KET LUAN GIAT-KHI-BAM: |P2-P1|=' + P2.distanceTo(P1).toFixed(4) + ' (phai la 0 neu bam khong lam gi)');
  settleOrbit();
}

async function runSelftest(path) {
  const lines = [];
  const step = async (label, fn) => {
    let value;
    try { value = await fn(); } catch (e) { value = 'ERR ' + probeErr(e); }
    lines.push(probeText.stepLine(label, value));
  };
  await probeSelectionSteps(step);
  await probeClickSteps(step);
  await probeSectionSteps(step, lines);
  probeTreeLines(lines);
  try { await probePanPress('po', lines); } catch (e) { lines.push('[po] PROBE-ERR: ' + probeErr(e)); }
  const pickButton = document.getElementById('btn-select');
  try {
    if (!('tool' in PS)) lines.push('[po2] KHONG BAT DUOC PS.tool');
    else {
      PS.tool = true;
      pickButton?.classList.add('on');
      canvas.style.cursor = 'crosshair';
      await probePanPress('po2', lines);
    }
  } catch (e) { lines.push('[po2] PROBE-ERR: ' + probeErr(e)); }
  PS.tool = false;
  pickButton?.classList.remove('on');
  canvas.style.cursor = '';
  try {
    await nativeInvoke('write_text_file', { path, contents: lines.join('\n') });
  } catch (e) {
    try { await nativeInvoke('write_text_file', { path, contents: 'SELFTEST-ERR: ' + probeErr(e) }); } catch { /* ignored */ }
  }
  return lines;
}
