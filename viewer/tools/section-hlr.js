// Hidden-line removal of projected polylines against a depth image of the model seen from the
// cut plane. The page renders the image; this module places the camera, maps plane
// coordinates to pixels and filters the polylines.

export const HLR_RES = 2048;
export const HLR_RES_FALLBACK = 1024;

// The rectangle {left, right, bottom, top} in plane coordinates around the ends of all cut and
// projected segments (points [u, v, ...]); null when there are none.
export function hlrFrame(cut2d, view2d) {
  let left = Infinity, right = -Infinity, bottom = Infinity, top = -Infinity;
  for (const list of [cut2d, view2d]) for (const s of list) for (const p of [s.a, s.b]) {
    if (p[0] < left) left = p[0];
    if (p[0] > right) right = p[0];
    if (p[1] < bottom) bottom = p[1];
    if (p[1] > top) top = p[1];
  }
  if (!(left <= right)) return null;
  // A frame without width or height has no image; give it a sliver of the other side.
  const pad = Math.max(right - left, top - bottom, 1) * 1e-3;
  if (right - left < pad) { left -= pad / 2; right += pad / 2; }
  if (top - bottom < pad) { bottom -= pad / 2; top += pad / 2; }
  return { left, right, bottom, top };
}

// The orthographic camera of the depth image: it stands in the plane at the point nearest the
// world origin and looks along +n into the kept band, with v as its up. A proper camera then
// has its image x along −u, so its frustum's left and right are the frame's right and left
// negated; `hlrPixel` reads the image the same way.
export function hlrCamera(basis, c, frame, depth) {
  const { n, v } = basis;
  const far = depth > 0 ? depth * 1.05 + 1 : 1e7;
  const position = [-c * n[0] + 0, -c * n[1] + 0, -c * n[2] + 0];
  return {
    position, up: v.slice(), target: [position[0] + n[0], position[1] + n[1], position[2] + n[2]],
    left: -frame.right + 0, right: -frame.left + 0, bottom: frame.bottom, top: frame.top, near: 0, far,
  };
}

// The pixel [column, row] (row 0 at the bottom, as read back) of plane point (u, v), or null
// outside the image.
export function hlrPixel(frame, res, u, v) {
  const tx = (frame.right - u) / (frame.right - frame.left);
  const ty = (v - frame.bottom) / (frame.top - frame.bottom);
  if (!(tx >= 0 && tx <= 1 && ty >= 0 && ty <= 1)) return null;
  return [Math.min(res - 1, Math.floor(tx * res)), Math.min(res - 1, Math.floor(ty * res))];
}

// Depth as a fraction of the camera's range from the four bytes the depth material wrote.
export function unpackRGBADepth(r, g, b, a) {
  return (255 / 256) * (r / 255 / 16777216 + g / 255 / 65536 + b / 255 / 256 + a / 255);
}

// Filters projected polylines {pts: [u, v, d], closed, gid}. `depthAt(col, row)` gives the
// nearest surface's distance behind the plane at a pixel. Answers {polys, hidden}.
export function hlrFilter(polys, frame, res, depthAt, far) {
  const w = frame.right - frame.left, h = frame.top - frame.bottom;
  const bias = Math.max(far * 0.002, w * 1e-4);
  // One sample per pixel along the longer side: a thin frame would otherwise ask for millions.
  const step = Math.max(w, h) / res || 1e-9;
  const maxSamples = 2 * res + 2;
  const visible = (u, v, d) => {
    const px = hlrPixel(frame, res, u, v);
    return !px || d <= depthAt(px[0], px[1]) + bias;
  };
  const out = [];
  let hidden = 0;
  for (const pl of polys) {
    const p = pl.pts;
    if (p.length < 2) { out.push(pl); continue; }
    const edges = [];
    for (let k = 1; k < p.length; k++) edges.push([p[k - 1], p[k]]);
    if (pl.closed && p.length > 2) edges.push([p[p.length - 1], p[0]]);
    // Samples with a flag for those at a corner of the polyline (the ends of each edge).
    const samples = [];
    for (const [a, b] of edges) {
      const len = Math.hypot(b[0] - a[0], b[1] - a[1]);
      const m = Math.min(maxSamples, Math.max(2, Math.ceil(len / step)));
      const da = a[2] ?? 0, db = b[2] ?? 0;
      for (let i = 0; i < m; i++) {
        const t = i / (m - 1);
        // The ends exactly, so the corner that two edges share is one point.
        const q = i === 0 ? [a[0], a[1], da] : i === m - 1 ? [b[0], b[1], db]
          : [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, da + (db - da) * t];
        samples.push({ q, corner: i === 0 || i === m - 1, vis: visible(q[0], q[1], q[2]) });
      }
    }
    const allVisible = samples.every((s) => s.vis);
    if (allVisible && pl.closed) { out.push(pl); continue; }
    let run = [];
    const flush = () => {
      if (run.length >= 2) {
        // Inner samples of an edge lie on it: a run keeps its ends and the corners it passes.
        const pts = [];
        run.forEach((s, i) => {
          if (!(i === 0 || i === run.length - 1 || s.corner)) return;
          const last = pts[pts.length - 1];
          if (last && last[0] === s.q[0] && last[1] === s.q[1]) return;
          pts.push(s.q);
        });
        if (pts.length >= 2) out.push({ pts, closed: false, gid: pl.gid });
      }
      run = [];
    };
    samples.forEach((s, i) => {
      if (s.vis) run.push(s);
      else {
        if (i === 0 || samples[i - 1].vis) hidden++;
        flush();
      }
    });
    flush();
  }
  return { polys: out, hidden };
}
