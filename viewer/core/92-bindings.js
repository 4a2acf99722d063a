// Page bindings: every control of the markup bound to its operation in one step, the side
// panels, the About dialog, the drag handle, and the theme start-up with the 3D background that
// follows it.
import { initShell, setTheme, getTheme } from './ui-shell/shell.js';

const PANEL_NAMES = ['tree', 'schedule', 'ucs', 'levels', 'bim', 'materials', 'dims', 'info', 'selection', 'display', 'labelsize'];
const SIDETAB_KEY = 'moxv.sidetab';
const DRAG_MIN_PX = 160;
const DRAG_MAX_PX = 500;

// Names of later tools may live on the page's global object or in the core's scope, and may not
// exist yet: a name that cannot be read counts as missing.
const bindOpt = (get) => { try { return get(); } catch { return undefined; } };
const bindCall = (name, get, ...args) => {
  const f = window[name] ?? bindOpt(get);
  return typeof f === 'function' ? f(...args) : undefined;
};

window.selectPanel = (name) => {
  if (!PANEL_NAMES.includes(name)) return;
  for (const n of PANEL_NAMES) document.getElementById(n + '-panel')?.classList.toggle('collapsed', n !== name);
  for (const t of document.querySelectorAll('.side-tab')) t.classList.toggle('active', t.dataset.panel === name);
  try { localStorage.setItem(SIDETAB_KEY, name); } catch { /* storage refused: the panel still shows */ }
  if (name === 'schedule') window.schedulePanelLoad?.();
};

// Collapses or expands one panel; the drawing axes follow their panel.
window.togglePanel = (name) => {
  const body = PANEL_NAMES.includes(name) ? document.getElementById(name + '-panel') : null;
  if (!body) return;
  const open = !body.classList.toggle('collapsed');
  if (name !== 'ucs') return;
  bindOpt(() => { ucsPanelOpen = open; });
  if (!open) bindCall('ucsCancelPick', () => ucsCancelPick);
};

window.openAbout = () => document.getElementById('about-overlay')?.classList.add('show');
window.closeAbout = () => document.getElementById('about-overlay')?.classList.remove('show');

// The 3D background is the canvas token of the mode in force.
function bindBackgroundFromTheme() {
  const c = getComputedStyle(document.documentElement).getPropertyValue('--jx-canvas').trim();
  if (c) scene.background = new THREE.Color(c);
  invalidate();
}
document.addEventListener('shell:theme', bindBackgroundFromTheme);
window.cycleTheme = () => setTheme(getTheme() === 'dark' ? 'light' : 'dark');

async function bindLevelsFromStacks() {
  if (typeof window.levelsFromStacks !== 'function') return;
  const n = await window.levelsFromStacks();
  // A failed save has told the user; no toast says the levels were made as if it had landed.
  try { await window.lvSave?.(); } catch { return; }
  showToast('Created ' + fmtInt(n ?? 0) + ' levels from floor stacks');
}

function bindSelectMore(op) {
  if (typeof window[op] !== 'function') return;
  showToast('Selected ' + fmtInt(window[op]('add') ?? 0) + ' more objects');
}

// Click -> operation. Operations are looked up at click time: later modules install or replace
// them after this step (the measurement tool takes over toggleDim and its siblings).
const BIND_CLICKS = [
  ['btn-close', () => window.closeModel?.()],
  ['btn-save', () => window.saveGLB?.()],
  ['btn-convert', () => window.openConvertModal?.()],
  ['btn-elevation', () => window.qw3dElevation?.open?.()],
  ['btn-png', () => window.exportPNG?.()],
  ['btn-about', () => window.openAbout()],
  ['btn-fit', () => window.fitAll?.()],
  ['btn-fitall', () => window.fitAllFull?.()],
  ['btn-reset', () => window.resetCam?.()],
  ['btn-top', () => window.viewTop?.()],
  ['btn-front', () => window.viewFront?.()],
  ['btn-back', () => window.viewBack?.()],
  ['btn-left', () => window.viewLeft?.()],
  ['btn-right', () => window.viewRight?.()],
  ['btn-ortho', () => window.toggleOrtho?.()],
  ['btn-sec', () => window.toggleSec?.()],
  ['btn-pick-tool', () => window.togglePickTool?.()],
  ['btn-split-fused', () => window.psSplitSelected?.()],
  ['btn-dim', (b) => window.toggleDim?.(b)],
  ['btn-dim-clear', () => bindCall('clearDimMode', () => clearDimMode)],
  ['btn-edge', (b) => window.toggleEdgeTool?.(b)],
  ['btn-area', (b) => window.toggleAreaTool?.(b)],
  ['btn-angle', (b) => window.toggleAngleTool?.(b)],
  ['btn-snap', (b) => window.toggleSnap?.(b)],
  ['btn-unit', () => window.toggleUnit?.()],
  ['btn-edges', (b) => window.toggleEdges?.(b)],
  ['btn-mat-show', () => window.showAllMaterials?.()],
  ['btn-mat-hide', () => window.hideAllMaterials?.()],
  ['btn-cvt-browse', () => window.cvtBrowse?.()],
  ['btn-cvt-close', () => window.closeConvertModal?.()],
  ['cvt-cancel', () => window.cvtCancel?.()],
  ['cvt-run', () => window.cvtRun?.()],
  ['cvt-open', () => window.cvtOpen?.()],
  ['btn-about-close', () => window.closeAbout()],
  ['btn-sb-clear', () => window.clrSec?.()],
  ['btn-sb-svg', () => window.exportSectionSVG?.()],
  ['btn-sb-dxf', () => window.exportSectionDXF?.()],
  ['clear-all-btn', () => window.clearAllDims?.()],
  ['lv-add', () => window.lvAdd?.()],
  ['lv-showall', () => { window.lvApply?.(null); bindCall('lvRender', () => lvRender); }],
  ['bim-sel-comp', () => bindSelectMore('selByComponent')],
  ['bim-sel-tag', () => bindSelectMore('selByTag')],
  ['bim-apply-comp', () => window.bimUseSelected?.('comp')],
  ['bim-apply-pid', () => window.bimUseSelected?.('pid')],
  ['bim-clear', () => window.bimClearSelPids?.()],
  ['bim-assign-el', () => window.bimAssignElement?.()],
  ['bim-assign-type', () => window.bimAssignType?.()],
  ['el-grp-btn', () => window.elGroupSelected?.()],
  ['el-ungrp-btn', () => window.elUngroupSelected?.()],
  ['el-ren-btn', () => window.elRenameSelected?.()],
  ['rvt-export-btn', () => window.revitExport?.()],
  ['rvt-lv-stacks-btn', () => bindLevelsFromStacks()],
  ['sch-csv', () => window.scheduleCSV?.()],
  ['ucs-pick', () => bindCall('ucsBeginPick', () => ucsBeginPick)],
  ['ucs-flip', () => window.ucsFlip?.()],
  ['ucs-org', () => window.ucsSetOrigin?.()],
  ['ucs-reset', () => window.ucsReset?.()],
];

