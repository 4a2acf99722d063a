// Placement of screen labels without overlap. Boxes are {x, y, w, h} in canvas pixels.
const GAP = 5;
const MARGIN = 4;

export const PREFERRED_OFFSET = { main: [0, 0], X: [-34, -38], Y: [34, 38], Z: [40, -38] };

// Free when it keeps at least 5 px from every occupied box.
export const isFree = (b, occupied) => occupied.every((o) =>
  b.x >= o.x + o.w + GAP || b.x + b.w + GAP <= o.x || b.y >= o.y + o.h + GAP || b.y + b.h + GAP <= o.y);

const clampTo = (v, lo, hi) => Math.max(lo, Math.min(hi, v));

// Spiral out from the preferred spot (rings of 12 positions, 18 px apart, 30 degrees between
// tries), then scan rows from the top; null when nothing is free.
export function placeLabel(anchor, w, h, offset, occupied, W, H) {
  const clampBox = (x, y) => ({ x: clampTo(x, MARGIN, W - w - MARGIN), y: clampTo(y, MARGIN, H - h - MARGIN), w, h });
  for (let attempt = 0; attempt < 400; attempt++) {
    const ring = Math.ceil(attempt / 12), a = attempt * Math.PI / 6;
    const b = clampBox(anchor.x - w / 2 + offset[0] + ring * 18 * Math.cos(a), anchor.y - h / 2 + offset[1] + ring * 18 * Math.sin(a));
    if (isFree(b, occupied)) return b;
  }
  for (let y = MARGIN; y + h <= H - MARGIN; y += h + 6) {
    for (let x = MARGIN; x + w <= W - MARGIN; x += 8) {
      const b = { x, y, w, h };
      if (isFree(b, occupied)) return b;
    }
  }
  return null;
}

// The leader's end: the box's point nearest to the anchor.
export const nearestOnBox = (p, b) => ({ x: clampTo(p.x, b.x, b.x + b.w), y: clampTo(p.y, b.y, b.y + b.h) });
