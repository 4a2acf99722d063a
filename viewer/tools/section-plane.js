// Section plane geometry: the cut and far planes from the section bar's values, the 2D basis of
// a cut and the map from plane coordinates to sheet coordinates. Plain arrays [x, y, z]; no DOM.

export const AXES = { x: [1, 0, 0], y: [0, 1, 0], z: [0, 0, 1] };
// A plane constant that puts the plane far outside any model: it removes nothing.
export const PLANE_AWAY = 1e9;

export const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
function normalise(a) {
  const l = Math.hypot(a[0], a[1], a[2]);
  return l > 0 ? [a[0] / l, a[1] / l, a[2] / l] : [0, 0, 0];
}
// -0 would print as "-0" in tables and files; a basis holds only +0.
const clean = (a) => a.map((x) => (x === 0 ? 0 : x));

// The section basis of a cut with unit normal n: u across the sheet, v down it (u × v = n).
export function planeBasis(normal) {
  const n = [normal[0], normal[1], normal[2]];
  const up = Math.abs(n[2]) < 0.9 ? [0, 0, 1] : [1, 0, 0];
  const u = normalise(cross(n, up));
  const v = normalise(cross(n, u));
  return { u: clean(u), v: clean(v), n: clean(n) };
}

export const isPlanNormal = (n) => Math.abs(n[2]) > 0.9;

// The view depth field: a number at or above 0; empty or unreadable text counts as 0.
export function readDepth(text) {
  const d = Number(String(text ?? '').trim() === '' ? NaN : text);
  return Number.isFinite(d) ? Math.max(0, d) : 0;
}

// Cut and far planes from the bar: axis "x"|"y"|"z", percent 0..100, flip, the model box's
// minimum and maximum along the axis, the depth field's text. The kept side of a plane is
// normal · p + constant >= 0; with the far plane the kept band is 0 <= n · p + c <= depth.
export function sectionPlanes({ axis, percent, flip, min, max, depthText }) {
  const a = AXES[axis] ?? AXES.z;
  const f = Number(percent) / 100;
  const s = flip ? -1 : 1;
  const cut = min + (max - min) * (Number.isFinite(f) ? f : 0);
  const normal = clean(a.map((x) => -s * x));
  const constant = s * cut;
  const depth = readDepth(depthText);
  return { cut, normal, constant, depth, farNormal: clean(normal.map((x) => -x)), farConstant: -constant + depth };
}

// The slider value for a typed cut height, as the text the slider takes (4 decimals), or null
// when the height is not a number or the box has no extent along the axis.
export function percentFromHeight(text, min, max) {
  const h = String(text ?? '').trim() === '' ? NaN : Number(text);
  if (!Number.isFinite(h) || !(max - min > 0)) return null;
  return Math.min(100, Math.max(0, (h - min) / (max - min) * 100)).toFixed(4);
}

// The planes in force, in the order every material receives them.
export function clipPlaneList({ secActive, secDepth, secPlane, secFarPlane, levelActive, levelHiOn, lvPlaneLo, lvPlaneHi }) {
  const list = [];
  if (secActive) {
    list.push(secPlane);
    if (secDepth > 0) list.push(secFarPlane);
  }
  if (levelActive) {
    list.push(lvPlaneLo);
    if (levelHiOn) list.push(lvPlaneHi);
  }
  return list;
}

// From plane coordinates (pu, pv) to sheet coordinates [x, y]. A vertical section keeps world
// up as sheet up; a plan is written in the drawing axes (`axes`: {origin, axisX, axisY}, world
// vectors), so it comes out the same whichever way it is flipped.
export function sectionRemap(basis, isPlan, axes) {
  if (!isPlan) return (pu, pv) => [pu, -pv];
  const { u, v } = basis;
  const o = axes?.origin ?? [0, 0, 0];
  const ax = axes?.axisX ?? [1, 0, 0], ay = axes?.axisY ?? [0, 1, 0];
  const ou = dot(o, u), ov = dot(o, v);
  // (pu - ou) u + (pv - ov) v projected on each drawing axis.
  const xu = dot(u, ax), xv = dot(v, ax), yu = dot(u, ay), yv = dot(v, ay);
  return (pu, pv) => {
    const du = pu - ou, dv = pv - ov;
    return [du * xu + dv * xv, du * yu + dv * yv];
  };
}
