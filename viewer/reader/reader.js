// Reader shell: the product's face over the viewer core. A header with the word mark and four
// menus, the toolbar, the open road that converts .skp and .ifc files before the core loads
// them, recent models, community links and the three-tab side bar. Everything waits for the
// core's "reader:ready" event, because it needs window.reader and the core's elements.
(function () {
  'use strict';

  // Links of the community service are recognised by this address prefix.
  const COMMUNITY_PREFIX = 'https://discord.';
  const LOAD_LIMIT_MS = 120000;
  const RECENT_SHOWN = 10;
  const OPEN_FILTERS = [{ name: '3D models', extensions: ['glb', 'gltf', 'skp', 'ifc'] }];

  const configPromise = fetch('./reader-config.json').then((r) => {
    if (!r.ok) throw new Error('reader-config.json: HTTP ' + r.status);
    return r.json();
  });
  // Awaited by init; a failure is reported there, not as an unhandled rejection.
  configPromise.catch(() => {});
  let config = null;

  const nativeBridge = () => window.__MOXILYN_BRIDGE__ || null;
  const invoke = (cmd, args) => nativeBridge().invoke(cmd, args);
  const nativeListen = () => window.__MOXILYN__?.event?.listen ?? null;
  const status = (state, msg) => window.readerStatus?.(state, msg);
  const fileName = (p) => String(p).split(/[\\/]/).pop();
  // A command failure arrives as a plain text; an error without a message still says something.
  const errText = (e) => {
    if (e && typeof e.message === 'string' && e.message) return e.message;
    const t = e === undefined || e === null ? '' : String(e);
    return t || 'unknown error';
  };
  const el = (tag, props, ...children) => {
    const n = document.createElement(tag);
    if (props) for (const [k, v] of Object.entries(props)) {
      if (k === 'text') n.textContent = v;
      else if (k === 'dataset') Object.assign(n.dataset, v);
      else n.setAttribute(k, v);
    }
    n.append(...children);
    return n;
  };

  // Toolbar icons: single-path line drawings on a 24 x 24 view box.
  const ICONS = {
    close: 'M6 6l12 12 M18 6L6 18',
    open: 'M3 7h7l2 3h9l-3 10H3z M3 7V4h7l2 3',
    fit: 'M8 3H3v5 M16 3h5v5 M3 16v5h5 M21 16v5h-5 M8 8h8v8H8z',
    select: 'M4 4h6 M4 4v6 M20 4h-6 M20 4v6 M4 20h6 M4 20v-6 M20 20h-6 M20 20v-6',
    measure: 'M3 16L16 3l5 5L8 21z M8 11l3 3 M12 7l3 3',
    section: 'M4 4h16v16H4z M2 12h20',
    hide: 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12 M3 3l18 18',
    feedback: 'M3 4h18v13H9l-6 4z M7 8h10 M7 12h7',
  };
  function icon(name) {
    const NS = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(NS, 'svg');
    for (const [k, v] of [['viewBox', '0 0 24 24'], ['width', '24'], ['height', '24'], ['aria-hidden', 'true'],
      ['fill', 'none'], ['stroke', 'currentColor'], ['stroke-width', '1.9'], ['stroke-linecap', 'round'], ['stroke-linejoin', 'round']]) {
      svg.setAttribute(k, v);
    }
    const path = document.createElementNS(NS, 'path');
    path.setAttribute('d', ICONS[name]);
    svg.appendChild(path);
    return svg;
  }

  const MENUS = [
    ['File', [['Open…', 'open'], ['Open recent', 'recent'], ['Close model', 'btn-close'], ['Convert to GLB…', 'btn-convert'],
      ['Export GLB…', 'btn-save'], ['Export PNG…', 'btn-png']]],
    ['View', [['Fit model', 'btn-fit'], ['Reset camera', 'btn-reset'], ['Top', 'btn-top'], ['Front', 'btn-front'],
      ['Perspective / Orthographic', 'btn-ortho'], ['Solid render', 'solid'], ['Wireframe render', 'wireframe'],
      ['Sections', 'btn-sec'], ['Light / Dark / High contrast', 'btn-theme']]],
    ['Tools', [['Select objects', 'select'], ['Measure distance', 'btn-dim'], ['Measure area', 'btn-area'],
      ['Measure angle', 'btn-angle'], ['Section', 'btn-sec'], ['Hide selected', 'hide'], ['Isolate selected', 'isolate'],
      ['Show all', 'show']]],
    ['Help', [['Send Feedback', 'feedback'], ['Join Discord', null], ['About Quenwick 3D', 'btn-about']]],
  ];
  const TOOLS = [['Open', 'open', 'open'], ['Fit', 'btn-fit', 'fit'], ['Select', 'select', 'select'],
    ['Measure', 'btn-dim', 'measure'], ['Section', 'btn-sec', 'section'], ['Elevation', 'btn-elevation', 'section'],
    ['Hide', 'hide', 'hide'], ['Isolate', 'isolate', 'fit'], ['Show all', 'show', 'fit'], ['Close', 'btn-close', 'close'],
    ['Feedback', 'feedback', 'feedback']];

  const allMenus = () => document.querySelectorAll('details[name="reader-menu"]');
  const closeMenus = () => { for (const d of allMenus()) d.open = false; };

  function communityLink() {
    return el('a', { href: config.discordUrl, target: '_blank', rel: 'noopener', class: 'reader-community', text: 'Join Discord' });
  }

  function buildHeader() {
    const nav = el('nav', { 'aria-label': 'Main menu', class: 'reader-menubar' });
    for (const [title, entries] of MENUS) {
      const menu = el('div', { class: 'menu' });
      for (const [label, action] of entries) {
        if (action) menu.appendChild(el('button', { type: 'button', dataset: { action }, text: label }));
        else menu.appendChild(el('a', { href: config.discordUrl, target: '_blank', rel: 'noopener', text: label }));
      }
      const d = el('details', { name: 'reader-menu' }, el('summary', { text: title }), menu);
      d.addEventListener('toggle', () => {
        if (d.open) for (const other of allMenus()) if (other !== d) other.open = false;
      });
      nav.appendChild(d);
    }
    nav.appendChild(el('button', { type: 'button', dataset: { action: 'btn-about' }, text: 'About' }));
    const brand = el('div', { class: 'reader-brand' }, el('img', { src: 'brand/logo-3d.svg', alt: 'Quenwick 3D' }),
      el('span', { text: 'Quenwick 3D' }));
    const header = el('header', { id: 'reader-header' }, brand, nav);
    document.getElementById('app').prepend(header);
  }

  function buildToolbar() {
    const bar = document.getElementById('topbar');
    const title = document.getElementById('file-title');
    for (const [label, action, ic] of TOOLS) {
      const b = el('button', { type: 'button', class: 'reader-tool', dataset: { action } }, icon(ic), el('span', { text: label }));
      bar.insertBefore(b, title);
    }
  }

  function reduceSideTabs() {
    const names = { tree: 'Model tree', info: 'Properties', dims: 'Measurements' };
    const kept = {};
    for (const tab of [...document.querySelectorAll('.side-tab')]) {
      const name = tab.dataset.panel;
      if (names[name]) { tab.textContent = names[name]; kept[name] = tab; } else tab.remove();
    }
    for (const name of ['info', 'dims']) if (kept[name]) kept[name].parentNode.appendChild(kept[name]);
    window.selectPanel?.('tree');
  }

  function welcomeScreen() {
    const ov = document.getElementById('overlay');
    if (!ov) return;
    ov.prepend(el('img', { src: 'brand/logo-3d.svg', alt: 'Quenwick 3D', class: 'ov-logo' }));
    const link = communityLink();
    // Neither the overlay's click-to-open nor the document's link routing sees this click.
    link.addEventListener('click', (ev) => ev.stopPropagation());
    ov.appendChild(link);
  }

  // Loads a file object through the bridge; settles with this load's own outcome only.
  function loadModel(file, limit = LOAD_LIMIT_MS) {
    return new Promise((resolve, reject) => {
      let pending = true;
      let timer = null;
      const done = (fn, v) => {
        window.removeEventListener('reader-loaded', onLoaded);
        window.removeEventListener('reader-load-error', onError);
        clearTimeout(timer);
        fn(v);
      };
      // The core's GLB road answers the outcome of its own load, so the events of another load
      // never settle this one; the IFC road is followed by its events (an event of another load
      // names another file, or comes while this call is no longer running).
      const ownOutcome = !/\.ifc$/i.test(file.name);
      const onLoaded = (ev) => { if (!ownOutcome && ev.detail?.name === file.name) done(resolve, ev.detail); };
      const onError = (ev) => { if (!ownOutcome && pending) done(reject, new Error(String(ev.detail))); };
      window.addEventListener('reader-loaded', onLoaded);
      window.addEventListener('reader-load-error', onError);
      if (limit) timer = setTimeout(() => done(reject, new Error('Model loading timed out.')), limit);
      let call;
      try {
        call = Promise.resolve(window.reader.load(file));
      } catch (e) {
        done(reject, e);
        return;
      }
      call.then((r) => {
        pending = false;
        if (r && typeof r.loaded === 'boolean') done(r.loaded ? resolve : reject, r.loaded ? r.detail : new Error(String(r.detail)));
      }, (e) => { pending = false; done(reject, e); });
    });
  }

  function wrapOpen() {
    const coreOpen = window.reader.open;
    window.reader.open = async function () {
      if (!nativeBridge()) { coreOpen.call(window.reader); return; }
      try {
        let path = await invoke('plugin:dialog|open', { options: { multiple: false, filters: OPEN_FILTERS } });
        if (Array.isArray(path)) path = path[0];
        if (!path) return;
        await window.reader.openPath(path);
      } catch (e) {
        status('error', 'Could not open file: ' + errText(e));
      }
    };
  }

  async function convertIfc(path) {
    const listen = nativeListen();
    let unlisten = null;
    try {
      if (listen) {
        unlisten = await listen('convert://progress', (ev) => {
          const m = /^PROGRESS ([0-9]+) ([\s\S]*)$/.exec(String(ev?.payload ?? ''));
          if (m) status('loading', 'Preparing IFC (' + m[1] + '%) \u2014 ' + m[2]);
        });
      }
      const r = await invoke('convert_ifc', { path });
      return r.glb;
    } finally {
      if (typeof unlisten === 'function') unlisten();
    }
  }

  function wrapOpenPath() {
    const coreOpenPath = window.reader.openPath;
    window.reader.openPath = async function (path) {
      const given = path;
      status('loading', 'Opening ' + fileName(path) + '\u2026');
      try {
        let p = String(path);
        if (/\.ifc$/i.test(p)) p = await convertIfc(p);
        if (/\.skp$/i.test(p)) {
          const r = await invoke('convert_skp', { path: p, textures: true, edges: true, keepHidden: false, batchThreshold: 2 });
          p = r.glb;
        }
        if (/\.(glb|gltf)$/i.test(p)) return await coreOpenPath(p);
        const res = await fetch(nativeBridge().convertFileSrc(p));
        if (!res.ok) throw new Error('HTTP ' + res.status);
        const blob = await res.blob();
        const file = new File([blob], fileName(p));
        return await loadModel(file, /\.ifc$/i.test(p) ? 0 : LOAD_LIMIT_MS);
      } catch (e) {
        status('error', 'Could not open ' + given + ': ' + errText(e));
        throw e;
      }
    };
  }

  function run(id) {
    const R = window.reader;
    switch (id) {
      case 'open': return R.open();
      case 'select': return window.togglePickTool?.();
      case 'feedback': return openFeedback();
      case 'recent': return showRecent();
      case 'solid': case 'wireframe': return R.render(id);
      case 'hide': case 'isolate': {
        if (R.ifc?.action?.(id)) return undefined;
        const n = R.visibility(id);
        const line = document.getElementById('tree-sel');
        if (!n) { if (line) line.textContent = 'Select an object in Model tree first.'; return undefined; }
        R.clearSelection();
        if (line) line.textContent = (id === 'hide' ? 'Hidden: ' : 'Isolated: ') + Number(n).toLocaleString() + ' objects';
        return undefined;
      }
      case 'show': {
        if (R.ifc?.action?.('show')) return undefined;
        R.visibility('show');
        const live = (window.psState?.().entries ?? []).filter((e) => e.alive).length;
        const line = document.getElementById('tree-sel');
        if (line) line.textContent = 'Showing all ' + live.toLocaleString() + ' objects';
        return undefined;
      }
      default: return document.getElementById(id)?.click();
    }
  }

  function bindActions() {
    document.addEventListener('click', (ev) => {
      const target = ev.target instanceof Element ? ev.target : null;
      const actionEl = target?.closest('[data-action]');
      if (actionEl) {
        const r = run(actionEl.dataset.action);
        if (r && typeof r.catch === 'function') r.catch((e) => console.warn('[reader] action failed:', errText(e)));
        closeMenus();
      } else if (!target?.closest('summary')) {
        closeMenus();
      }
    });
    document.addEventListener('keydown', (ev) => {
      if (ev.key === 'Escape') closeMenus();
      if (ev.key === 'o' && (ev.ctrlKey || ev.metaKey)) {
        ev.preventDefault();
        window.reader.open();
      }
    });
    document.addEventListener('click', (ev) => {
      const a = ev.target instanceof Element ? ev.target.closest('a[href]') : null;
      if (!a || !a.href.startsWith(COMMUNITY_PREFIX) || !nativeBridge()) return;
      ev.preventDefault();
      openExternal(a.href);
    });
  }

  async function openExternal(url) {
    if (!nativeBridge()) { window.open(url, '_blank', 'noopener'); return; }
    try {
      await invoke('plugin:shell|open', { path: url });
    } catch {
      window.alert('Could not open your browser. Please try again.');
    }
  }
  function openFeedback() { return openExternal(config.feedbackUrl); }

  // The Model tree lists the meshes when the model has no tree of its own.
  function wrapTreePanel() {
    const inner = window.treePanelLoad;
    window.treePanelLoad = function (...args) {
      if (typeof inner === 'function') inner.apply(this, args);
      if (window.TREE?.nodes?.length) return;
      const sec = document.getElementById('tree-tree-sec');
      if (sec) { sec.hidden = false; sec.style.display = ''; }
      const note = document.getElementById('tree-nohier');
      if (note) { note.hidden = true; note.style.display = 'none'; }
      const list = document.getElementById('tree-list');
      if (!list) return;
      list.replaceChildren();
      window.reader.meshes().forEach((mesh, i) => {
        const b = el('button', { type: 'button', class: 'tree-mesh-btn', text: mesh.name || 'Mesh ' + (i + 1) });
        b.addEventListener('click', () => {
          window.reader.selectMesh(mesh);
          const line = document.getElementById('tree-sel');
          if (line) line.textContent = 'Selected: ' + b.textContent;
        });
        list.appendChild(b);
      });
    };
  }

  // Recent models: IndexedDB "quenwick3d", store "recent" keyed by file name; the file object
  // itself is kept, so its bytes survive a restart.
  function recentDb() {
    return new Promise((resolve, reject) => {
      const rq = indexedDB.open('quenwick3d', 1);
      rq.onupgradeneeded = () => rq.result.createObjectStore('recent', { keyPath: 'name' });
      rq.onsuccess = () => resolve(rq.result);
      rq.onerror = () => reject(rq.error);
    });
  }
  async function recentTx(mode, fn) {
    const db = await recentDb();
    try {
      return await new Promise((resolve, reject) => {
        const tx = db.transaction('recent', mode);
        const rq = fn(tx.objectStore('recent'));
        tx.oncomplete = () => resolve(rq?.result);
        tx.onerror = () => reject(tx.error);
        tx.onabort = () => reject(tx.error);
      });
    } finally {
      db.close();
    }
  }
  const putRecent = (file) => recentTx('readwrite', (s) => s.put({ name: file.name, file, time: Date.now() }));
  const listRecent = async () => ((await recentTx('readonly', (s) => s.getAll())) ?? [])
    .sort((a, b) => b.time - a.time).slice(0, RECENT_SHOWN);

  function installRecorder() {
    document.addEventListener('change', (ev) => {
      const input = ev.target;
      if (!(input instanceof HTMLInputElement) || input.type !== 'file') return;
      for (const f of Array.from(input.files ?? [])) {
        if (!/\.(glb|gltf)$/i.test(f.name)) continue;
        putRecent(f).catch(() => window.alert('Could not save recent model: local storage is full.'));
      }
    }, true);
  }

  async function showRecent() {
    let dlg = document.getElementById('recent-dialog');
    if (!dlg) {
      dlg = el('dialog', { id: 'recent-dialog' });
      document.body.appendChild(dlg);
    }
    let records = [];
    try { records = await listRecent(); } catch (e) { console.warn('[reader] recent models unreadable:', errText(e)); }
    dlg.replaceChildren(el('h2', { text: 'Open recent' }));
    const list = el('div', { class: 'recent-list' });
    for (const r of records) {
      const b = el('button', { type: 'button', class: 'recent-item', text: r.name });
      b.addEventListener('click', () => {
        dlg.close();
        Promise.resolve(window.reader.load(r.file)).catch((e) => console.warn('[reader] recent load failed:', errText(e)));
      });
      list.appendChild(b);
    }
    if (!records.length) list.appendChild(el('p', { text: 'No recent models yet.' }));
    const close = el('button', { type: 'button', text: 'Close' });
    close.addEventListener('click', () => dlg.close());
    dlg.append(list, el('div', { class: 'dlg-btns' }, close));
    if (!dlg.open) dlg.showModal();
  }

  async function init() {
    try {
      config = await configPromise;
      for (const v of document.querySelectorAll('.about-version')) v.textContent = 'Version ' + config.version;
      wrapOpen();
      wrapOpenPath();
      welcomeScreen();
      document.title = 'Quenwick 3D ' + config.version;
      buildHeader();
      buildToolbar();
      reduceSideTabs();
      bindActions();
      wrapTreePanel();
      for (const f of document.querySelectorAll('[data-action="feedback"]')) f.title = 'Report a bug or suggest a feature on our Discord';
      const firstLink = document.querySelector('#reader-header nav a');
      if (firstLink) firstLink.href = config.discordUrl;
      document.getElementById('about-scroll')?.appendChild(communityLink());
      installRecorder();
      const picker = document.querySelector('body > input[type="file"]');
      if (picker && !/\.skp/.test(picker.accept)) picker.accept += ',.skp';
    } catch (e) {
      status('error', 'Quenwick 3D could not finish starting: ' + errText(e));
    }
  }

  document.addEventListener('reader:ready', () => { init(); }, { once: true });
  window.readerShell = { run, loadModel, showRecent, openExternal, openFeedback };
})();
