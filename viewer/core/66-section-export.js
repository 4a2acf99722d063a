// Section drawing export: the current section as an R12 DXF or an SVG sheet, written through the
// native text-file commands in chunks (a download in a plain browser), with hidden-line removal
// against a depth image of the model and an audit of what was kept.
import * as secJoin from './tools/section-join.js';
import * as secAudit from './tools/section-audit.js';
import * as secHlr from './tools/section-hlr.js';
import * as secDxf from './tools/section-dxf.js';
import * as secSvg from './tools/section-svg.js';
import * as secChunks from './tools/chunked-text.js';

const EXPORT_DEBUG_PATH = 'C:\\build\\export-debug.log';
const SECTION_AUDIT_PATH = 'C:\\build\\section-audit.log';
const SEC_DERIVED_TOAST = 'Warning: model has no real edges \u2014 visible lines are derived from triangles, so curved surfaces will be MISSING LINES. Re-convert with the newer ductrel.';
const SEC_CUT_CAP_TOAST = 'Warning: hit the 2,000,000 cut-line cap \u2014 the drawing is MISSING CUT LINES.';
// The locale's digit grouping, as toLocaleString gives it, without building a formatter per call.
const SEC_NUM = new Intl.NumberFormat();
window.__moxvExportPath = window.__moxvExportPath ?? '';
window._lastSectionStat = window._lastSectionStat ?? null;

function secOverlayText(text) {
  const msg = overlay.querySelector('.ov-msg');
  if (msg) msg.textContent = text;
}

// The minimum chain length field: empty, unreadable, negative or infinite gives 0.
function secMinLen() {
  const t = String(secEl('smin')?.value ?? '').trim();
  const v = t === '' ? NaN : Number(t);
  return Number.isFinite(v) && v > 0 ? v : 0;
}

// Removes hidden projected lines with one depth render of the model alone, seen from the cut
// plane into the kept band: faces of both sides, no clipping, nothing but the model's meshes.
function sectionHlr(viewPolys, cut2d, view2d, basis) {
  const frame = secHlr.hlrFrame(cut2d, view2d);
  if (!frame) return viewPolys;
  let res = secHlr.HLR_RES, buf;
  try { buf = new Uint8Array(res * res * 4); } catch { res = secHlr.HLR_RES_FALLBACK; buf = new Uint8Array(res * res * 4); }
  const b = { u: secVec(basis.u), v: secVec(basis.v), n: secVec(basis.n) };
  const cam = secHlr.hlrCamera(b, secPlane.constant, frame, secDepth);
  const view = new THREE.OrthographicCamera(cam.left, cam.right, cam.top, cam.bottom, cam.near, cam.far);
  view.position.set(...cam.position);
  view.up.set(...cam.up);
  view.lookAt(...cam.target);
  view.updateMatrixWorld();
  view.updateProjectionMatrix();
  const rt = new THREE.WebGLRenderTarget(res, res, {
    type: THREE.UnsignedByteType, minFilter: THREE.NearestFilter, magFilter: THREE.NearestFilter, depthBuffer: true,
  });
  const restore = showOnly((o) => o.isMesh && isInside(o, currentModel) && !o.userData.psOverlay && !o.userData.ifcHighlight);
  const prevTarget = renderer.getRenderTarget(), prevClip = renderer.localClippingEnabled;
  const prevOverride = scene.overrideMaterial, prevBg = scene.background;
  const prevClear = renderer.getClearColor(new THREE.Color()), prevAlpha = renderer.getClearAlpha();
  try {
    scene.overrideMaterial = depthMaterial;
    scene.background = null;
    renderer.localClippingEnabled = false;
    renderer.setRenderTarget(rt);
    renderer.setClearColor(0xffffff, 1);
    renderer.clear();
    renderer.render(scene, view);
    renderer.readRenderTargetPixels(rt, 0, 0, res, res, buf);
  } finally {
    renderer.setRenderTarget(prevTarget);
    renderer.localClippingEnabled = prevClip;
    renderer.setClearColor(prevClear, prevAlpha);
    scene.overrideMaterial = prevOverride;
    scene.background = prevBg;
    restore();
    rt.dispose();
  }
  const depthAt = (col, row) => {
    const i = 4 * (row * res + col);
    return secHlr.unpackRGBADepth(buf[i], buf[i + 1], buf[i + 2], buf[i + 3]) * cam.far;
  };
  const r = secHlr.hlrFilter(viewPolys, frame, res, depthAt, cam.far);
  const stat = window._lastSectionStat;
  if (stat) Object.assign(stat, { hlrOn: true, hlrRes: res, hlrHidden: r.hidden });
  invalidate();
  return r.polys;
}

const SEC_KIND = {
  dxf: { label: 'DXF', ext: 'dxf', frames: 4, type: 'application/dxf' },
  svg: { label: 'SVG', ext: 'svg', frames: 2, type: 'image/svg+xml' },
};

