// The draw plan of an IFC model: placements grouped into batches by class and transparency, cut
// into chunks, and within a chunk split into instanced geometries and merged copies.

export const CHUNK_SIZE = 1024;
// A batch of this many placements is merged whole: instancing pays only in smaller batches.
export const MERGE_AT = 1000;
// Above this many objects the model is drawn unlit, with welded vertices.
export const UNLIT_ABOVE = 10000;

// Tested in this order; the names match case-sensitively, as the schema writes them.
const CLASS_COLOURS = [[['Wall'], 0xd8c6aa], [['Slab', 'Roof'], 0xa1afb8], [['Door'], 0xb77b46],
  [['Window', 'Plate'], 0x78bddd], [['Column'], 0xb4afb5]];
const OTHER_COLOUR = 0xbfc7ba;

export function classColour(cls) {
  const name = String(cls ?? '');
  for (const [words, colour] of CLASS_COLOURS) if (words.some((w) => name.includes(w))) return colour;
  return OTHER_COLOUR;
}

export function isTransparent(placement) {
  const alpha = placement?.color?.w;
  return String(placement?.class ?? '').includes('Window') || (typeof alpha === 'number' && alpha < 0.9);
}

// Batches in order of first occurrence: {class, transparent, placements: [placement indices]}.
export function planBatches(placements) {
  const byKey = new Map();
  const out = [];
  placements.forEach((p, i) => {
    const transparent = isTransparent(p);
    const key = String(p.class) + (transparent ? '\u0001t' : '\u0001o');
    let b = byKey.get(key);
    if (!b) { b = { class: p.class, transparent, placements: [] }; byKey.set(key, b); out.push(b); }
    b.placements.push(i);
  });
  return out;
}

// Chunks of a batch plan: {batch, class, transparent, merged, placements} with at most
// CHUNK_SIZE placements each; a chunk is merged when its whole batch reaches MERGE_AT.
export function planChunks(batches) {
  const out = [];
  batches.forEach((b, bi) => {
    const merged = b.placements.length >= MERGE_AT;
    for (let at = 0; at < b.placements.length; at += CHUNK_SIZE) {
      out.push({ batch: bi, class: b.class, transparent: b.transparent, merged, placements: b.placements.slice(at, at + CHUNK_SIZE) });
    }
  });
  return out;
}

// Within a chunk: geometries placed more than once in a chunk that is not merged are instanced
// ({geometry, placements}, in order of first use); every other placement is a merged copy.
export function planChunkMeshes(chunk, placements) {
  const byGeometry = new Map();
  for (const i of chunk.placements) {
    const g = placements[i].geometry;
    if (!byGeometry.has(g)) byGeometry.set(g, []);
    byGeometry.get(g).push(i);
  }
  const instanced = [], copies = [];
  if (!chunk.merged) {
    for (const [geometry, list] of byGeometry) if (list.length > 1) instanced.push({ geometry, placements: list });
  }
  const inInstanced = new Set(instanced.flatMap((x) => x.placements));
  for (const i of chunk.placements) if (!inInstanced.has(i)) copies.push(i);
  return { instanced, copies };
}

// Material settings of a chunk (the renderer's material is made from these).
export function chunkMaterial(chunk, objectCount) {
  return { unlit: objectCount > UNLIT_ABOVE, colour: classColour(chunk.class), transparent: chunk.transparent,
    opacity: chunk.transparent ? 0.4 : 1 };
}