const bindEl = (id) => document.getElementById(id);
function bindOn(id, type, fn) { bindEl(id)?.addEventListener(type, fn); }

function bindControls() {
  for (const [id, op] of BIND_CLICKS) bindOn(id, 'click', (ev) => op(ev.currentTarget));
  for (const tab of document.querySelectorAll('.side-tab')) tab.addEventListener('click', () => window.selectPanel(tab.dataset.panel));

  for (const id of ['sax', 'sflip']) bindOn(id, 'change', () => window.updSec?.());
  for (const id of ['ssl', 'sdep']) bindOn(id, 'input', () => window.updSec?.());
  bindOn('shh', 'input', () => window.updSecFromHeight?.());
  bindOn('exposure', 'input', (ev) => window.setExposure?.(ev.currentTarget.value));
  bindOn('keylight', 'input', (ev) => window.setKeyLight?.(ev.currentTarget.value));
  bindOn('label-scale', 'input', (ev) => window.setLabelScale?.(ev.currentTarget.value));
  const cat = bindEl('bim-cat');
  const cats = bindOpt(() => BIM_CATEGORIES);
  if (cat && Array.isArray(cats)) {
    for (const c of cats) { const o = document.createElement('option'); o.value = o.textContent = c; cat.appendChild(o); }
  }
  cat?.addEventListener('change', () => {
    const ifc = bindEl('bim-ifc');
    if (ifc) ifc.value = bindOpt(() => BIM_IFC)?.[cat.value] ?? 'IfcBuildingElementProxy';
  });
  for (const id of ['bim-desc', 'bim-omni']) {
    bindOn(id, 'keydown', (ev) => { if (ev.key === 'Enter') window.bimUseSelected?.('pid'); });
  }
  bindOn('ucs-ang', 'change', (ev) => window.ucsAngChange?.(ev.currentTarget.value));

  const about = bindEl('about-overlay');
  about?.addEventListener('click', (ev) => { if (ev.target === about) window.closeAbout(); });
}

// Handler attributes written in the markup would run beside the bound handlers.
function bindStripInlineHandlers() {
  for (const attr of ['onclick', 'onchange', 'oninput']) {
    for (const el of document.querySelectorAll('[' + attr + ']')) el.removeAttribute(attr);
  }
}

function bindResetSelection() {
  PS.selected.clear();
  PS.deleted = 0;
  psApplyHighlight();
  PS.tool = false;
  bindEl('btn-pick-tool')?.classList.remove('on');
  canvas.style.cursor = '';
  _mq = null;
  marqueeEl.style.display = 'none';
}

function bindRestorePanel() {
  let name = null;
  try { name = localStorage.getItem(SIDETAB_KEY); } catch { name = null; }
  window.selectPanel(PANEL_NAMES.includes(name) ? name : 'info');
}

// The side panel's width follows the drag handle (not stored).
let bindDrag = null;
function bindDragHandle() {
  const handle = bindEl('drag-right');
  const panel = bindEl('right-panel');
  if (!handle || !panel) return;
  handle.addEventListener('mousedown', (ev) => {
    if (ev.button !== 0) return;
    ev.preventDefault();
    bindDrag = { x: ev.clientX, w: panel.getBoundingClientRect().width };
  });
  window.addEventListener('mousemove', (ev) => {
    if (!bindDrag) return;
    const w = Math.min(DRAG_MAX_PX, Math.max(DRAG_MIN_PX, bindDrag.w + ev.clientX - bindDrag.x));
    panel.style.width = w + 'px';
  });
  window.addEventListener('mouseup', () => { bindDrag = null; });
}

bindControls();
bindStripInlineHandlers();
bindResetSelection();
bindRestorePanel();
bindDragHandle();
initShell();
