// A small raster canvas for the elevation stand-in: the part of the 2D canvas interface the key
// plan uses (fills and strokes of straight paths with alpha, rectangles, text in a built-in
// 5 x 7 pixel font), drawn into RGBA pixels that png.mjs encodes.

// 5 x 7 glyphs, one number per row, the high bit at the left.
const GLYPHS = {
  A: [14, 17, 17, 31, 17, 17, 17], B: [30, 17, 17, 30, 17, 17, 30], C: [14, 17, 16, 16, 16, 17, 14], D: [28, 18, 17, 17, 17, 18, 28],
  E: [31, 16, 16, 30, 16, 16, 31], F: [31, 16, 16, 30, 16, 16, 16], G: [14, 17, 16, 23, 17, 17, 15], H: [17, 17, 17, 31, 17, 17, 17],
  I: [14, 4, 4, 4, 4, 4, 14], J: [7, 2, 2, 2, 2, 18, 12], K: [17, 18, 20, 24, 20, 18, 17], L: [16, 16, 16, 16, 16, 16, 31],
  M: [17, 27, 21, 21, 17, 17, 17], N: [17, 17, 25, 21, 19, 17, 17], O: [14, 17, 17, 17, 17, 17, 14], P: [30, 17, 17, 30, 16, 16, 16],
  Q: [14, 17, 17, 17, 21, 18, 13], R: [30, 17, 17, 30, 20, 18, 17], S: [15, 16, 16, 14, 1, 1, 30], T: [31, 4, 4, 4, 4, 4, 4],
  U: [17, 17, 17, 17, 17, 17, 14], V: [17, 17, 17, 17, 17, 10, 4], W: [17, 17, 17, 21, 21, 21, 10], X: [17, 17, 10, 4, 10, 17, 17],
  Y: [17, 17, 17, 10, 4, 4, 4], Z: [31, 1, 2, 4, 8, 16, 31],
  0: [14, 17, 19, 21, 25, 17, 14], 1: [4, 12, 4, 4, 4, 4, 14], 2: [14, 17, 1, 2, 4, 8, 31], 3: [31, 2, 4, 2, 1, 17, 14],
  4: [2, 6, 10, 18, 31, 2, 2], 5: [31, 16, 30, 1, 1, 17, 14], 6: [6, 8, 16, 30, 17, 17, 14], 7: [31, 1, 2, 4, 8, 8, 8],
  8: [14, 17, 17, 14, 17, 17, 14], 9: [14, 17, 17, 15, 1, 2, 12],
  ' ': [0, 0, 0, 0, 0, 0, 0], '.': [0, 0, 0, 0, 0, 12, 12], ',': [0, 0, 0, 0, 12, 4, 8], ':': [0, 12, 12, 0, 12, 12, 0],
  '-': [0, 0, 0, 31, 0, 0, 0], '+': [0, 4, 4, 31, 4, 4, 0], _: [0, 0, 0, 0, 0, 0, 31], '/': [0, 1, 2, 4, 8, 16, 0],
  '(': [2, 4, 8, 8, 8, 4, 2], ')': [8, 4, 2, 2, 2, 4, 8], '#': [10, 10, 31, 10, 31, 10, 10], '=': [0, 0, 31, 0, 31, 0, 0],
  '\u00b0': [12, 18, 18, 12, 0, 0, 0], '\u00b7': [0, 0, 0, 12, 12, 0, 0], '\u00d7': [0, 17, 10, 4, 10, 17, 0],
};
// Characters the font lacks, drawn as a near one.
const SUBSTITUTE = { '\u2014': '-', '\u2013': '-' };
const BOX = [31, 17, 17, 17, 17, 17, 31];

function glyphOf(ch) {
  const c = SUBSTITUTE[ch] ?? ch;
  if (GLYPHS[c]) return GLYPHS[c];
  const base = c.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toUpperCase();
  return GLYPHS[base] ?? BOX;
}

function parseColor(text) {
  const m = /^#([0-9a-f]+)$/i.exec(String(text).trim());
  if (!m) return [0, 0, 0, 1];
  let h = m[1];
  if (h.length === 3 || h.length === 4) h = [...h].map((c) => c + c).join('');
  const v = (i) => parseInt(h.slice(i, i + 2), 16);
  return [v(0), v(2), v(4), h.length >= 8 ? v(6) / 255 : 1];
}

const fontPx = (font) => Number(/(\d+(?:\.\d+)?)px/.exec(font)?.[1] ?? 10);

class Context2D {
  constructor(canvas) {
    this.canvas = canvas;
    this.fillStyle = '#000000'; this.strokeStyle = '#000000'; this.lineWidth = 1;
    this.font = '10px sans-serif'; this.textAlign = 'left'; this.textBaseline = 'alphabetic';
    this.path = [];
  }

