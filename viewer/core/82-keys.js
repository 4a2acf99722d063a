// Shortcut keys of the 3D view: undo and redo, the measuring modes, snapping, Escape.
const KEY_TOOLS = {
  d: ['toggleDim', 'btn-dim'],
  a: ['toggleAreaTool', 'btn-area'],
  g: ['toggleAngleTool', 'btn-angle'],
  s: ['toggleSnap', 'btn-snap'],
};

function escapeTools() {
  if (PS.tool) window.togglePickTool();
  _mq = null;
  marqueeEl.style.display = 'none';
  window.closeAbout?.();
  ucsCancelPick();
  window.clearDimMode();
  window.clearSelection?.();
  window.clearClusterSelection?.();
}

document.addEventListener('keydown', (ev) => {
  const t = ev.target;
  const typing = t && (t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.tagName === 'TEXTAREA' || t.isContentEditable);
  if (typing && ev.key !== 'Escape') return;
  const key = String(ev.key ?? '').toLowerCase();
  // Only Ctrl/Cmd with Z and Y are taken; Ctrl+A and the like fall through to the plain keys.
  if (ev.ctrlKey || ev.metaKey) {
    if (key === 'z' && !ev.shiftKey) { ev.preventDefault(); window.psUndo?.(); return; }
    if (key === 'y' || (key === 'z' && ev.shiftKey)) { ev.preventDefault(); window.psRedo?.(); return; }
  }
  if (key === 'escape') { escapeTools(); return; }
  const tool = KEY_TOOLS[key];
  if (tool) window[tool[0]]?.(document.getElementById(tool[1]));
});
