// File names of elevation drawings (slice id and the compass direction of the face shown) and
// the slice outline in plan that the key plan draws. Plan coordinates are world millimetres; the
// north angle is degrees clockwise from +Y.
import { normalizeSlice } from './slices.js';

const DIRECTIONS = ['NORTH', 'NORTHEAST', 'EAST', 'SOUTHEAST', 'SOUTH', 'SOUTHWEST', 'WEST', 'NORTHWEST'];
// Characters no file system of our users takes in a name, and control characters.
const UNSAFE = /[<>/\\":;?*|=,`\u0000-\u001f]/g;

export const KEY_PLAN_NAME = 'KEY_PLAN.png';

export function sliceDirection(slice, northAngle = 0) {
  if (typeof northAngle !== 'number' || !Number.isFinite(northAngle)) throw new Error('North angle must be a finite number.');
  const n = normalizeSlice(slice);
  const bearing = Math.atan2(-n.nx, -n.ny) * 180 / Math.PI;
  // Rounded to 1e-9 degrees first, so a face at exactly 22.5 degrees is not lost to the last bit
  // of the cosine.
  const azimuth = ((Math.round((bearing - northAngle) * 1e9) / 1e9 % 360) + 360) % 360;
  return DIRECTIONS[Math.floor(azimuth / 45 + 0.5) % 8];
}

export function sliceFileId(id) {
  const text = id === undefined || id === null ? '' : String(id);
  let s = Array.from(text.replace(UNSAFE, '_')).slice(0, 80).join('');
  s = s.replace(/[. ]+$/, '');
  return s || 'LAT';
}

export function elevationFilename(slice, northAngle = 0) {
  const direction = sliceDirection(slice, northAngle);
  return sliceFileId(slice.id) + '_' + direction + '.dxf';
}

// Near edge (the cut line), far edge and view arrow of a slice, as plan points.
export function sliceShape(slice) {
  const n = normalizeSlice(slice);
  const at = (h, t) => [n.ny * h + n.nx * (n.offset + t), -n.nx * h + n.ny * (n.offset + t)];
  const mid = (n.hlo + n.hhi) / 2;
  return {
    slice: n,
    near: [at(n.hlo, 0), at(n.hhi, 0)],
    far: [at(n.hlo, n.depth), at(n.hhi, n.depth)],
    arrow: [at(mid, 0), at(mid, Math.min(0.7 * n.depth, 6000))],
  };
}