  blend(x, y, [r, g, b, a]) {
    const c = this.canvas;
    if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
    const o = (y * c.width + x) * 4, px = c.pixels;
    px[o] = Math.round(px[o] * (1 - a) + r * a);
    px[o + 1] = Math.round(px[o + 1] * (1 - a) + g * a);
    px[o + 2] = Math.round(px[o + 2] * (1 - a) + b * a);
    px[o + 3] = Math.round(px[o + 3] * (1 - a) + 255 * a);
  }

  fillRect(x, y, w, h) {
    const color = parseColor(this.fillStyle);
    for (let py = Math.max(0, Math.round(y)); py < Math.min(this.canvas.height, Math.round(y + h)); py++) {
      for (let px = Math.max(0, Math.round(x)); px < Math.min(this.canvas.width, Math.round(x + w)); px++) this.blend(px, py, color);
    }
  }

  beginPath() { this.path = []; }
  moveTo(x, y) { this.path.push([[x, y]]); }
  lineTo(x, y) { if (!this.path.length) this.path.push([]); this.path[this.path.length - 1].push([x, y]); }
  closePath() { const p = this.path[this.path.length - 1]; if (p?.length) p.closed = true; }

  // Even-odd scanline fill of polygons, sampled at pixel centres.
  fillPolygons(polys, color) {
    let y0 = Infinity, y1 = -Infinity;
    for (const p of polys) for (const [, y] of p) { y0 = Math.min(y0, y); y1 = Math.max(y1, y); }
    const top = Math.max(0, Math.floor(y0)), bottom = Math.min(this.canvas.height - 1, Math.ceil(y1));
    for (let py = top; py <= bottom; py++) {
      const yc = py + 0.5, xs = [];
      for (const p of polys) {
        for (let i = 0; i < p.length; i++) {
          const [ax, ay] = p[i], [bx, by] = p[(i + 1) % p.length];
          if ((ay <= yc && by > yc) || (by <= yc && ay > yc)) xs.push(ax + (yc - ay) / (by - ay) * (bx - ax));
        }
      }
      xs.sort((a, b) => a - b);
      for (let i = 0; i + 1 < xs.length; i += 2) {
        for (let px = Math.max(0, Math.ceil(xs[i] - 0.5)); px <= Math.min(this.canvas.width - 1, Math.floor(xs[i + 1] - 0.5)); px++) this.blend(px, py, color);
      }
    }
  }

  fill() { this.fillPolygons(this.path.filter((p) => p.length >= 3), parseColor(this.fillStyle)); }

  stroke() {
    const color = parseColor(this.strokeStyle);
    const half = Math.max(0.5, this.lineWidth / 2);
    for (const p of this.path) {
      const pts = p.closed ? [...p, p[0]] : p;
      for (let i = 0; i + 1 < pts.length; i++) {
        const [ax, ay] = pts[i], [bx, by] = pts[i + 1];
        const len = Math.hypot(bx - ax, by - ay) || 1;
        const nx = -(by - ay) / len * half, ny = (bx - ax) / len * half;
        const ex = (bx - ax) / len * half * 0.5, ey = (by - ay) / len * half * 0.5;
        this.fillPolygons([[[ax + nx - ex, ay + ny - ey], [bx + nx + ex, by + ny + ey], [bx - nx + ex, by - ny + ey], [ax - nx - ex, ay - ny - ey]]], color);
      }
    }
  }

  measureText(text) {
    const k = Math.max(1, Math.round(fontPx(this.font) / 9));
    return { width: [...String(text)].length * 6 * k };
  }

  fillText(text, x, y) {
    const color = parseColor(this.fillStyle);
    const k = Math.max(1, Math.round(fontPx(this.font) / 9));
    const bold = /\bbold\b/.test(this.font);
    let cx = Math.round(x);
    const top = Math.round(y) - 7 * k;
    for (const ch of String(text)) {
      const g = glyphOf(ch);
      for (let row = 0; row < 7; row++) {
        for (let col = 0; col < 5; col++) {
          if (!(g[row] & (16 >> col))) continue;
          for (let dy = 0; dy < k; dy++) {
            for (let dx = 0; dx < k + (bold ? 1 : 0); dx++) this.blend(cx + col * k + dx, top + row * k + dy, color);
          }
        }
      }
      cx += 6 * k;
    }
  }
}

export class RasterCanvas {
  constructor(width = 300, height = 150) {
    this._w = width; this._h = height;
    this.pixels = new Uint8Array(width * height * 4);
    this.ctx = new Context2D(this);
  }

  get width() { return this._w; }
  set width(v) { this._w = v; this.pixels = new Uint8Array(this._w * this._h * 4); }
  get height() { return this._h; }
  set height(v) { this._h = v; this.pixels = new Uint8Array(this._w * this._h * 4); }
  getContext(kind) { return kind === '2d' ? this.ctx : null; }
}
