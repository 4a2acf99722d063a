// Text and arithmetic of the probe harness's reports (selection self-test, performance report):
// step lines, counter summaries with their percentiles, point texts, and the section-frame check
// that compares world plane coordinates with the drawing's. No DOM; Node's tests import it.

export const LABEL_WIDTH = 19;

// "label              : value" (labels longer than the width are not cut).
export const stepLine = (label, value) => String(label).padEnd(LABEL_WIDTH) + ': ' + String(value);

export const errText = (e) => (e && typeof e === 'object' && e.message !== undefined ? String(e.message) : String(e));

// The element at round((n - 1) * p) of the ascending intervals, kept inside the list; 0 for none.
export function percentile(sorted, p) {
  if (!sorted.length) return 0;
  const i = Math.min(sorted.length - 1, Math.max(0, Math.round((sorted.length - 1) * p)));
  return sorted[i];
}

// One phase of the performance counters: frames, their intervals, picks and wheel steps.
export function counterSummary(label, perf) {
  const times = [...perf.frameTimes].sort((a, b) => a - b);
  const wall = times.reduce((s, t) => s + t, 0);
  const wallMs = Math.round(wall);
  const fps = perf.frames && wallMs ? Math.round(perf.frames * 1000 / wallMs) : 0;
  const max = times.length ? times[times.length - 1] : 0;
  return '[' + label + '] wallMs=' + wallMs + ' frames=' + perf.frames + ' fps=' + fps +
    ' frameP50=' + percentile(times, 0.5).toFixed(2) + ' frameP95=' + percentile(times, 0.95).toFixed(2) +
    ' frameMax=' + max.toFixed(2) + ' pickN=' + perf.pickN + ' pickMs=' + perf.pickMs.toFixed(1) +
    ' wheelN=' + perf.wheelN + ' wheelMs=' + perf.wheelMs.toFixed(1);
}

// x,y,z (or x,y) with a fixed number of decimals; "<x,y,z>" for the probes' points.
export const fixedList = (v, dec) => Array.from(v, (x) => Number(x).toFixed(dec)).join(',');
export const angleBracket = (v) => '<' + fixedList(v, 3) + '>';

const sign = (x) => (x > 0 ? 1 : x < 0 ? -1 : 0);
const area2 = (p, q, r) => ((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])) / 2;
const dist2 = (p, q) => Math.hypot(p[0] - q[0], p[1] - q[1]);
const exp3 = (x) => x.toExponential(3);

// World plane coordinates of a world point for a section perpendicular to an axis, and the two
// world axes they run along.
export const WORLD_PLANE = {
  x: { of: (w) => [w[1], w[2]], axes: [[0, 1, 0], [0, 0, 1]] },
  y: { of: (w) => [w[2], w[0]], axes: [[0, 0, 1], [1, 0, 0]] },
  z: { of: (w) => [w[0], w[1]], axes: [[1, 0, 0], [0, 1, 0]] },
};

// Up to six points: for each corner and edge middle of the old coordinates' extent, in this
// order, the nearest point not chosen yet. points: [{world, old, new}].
export function choosePoints(points) {
  if (!points.length) return [];
  const xs = points.map((p) => p.old[0]), ys = points.map((p) => p.old[1]);
  const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  const xm = (x0 + x1) / 2;
  const chosen = [], used = new Set();
  for (const t of [[x0, y0], [x1, y0], [x0, y1], [x1, y1], [xm, y0], [xm, y1]]) {
    let best = -1, bestD = Infinity;
    points.forEach((p, i) => {
      if (used.has(i)) return;
      const d = dist2(p.old, t);
      if (d < bestD) { bestD = d; best = i; }
    });
    if (best < 0) break;
    used.add(best);
    chosen.push(points[best]);
  }
  return chosen;
}

// The affine map taking three world plane points to their drawing points: new = M w + t.
function affine(w, n) {
  const [p, q, r] = w;
  const det = (q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1]);
  const solve = (k) => {
    const dq = n[1][k] - n[0][k], dr = n[2][k] - n[0][k];
    const a = (dq * (r[1] - p[1]) - dr * (q[1] - p[1])) / det;
    const b = ((q[0] - p[0]) * dr - (r[0] - p[0]) * dq) / det;
    return [a, b, n[0][k] - a * p[0] - b * p[1]];
  };
  const [a, b, tx] = solve(0), [c, d, ty] = solve(1);
  return { a, b, c, d, tx, ty };
}

