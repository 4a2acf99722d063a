// Theme modes of the page: light (the default), dark and high contrast, kept in local storage
// and announced to the page with the "shell:theme" document event.
const MODES = ['light', 'dark', 'hc'];
const STORE_KEY = 'quenwick3d-jx-mode';
let current = 'light';

function applyMode(mode) {
  const root = document.documentElement;
  if (!root.hasAttribute('data-jx-app')) root.setAttribute('data-jx-app', 'kelvo');
  if (mode === 'light') root.removeAttribute('data-jx-mode');
  else root.setAttribute('data-jx-mode', mode);
  root.setAttribute('data-theme', mode === 'light' ? 'light' : 'dark');
  current = mode;
}

function announce(mode) {
  document.dispatchEvent(new CustomEvent('shell:theme', { detail: { theme: mode, mode } }));
}

export function getTheme() {
  return current;
}

export function setTheme(name) {
  if (!MODES.includes(name)) return;
  applyMode(name);
  document.getElementById('btn-theme')?.setAttribute('data-mode', name);
  try { localStorage.setItem(STORE_KEY, name); } catch { /* kept for this page load only */ }
  announce(name);
}

export function cycleMode() {
  const next = MODES[(MODES.indexOf(current) + 1) % MODES.length];
  setTheme(next);
  return next;
}

// The options argument is accepted for callers that pass one; nothing in it is used.
export function initShell(options) { // eslint-disable-line no-unused-vars
  let stored = null;
  try { stored = localStorage.getItem(STORE_KEY); } catch { stored = null; }
  const mode = MODES.includes(stored) ? stored : 'light';
  applyMode(mode);
  announce(mode);
  document.getElementById('btn-theme')?.addEventListener('click', () => cycleMode());
}

window.__fenicTheme = { set: setTheme, get: getTheme, cycle: cycleMode };
