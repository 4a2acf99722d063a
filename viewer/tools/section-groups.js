// Colour-by groups of a section export (tag, component, material) and the names and colours
// the DXF and SVG writers give them. Group 0 is "(unknown)".

export const UNKNOWN = '(unknown)';
export const UNKNOWN_RGB = [180, 180, 180];
// AutoCAD colour indices for the layers of grouped exports: 1..6, then 30..240 by 10.
export const DXF_COLOR_CYCLE = [1, 2, 3, 4, 5, 6, ...Array.from({ length: 22 }, (_, i) => 30 + 10 * i)];

function hslToRgb(h, s, l) {
  const c = (1 - Math.abs(2 * l - 1)) * s;
  const hp = h / 60;
  const x = c * (1 - Math.abs((hp % 2) - 1));
  const [r, g, b] = hp < 1 ? [c, x, 0] : hp < 2 ? [x, c, 0] : hp < 3 ? [0, c, x] : hp < 4 ? [0, x, c] : hp < 5 ? [x, 0, c] : [c, 0, x];
  const m = l - c / 2;
  return [r, g, b].map((v) => Math.min(255, Math.max(0, Math.round((v + m) * 255))));
}

// Well-separated colours for successive group numbers (golden-angle hues).
export const groupColor = (n) => hslToRgb(((n * 137.508) % 360 + 360) % 360, 0.62, 0.42);

export function linearToSrgb(v) {
  const s = v <= 0.0031308 ? 12.92 * v : 1.055 * Math.pow(v, 1 / 2.4) - 0.055;
  return Math.min(1, Math.max(0, s));
}

const hex2 = (v) => v.toString(16).padStart(2, '0');
export const rgbHex = (rgb) => rgb.map(hex2).join('');

// A fresh group context for one export. `mode`: "none", "tag", "comp" or "mat"; `sidecar`:
// the index file (its "placements" rows [definition index, name, tag] and "definitions").
export function createGroupContext(mode, sidecar) {
  const placements = Array.isArray(sidecar?.placements) ? sidecar.placements : null;
  const definitions = Array.isArray(sidecar?.definitions) ? sidecar.definitions : [];
  return { mode: ['tag', 'comp', 'mat'].includes(mode) ? mode : 'none', byKey: new Map(), groups: new Map(), next: 1, unk: 0, placements, definitions };
}

export function _grpEnsure(ctx, key, name, color) {
  let gid = ctx.byKey.get(key);
  if (gid === undefined) {
    gid = ctx.next++;
    ctx.byKey.set(key, gid);
    ctx.groups.set(gid, { name, color: color ?? groupColor(gid) });
  }
  if (name === UNKNOWN) ctx.unk++;
  return gid;
}

const unknown = (ctx) => { ctx.unk++; return 0; };

// The group of lines drawn with a material of linear colour `rgb` ([r, g, b] 0..1, or null).
export function groupOfColor(ctx, rgb) {
  if (!rgb || !rgb.every(Number.isFinite)) return unknown(ctx);
  const s = rgb.map(linearToSrgb);
  const bytes = s.map((v) => Math.round(v * 255));
  return _grpEnsure(ctx, 'M:' + s.map((v) => v.toFixed(3)).join(','), 'Color #' + rgbHex(bytes), bytes);
}

// The group of lines of placement `pid` (a number, or null when the lines have none).
export function groupOfPid(ctx, pid) {
  const row = ctx.placements && Number.isInteger(pid) && pid >= 0 ? ctx.placements[pid] : undefined;
  if (!Array.isArray(row)) return unknown(ctx);
  const [defIdx, pname, tag] = row;
  if (ctx.mode === 'tag') {
    const t = tag == null ? '' : String(tag);
    return _grpEnsure(ctx, 'T:' + t, t || UNKNOWN);
  }
  const def = Number.isInteger(defIdx) ? ctx.definitions[defIdx] : undefined;
  const name = String((def ? def.name : pname) ?? '');
  return _grpEnsure(ctx, 'D:' + defIdx, name || UNKNOWN);
}

// The drawn run that holds triangle t of a batched mesh (runs sorted by first index position).
export function runAt(runs, t) {
  const at = 3 * t;
  let lo = 0, hi = runs.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const r = runs[mid];
    if (at < r.first) hi = mid - 1;
    else if (at >= r.first + r.count) lo = mid + 1;
    else return r;
  }
  return null;
}

export function _grpColor(ctx, gid) {
  if (gid === null || gid === undefined) return null;
  if (gid === 0) return UNKNOWN_RGB;
  return ctx?.groups.get(gid)?.color ?? UNKNOWN_RGB;
}

export function _grpName(ctx, gid) {
  if (gid === null || gid === undefined) return null;
  if (gid === 0) return UNKNOWN;
  return ctx?.groups.get(gid)?.name;
}

// Group numbers of the cut polylines, then of the view polylines, first appearance first,
// with group 0 last.
export function _gidList(cutPolys, viewPolys) {
  const seen = [];
  for (const p of [...cutPolys, ...viewPolys]) if (p.gid !== null && p.gid !== undefined && !seen.includes(p.gid)) seen.push(p.gid);
  const i = seen.indexOf(0);
  if (i >= 0) { seen.splice(i, 1); seen.push(0); }
  return seen;
}

// Polylines by kind ("c" cut, "v" view) and group: get(kind, gid) -> list.
export function _groupPolys(cutPolys, viewPolys) {
  const m = new Map();
  const add = (kind, p) => { const k = kind + p.gid; if (!m.has(k)) m.set(k, []); m.get(k).push(p); };
  for (const p of cutPolys) add('c', p);
  for (const p of viewPolys) add('v', p);
  return { get: (kind, gid) => m.get(kind + gid) ?? [] };
}

const LAYER_BAD = /[<>/\\":;?*|=']/g;

export function dxfLayerName(name) {
  const s = [...String(name ?? '').replace(LAYER_BAD, '_')].slice(0, 255).join('');
  return s || '0';
}

// The layer base name of a group, unique in this file ignoring case (DXF layer names are
// case-insensitive). `used` is a Set of lower-cased bases already given. Short enough that
// "VIEW-" + base stays within 255 characters.
export function _dxfBase(ctx, gid, used) {
  const name = _grpName(ctx, gid);
  let base = name ? dxfLayerName(name) : 'Group' + gid;
  if (base === '0') base = 'GROUP' + gid;
  const chars = [...base];
  for (let k = 1; ; k++) {
    const suffix = k === 1 ? '' : '_' + k;
    const b = chars.slice(0, 250 - suffix.length).join('') + suffix;
    if (!used.has(b.toLowerCase())) { used.add(b.toLowerCase()); return b; }
  }
}

export function _slug(name) {
  const s = String(name ?? '').toLowerCase().replace(/[^a-z0-9\u00e0-\u1ef3]+/g, '-').replace(/^-+|-+$/g, '');
  return s || 'group';
}