// The lines of one run of the section-frame check. run: {tag, axis, kind ("world", "ucs" or
// "elev"), isPlan, ucsActive, ucsAngleDeg, ucsOrigin, normal, points: [{world, old, new}]}.
export function dxfCheckLines(run) {
  const { tag, axis, kind } = run;
  const out = [tag + ' isPlan=' + run.isPlan + '  ucsActive=' + run.ucsActive + '  ucsAngleDeg=' + run.ucsAngleDeg.toFixed(2) +
    '  ucsOrigin=' + fixedList(run.ucsOrigin, 2)];
  const pts = choosePoints(run.points);
  pts.forEach((p, i) => out.push(tag + '  q' + i + ' world=' + fixedList(p.world, 2) + '  old=' + fixedList(p.old, 2) + '  new=' + fixedList(p.new, 2)));
  const plane = WORLD_PLANE[axis];
  const wp = pts.map((p) => plane.of(p.world));
  let diag = 0, longer = 0;
  if (wp.length) {
    const w = Math.max(...wp.map((p) => p[0])) - Math.min(...wp.map((p) => p[0]));
    const h = Math.max(...wp.map((p) => p[1])) - Math.min(...wp.map((p) => p[1]));
    diag = Math.hypot(w, h);
    longer = Math.max(w, h);
  }
  const threshold = longer * longer * 1e-6;
  if (pts.length >= 2) {
    let maxErr = 0;
    for (let i = 0; i < pts.length; i++) {
      for (let j = i + 1; j < pts.length; j++) maxErr = Math.max(maxErr, Math.abs(dist2(wp[i], wp[j]) - dist2(pts[i].new, pts[j].new)));
    }
    const rel = diag ? maxErr / diag : 0;
    out.push(tag + ' C1 maxDistErr=' + maxErr.toFixed(6) + '  maxDistErrRel=' + exp3(rel) + '  C1=' + (rel < 1e-6 ? 'PASS' : 'FAIL') + ' (dat khi maxDistErrRel<1e-6)');
  }
  if (pts.length < 3) {
    out.push(tag + ' KHONG DU diem cat (' + pts.length + ') de kiem C2/C3');
  } else {
    let best = null, bestA = -1;
    for (let i = 0; i < pts.length; i++) {
      for (let j = i + 1; j < pts.length; j++) {
        for (let k = j + 1; k < pts.length; k++) {
          const a = Math.abs(area2(pts[i].old, pts[j].old, pts[k].old));
          if (a > bestA) { bestA = a; best = [i, j, k]; }
        }
      }
    }
    if (!best || !(bestA > threshold)) {
      out.push(tag + ' A 3 diem co |dien tich| lon nhat = ' + exp3(Math.max(bestA, 0)) + ' <= canhBao^2*1e-6 = ' + exp3(threshold) +
        ' \u2014 VAN THANG HANG, khong suy duoc C2/C3');
    } else {
      out.push(tag + ' A 3 diem dung: |dien tich|=' + exp3(bestA) + '  canhBao^2*1e-6=' + exp3(threshold));
      const W = best.map((i) => wp[i]), N = best.map((i) => pts[i].new), O = best.map((i) => pts[i].old);
      const aW = area2(...W), aN = area2(...N), aO = area2(...O);
      const ratio = aW ? aN / aW : NaN, oldRatio = aW ? aO / aW : NaN;
      const c2 = sign(aN) === sign(aW) && Math.abs(ratio - 1) <= 1e-3;
      out.push(tag + ' C2 signWorld=' + sign(aW) + '  signNew=' + sign(aN) + '  areaRatio=' + ratio.toFixed(6) + '  oldSign=' + sign(aO) +
        '  oldAreaRatio=' + oldRatio.toFixed(6) + '  C2=' + (c2 ? 'PASS' : 'FAIL') + ' (dat khi signNew==signWorld va areaRatio~+1)');
      const m = affine(W, N);
      const det = m.a * m.d - m.b * m.c, rot = Math.atan2(m.c, m.a) * 180 / Math.PI;
      const f3 = (x) => x.toFixed(3);
      out.push(tag + ' C3 MA TRAN: new = [[' + f3(m.a) + ',' + f3(m.b) + '],[' + f3(m.c) + ',' + f3(m.d) + ']] * worldXY + [' + f3(m.tx) + ',' + f3(m.ty) + ']');
      out.push(tag + ' C3 det=' + det.toFixed(4) + '  gocXoayDo=' + rot.toFixed(2));
      if (kind === 'world') out.push(tag + ' C3 exp det=+1 goc=0  C3=' + (Math.abs(det - 1) <= 1e-6 && Math.abs(rot) <= 1e-6 ? 'PASS' : 'FAIL'));
      if (kind === 'ucs') out.push(tag + ' C3 exp det=+1 goc=-30 (dau co the nguoc \u2014 in so, khong tu phan dinh)');
      if (kind === 'elev') {
        const zs = pts.map((p) => p.world[2]), ys = pts.map((p) => p.new[1]);
        const mz = zs.reduce((s, v) => s + v, 0) / zs.length, my = ys.reduce((s, v) => s + v, 0) / ys.length;
        const cov = zs.reduce((s, z, i) => s + (z - mz) * (ys[i] - my), 0);
        const [e1, e2] = plane.axes;
        const u3 = [0, 1, 2].map((i) => m.a * e1[i] + m.b * e2[i]), v3 = [0, 1, 2].map((i) => m.c * e1[i] + m.d * e2[i]);
        const cr = [u3[1] * v3[2] - u3[2] * v3[1], u3[2] * v3[0] - u3[0] * v3[2], u3[0] * v3[1] - u3[1] * v3[0]];
        const handed = sign(cr[0] * run.normal[0] + cr[1] * run.normal[1] + cr[2] * run.normal[2]);
        out.push(tag + ' D upSign=' + sign(cov) + '  (upSign=+1 => phia tren to giay la phia tren the gioi)');
        out.push(tag + ' D handed=' + handed + '  (dau cua dot(cross(u3d,v3d),n) \u2014 phep chieu thuan/trai tay so voi huong nhin)');
      }
    }
  }
  if (kind === 'elev') out.push(tag + ' CAN NGUOI XEM');
  return out;
}