// The line work of the current section, joined, filtered and audited; null after a reported
// failure or when the section cuts nothing.
function secLineWork(minLen) {
  const cutW = getSectionSegments();
  if (cutW.error) return null;
  const basis = planeBasis(secPlane.normal);
  const u = basis.u.toArray(), v = basis.v.toArray();
  const remap = makeSectionRemap(basis, Math.abs(basis.n.z) > 0.9);
  const cut2d = cutW.map((s) => ({ a: [secGeo.dot(s.a, u), secGeo.dot(s.a, v)], b: [secGeo.dot(s.b, u), secGeo.dot(s.b, v)], gid: s.gid }));
  const sheet = (segs) => segs.map((s) => ({ a: remap(s.a[0], s.a[1]), b: remap(s.b[0], s.b[1]) }));
  const cutBox = secAudit.segmentBox(sheet(cut2d));
  const proj = getProjectedSegments();
  const stat = window._lastSectionStat;
  if (proj.error) {
    showToast('Section error: ' + (proj.error?.message ?? String(proj.error)));
    return null;
  }
  if (cutW.capped) {
    Object.assign(stat, { cutCapped: true, cutCap: secCut.CUT_CAP });
    showToast(SEC_CUT_CAP_TOAST);
  }
  const view2d = proj.map((s) => ({ a: [s.a[0], s.a[1], s.da], b: [s.b[0], s.b[1], s.db], gid: s.gid }));
  if (!cut2d.length && !view2d.length) { showToast('No section intersection \u2014 move slider into model'); return null; }
  const { joinTol, simpTol } = secAudit.sectionTolerances(cutBox, modelDiag);
  const cutPolys = secJoin.joinByGroup(cut2d, joinTol, simpTol).filter(secDxf.drawable);
  let viewPolys = secJoin.joinByGroup(view2d, joinTol, simpTol);
  if (secEl('shlr')?.checked) viewPolys = sectionHlr(viewPolys, cut2d, view2d, basis);
  viewPolys = viewPolys.filter(secDxf.drawable);
  const viewKept = minLen > 0 ? viewPolys.filter((p) => secJoin.plLength(p) >= minLen) : viewPolys;
  const gids = _curGrp.mode === 'none' ? [] : secGrp._gidList(cutPolys, viewKept);
  const audit = secAudit.sectionAuditText(stat, cutPolys.length, viewPolys.length, viewKept.length, minLen, joinTol, simpTol,
    { mode: _curGrp.mode, unk: _curGrp.unk, used: gids.length });
  const box = secAudit.segmentBox([...sheet(cut2d), ...sheet(view2d)]);
  return { cutW, proj, cutPolys, viewKept, gids, audit, box, remap, stat };
}

async function secExport(kindName) {
  const K = SEC_KIND[kindName];
  const desktop = IS_DESKTOP && !!nativeInvoke;
  try {
    if (desktop) {
      nativeInvoke('write_text_file', { path: EXPORT_DEBUG_PATH, contents: '[debug] export ' + K.label + ' nativeInvoke=' + typeof nativeInvoke + '\n' }).catch(() => {});
    }
    overlay.classList.remove('hd');
    secOverlayText('Building section\u2026');
    for (let i = 0; i < K.frames; i++) await nextFrame();
    _curGrp = buildGrp(secEl('scolor')?.value ?? 'none');
    const minLen = secMinLen();
    const w = secLineWork(minLen);
    if (!w) return;
    console.log(w.audit);
    if (desktop) nativeInvoke('write_text_file', { path: SECTION_AUDIT_PATH, contents: w.audit }).catch(() => {});
    if (w.stat.edgeSourceDerived > 0 && w.stat.edgeSourceReal === 0) showToast(SEC_DERIVED_TOAST);
    let path = null;
    if (desktop) {
      path = window.__moxvExportPath || await nativeInvoke('plugin:dialog|save', {
        options: { defaultPath: 'section.' + K.ext, filters: [{ name: K.label, extensions: [K.ext] }] },
      });
      if (!path) return;
    }
    const parts = [];
    const out = new secChunks.ChunkedText(desktop ? secChunks.nativeTextSink(nativeInvoke, path) : async (text) => { parts.push(text); });
    let counts;
    if (K.ext === 'dxf') {
      const L = secDxf.sectionLayers(_curGrp, w.gids);
      for (const p of w.cutPolys) p.layer = L.cutLayer(p.gid);
      for (const p of w.viewKept) p.layer = L.viewLayer(p.gid);
      counts = await secDxf.writeSectionDxf(out, {
        audit: w.audit, box: w.box, layers: L.layers, cut: w.cutPolys, view: w.viewKept, remap: w.remap,
        onProgress: (k) => secOverlayText('Writing DXF\u2026 ' + SEC_NUM.format(k) + ' polylines'),
      });
    } else {
      counts = await secSvg.writeSectionSvg(out, { audit: w.audit, box: w.box, cut: w.cutPolys, view: w.viewKept, remap: w.remap, ctx: _curGrp, gids: w.gids });
    }
    await out.end();
    const L0 = minLen.toFixed(0);
    if (desktop) {
      showToast(K.label + ' saved to ' + path + ' (' + counts.cut + '/' + counts.view + ' polylines from ' + w.cutW.length + '/' + w.proj.length + ' lines, minL=' + L0 + ')');
    } else {
      offerDownload(new Blob(parts, { type: K.type }), 'section.' + K.ext);
      showToast(K.label + ' exported ' + w.cutW.length + ' cut, ' + w.proj.length + ' view, minL=' + L0);
    }
  } catch (e) {
    const msg = e?.message ?? String(e);
    console.error('[section] ' + K.label + ' export:', e);
    if (desktop) {
      nativeInvoke('append_text_file', { path: EXPORT_DEBUG_PATH, contents: '[debug] ' + K.label + ' top-level error: ' + (e?.stack || msg) + '\n' }).catch(() => {});
    }
    showToast('Export ' + K.label + ' error: ' + msg);
  } finally {
    _curGrp = null;
    overlay.classList.add('hd');
  }
}

window.exportSectionDXF = () => secExport('dxf');
window.exportSectionSVG = () => secExport('svg');
