import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { installMeasure } from './reader-measure.js';
import { registerElevation } from './qw3d-elevation.js';

// Handles to the desktop shell. The start-page rewrite replaces the two statements below byte
// for byte: keep them exactly as they stand.
const IS_DESKTOP = !!window.__MOXILYN_BRIDGE__;
const nativeInvoke = window.__MOXILYN_BRIDGE__?.invoke;
const nativeListen = window.__MOXILYN_BRIDGE__?.listen;
const nativeConvertFileSrc = window.__MOXILYN_BRIDGE__?.convertFileSrc;
const nativeOpen = (options) => nativeInvoke('plugin:dialog|open', { options });

const BUILD_ID_PATH = 'C:\\build\\build-id.txt';
const ERROR_LOG_PATH = 'C:\\build\\moxilyn-errors.log';
const TEXDIAG_PATH = 'C:\\build\\texdiag.log';

if (IS_DESKTOP && nativeInvoke) {
  nativeInvoke('write_text_file', {
    path: BUILD_ID_PATH,
    contents: 'BUILD 2026-08-24 \u2014 section-depth:true \u2014 fine-slider:true \u2014 projected-lines:true\n',
  }).catch(() => console.log('build-id write failed'));
}

// Appends go one after another through append_text_file, so two errors in one tick keep both
// lines (a read-then-write pair would let the second write drop the first line).
let _errChain = Promise.resolve();
async function _errLog(prefix, msg) {
  const line = '[' + new Date().toISOString() + '] ' + prefix + ': ' + msg + '\n';
  if (IS_DESKTOP && nativeInvoke) {
    const step = _errChain.then(() => nativeInvoke('append_text_file', { path: ERROR_LOG_PATH, contents: line }))
      .catch(() => {});
    _errChain = step;
    await step;
  }
  console.error(prefix + ':', msg);
}
window._errLog = _errLog;
const _errText = (e, fallback) => (e && e.stack) || (e && e.message) || String(fallback ?? e);
window.addEventListener('error', (ev) => { _errLog('uncaught', _errText(ev.error, ev.message || ev)); });
window.addEventListener('unhandledrejection', (ev) => { _errLog('promise', _errText(ev.reason)); });

// Performance counters of the diagnostics harness; feeders test `on` before reading the clock.
const PERF = { on: false, pickN: 0, pickMs: 0, wheelN: 0, wheelMs: 0, frames: 0, frameTimes: [] };
let _perfLastFrame = null;
function perfReset() {
  PERF.pickN = PERF.pickMs = PERF.wheelN = PERF.wheelMs = PERF.frames = 0;
  PERF.frameTimes = [];
  _perfLastFrame = null;
}

// One pending hide timer (window._vt): a new message replaces the old one and restarts the
// 3000 ms.
function showToast(msg) {
  const t = document.getElementById('vtoast');
  if (!t) return;
  t.textContent = String(msg);
  t.classList.remove('hd');
  clearTimeout(window._vt);
  window._vt = setTimeout(() => t.classList.add('hd'), 3000);
}
window.showToast = showToast;

const fmtInt = (n) => Math.round(n).toLocaleString();
const fileNameOf = (p) => String(p).split(/[\\/]/).pop();
const status = (state, msg) => window.readerStatus?.(state, msg);
