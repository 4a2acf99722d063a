// Convert dialog: .skp to .glb with the user's options, a live log of the converter's lines, a
// progress bar, cancel, and the result with "Open now"; a chosen .glb only gets its sizes shown.
const CVT_WARN_TEXT = 'Conversion keeps SketchUp components as GPU instances instead of flattening them. ' +
  'Measured on a 460 MB file: 28 s, 10 GB peak RAM, 2.48 M unique triangles, 221 MB output. ' +
  'Very large models need headroom \u2014 close other heavy apps first. Continue?';
const CVT_LARGE_MB = 900;
// Each output line moves the bar by this much, up to the cap, until the conversion answers.
const CVT_STEP_PCT = 2;
const CVT_CAP_PCT = 90;

let cvtPath = '';
let cvtOutput = '';
const cvtEl = (id) => document.getElementById(id);
const cvtShow = (id, on) => { const e = cvtEl(id); if (e) e.hidden = !on; };

function cvtLogAppend(text) {
  const log = cvtEl('cvt-log');
  if (!log) return;
  log.append(document.createTextNode(text));
  log.scrollTop = log.scrollHeight;
}
function cvtSetFill(pct) {
  const fill = cvtEl('cvt-prog-fill');
  if (fill) fill.style.width = pct + '%';
}

window.openConvertModal = () => {
  cvtPath = '';
  const field = cvtEl('cvt-path');
  if (field) field.value = '';
  for (const id of ['cvt-info', 'cvt-warn', 'cvt-prog', 'cvt-log', 'cvt-result', 'cvt-cancel', 'cvt-run', 'cvt-open']) cvtShow(id, false);
  cvtEl('cvt-log')?.replaceChildren();
  cvtSetFill(0);
  cvtEl('cvt-overlay')?.classList.add('show');
};

window.closeConvertModal = () => cvtEl('cvt-overlay')?.classList.remove('show');

window.cvtBrowse = async () => {
  if (!IS_DESKTOP || !nativeInvoke) { showToast('Converting needs the Quenwick 3D desktop program'); return; }
  let path;
  try {
    path = await nativeOpen({ multiple: false, filters: [{ name: 'SKP or GLB', extensions: ['skp', 'glb'] }] });
  } catch (e) {
    console.warn('[convert] open dialog failed:', e?.message ?? e);
    return;
  }
  if (Array.isArray(path)) path = path[0];
  if (typeof path !== 'string' || !path) return;
  cvtPath = path;
  const field = cvtEl('cvt-path');
  if (field) field.value = path;
  const info = cvtEl('cvt-info');
  if (/\.glb$/i.test(path)) {
    // A .glb is never converted: whatever the probe answers, Convert must not stay offered
    // from an earlier .skp choice.
    cvtShow('cvt-warn', false);
    cvtShow('cvt-run', false);
    try {
      const p = await nativeInvoke('probe_glb', { path });
      if (cvtPath !== path) return;
      info.textContent = 'Size: ' + Number(p.total_mb).toFixed(1) + ' MB\nJSON chunk: ' + Number(p.json_mb).toFixed(1) + ' MB';
    } catch {
      if (cvtPath !== path) return;
      info.textContent = 'Could not probe file.';
    }
    cvtShow('cvt-info', true);
    return;
  }
  cvtShow('cvt-info', false);
  const warn = cvtEl('cvt-warn');
  if (warn) warn.textContent = CVT_WARN_TEXT;
  cvtShow('cvt-warn', true);
  cvtShow('cvt-run', true);
};

function cvtOptions() {
  return {
    textures: !!cvtEl('cvt-textures')?.checked,
    edges: !!cvtEl('cvt-edges')?.checked,
    keepHidden: !!cvtEl('cvt-hidden')?.checked,
    batchThreshold: cvtEl('cvt-opt-fast')?.checked ? 8 : 2,
  };
}

window.cvtRun = async () => {
  if (!cvtPath || !IS_DESKTOP || !nativeInvoke) return;
  const path = cvtPath;
  cvtShow('cvt-run', false);
  cvtShow('cvt-cancel', true);
  cvtShow('cvt-prog', true);
  cvtShow('cvt-log', true);
  cvtEl('cvt-log')?.replaceChildren();
  cvtShow('cvt-result', false);
  cvtShow('cvt-open', false);
  cvtSetFill(0);
  let lines = 0;
  let unlisten = null;
  const stop = () => { if (typeof unlisten === 'function') unlisten(); unlisten = null; };
  try {
    if (nativeListen) {
      unlisten = await nativeListen('convert://progress', (ev) => {
        cvtLogAppend(String(ev?.payload ?? '') + '\n');
        lines++;
        cvtSetFill(Math.min(CVT_CAP_PCT, CVT_STEP_PCT * lines));
      });
    }
    const r = await nativeInvoke('convert_skp', { path, ...cvtOptions() });
    stop();
    cvtSetFill(100);
    cvtShow('cvt-cancel', false);
    const result = cvtEl('cvt-result');
    if (result) result.textContent = 'Done in ' + Number(r.seconds).toFixed(1) + 's\nOutput: ' + r.glb;
    cvtShow('cvt-result', true);
    cvtOutput = r.glb;
    cvtShow('cvt-open', true);
    nativeInvoke('probe_glb', { path: r.glb }).then((p) => {
      if (result && p && p.total_mb > CVT_LARGE_MB) {
        result.append('\nThis file is very large. If it fails to open, convert again with "Smaller file", or turn off "SketchUp edges".');
      }
    }).catch(() => {});
  } catch (e) {
    stop();
    cvtShow('cvt-cancel', false);
    cvtLogAppend('\n\nError: ' + (e?.message ?? String(e)));
    cvtSetFill(0);
  }
};

window.cvtCancel = async () => {
  try { await nativeInvoke?.('cancel_convert', {}); } catch { /* the child may have ended already */ }
  cvtShow('cvt-cancel', false);
  cvtLogAppend('\nCancelled.');
};

window.cvtOpen = () => {
  const path = cvtOutput;
  window.closeConvertModal();
  if (path) Promise.resolve(loadFileFromPath(path)).catch((e) => console.warn('[convert] open failed:', e?.message ?? e));
};
