// Start-up status and watchdog: the first script of the page, so the user never looks at an
// empty window when a module fails to import, the 3D engine cannot start, or start-up stalls.
(function () {
  'use strict';
  const WATCHDOG_MS = 20000;
  let ready = false;

  function readerStatus(state, message) {
    const ov = document.getElementById('overlay');
    if (!ov) return;
    ov.setAttribute('data-state', state);
    ov.setAttribute('aria-busy', state === 'loading' ? 'true' : 'false');
    if (typeof message === 'string' && message !== '') {
      const msg = ov.querySelector('.ov-msg');
      if (msg) msg.textContent = message;
    }
    if (state === 'hidden') ov.classList.add('hd');
    else ov.classList.remove('hd');
  }

  function readerEngineError(reason) {
    readerStatus('error', '3D engine could not start: ' + reason);
  }

  window.readerStatus = readerStatus;
  window.readerEngineError = readerEngineError;

  const watchdog = setTimeout(() => {
    if (!ready) readerEngineError('initialization did not finish. Check WebGL support and restart the app.');
  }, WATCHDOG_MS);

  document.addEventListener('reader:ready', () => {
    ready = true;
    clearTimeout(watchdog);
    readerStatus('idle', 'Drop a .glb, .skp or .ifc file, or click Open.');
  }, { once: true });

  // Capturing phase: a script element that fails to load fires a non-bubbling error event.
  window.addEventListener('error', (ev) => {
    if (ready) return;
    const t = ev.target;
    const isScript = t && t.tagName === 'SCRIPT';
    if (!ev.error && !isScript) return;
    readerEngineError(ev.message || 'a required script could not load.');
  }, true);

  window.addEventListener('unhandledrejection', (ev) => {
    if (ready) return;
    const r = ev.reason;
    readerEngineError(r && r.message ? r.message : String(r));
  });
})();
