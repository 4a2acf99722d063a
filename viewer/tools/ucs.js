// Drawing-axes math: an origin and a turn about world +Z. Points are [x, y, z] arrays; the core
// wraps these for its vectors, Node's tests import this file directly.
import { fixed } from './format.js';

export const axisX = (angle) => [Math.cos(angle), Math.sin(angle), 0];
export const axisY = (angle) => [-Math.sin(angle), Math.cos(angle), 0];

// (p - origin) turned by -angle about +Z; Z stays relative to the origin's height.
export function toUcs(p, origin, angle) {
  const c = Math.cos(angle), s = Math.sin(angle);
  const dx = p[0] - origin[0], dy = p[1] - origin[1];
  return [c * dx + s * dy, -s * dx + c * dy, p[2] - origin[2]];
}

export function fromUcs(p, origin, angle) {
  const c = Math.cos(angle), s = Math.sin(angle);
  return [c * p[0] - s * p[1] + origin[0], s * p[0] + c * p[1] + origin[1], p[2] + origin[2]];
}

// Degrees in 0 <= a < 360 with one decimal. Rounded first, so 359.96 reads 0.0, not 360.0.
export function angleField(angle) {
  const r = Math.round(angle * 180 / Math.PI * 10) / 10;
  return fixed(((r % 360) + 360) % 360, 1);
}

export function statusText(active, origin, angle) {
  if (!active) return 'world axes';
  return 'angle ' + angleField(angle) + '\u00b0  origin ' + origin.map((v) => fixed(v, 0)).join(', ');
}

// The angle of the horizontal direction from p1 to p2. `diag` is the model's diagonal (1000 when
// 0). Answers {error: 'close'} when the points lie closer than max(diag 1e-4, 1e-6) in plan, else
// {angle, short} where short marks a baseline under 1 % of the diagonal.
export function twoPointAngle(p1, p2, diag) {
  const D = diag || 1000;
  const dx = p2[0] - p1[0], dy = p2[1] - p1[1];
  const len = Math.hypot(dx, dy);
  if (len < Math.max(D * 1e-4, 1e-6)) return { error: 'close' };
  return { angle: Math.atan2(dy, dx), short: len < D * 0.01 };
}

const STEP = Math.PI / 12;
export const snap15 = (angle) => Math.round(angle / STEP) * STEP;
