// The audit text of a section export, its join and simplification tolerances and the paper
// scale of the SVG sheet.

export const SVG_SCALES = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000];
// The long side of an A0 sheet, millimetres.
export const A0_LONG = 1189;

export function svgScale(w, h) {
  const big = Math.max(w, h);
  for (const s of SVG_SCALES) if (big / s <= A0_LONG) return s;
  return 5000;
}

// Box {minX, minY, maxX, maxY} of 2D segments {a, b}, or null when there are none.
export function segmentBox(segs) {
  if (!segs.length) return null;
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const s of segs) for (const p of [s.a, s.b]) {
    if (p[0] < minX) minX = p[0];
    if (p[0] > maxX) maxX = p[0];
    if (p[1] < minY) minY = p[1];
    if (p[1] > maxY) maxY = p[1];
  }
  return { minX, minY, maxX, maxY };
}

// joinTol and simpTol from the box of the cut lines in sheet coordinates (null without cut
// lines) and the model's diagonal.
export function sectionTolerances(cutBox, modelDiag) {
  let shortSide, coordMag;
  if (cutBox) {
    shortSide = Math.min(cutBox.maxX - cutBox.minX, cutBox.maxY - cutBox.minY);
    coordMag = Math.max(Math.abs(cutBox.minX), Math.abs(cutBox.minY), Math.abs(cutBox.maxX), Math.abs(cutBox.maxY), shortSide);
  } else {
    shortSide = modelDiag || 1000;
    coordMag = shortSide;
  }
  if (!coordMag) coordMag = 1;
  const joinTol = Math.max(coordMag * 5e-7, 1e-6);
  const simpTol = Math.max(shortSide * 1e-5, joinTol);
  return { joinTol, simpTol, shortSide, coordMag };
}

const MODE_LABEL = { tag: 'Tag', comp: 'Component', mat: 'Material', none: 'None' };

// `grp`: {mode, unk, used (groups used by the written polylines)}; `cutCapped`: the cut walk
// stopped at its cap.
export function sectionAuditText(stat, cutCount, viewCount, viewKept, minLen, joinTol, simpTol, grp) {
  const s = stat ?? {};
  const real = s.edgeSourceReal > 0;
  const lines = [
    'SECTION CHECK LOG',
    '  visible line source : ' + (s.edgeSourceReal ?? 0) + ' REAL edge layers, ' + (s.edgeSourceDerived ?? 0) + ' layers DERIVED from triangles',
    real ? '  edge source mode    : REAL edges only (' + (s.meshSkippedRealEdges ?? 0) + ' mesh layers skipped)'
      : '  edge source mode    : DERIVED from triangles (model has no real edges)',
    '  meshes              : ' + (s.meshes ?? 0) + ' considered, ' + (s.meshHidden ?? 0) + ' skipped (hidden), ' + (s.noEdgeData ?? 0) + ' with no edge data',
    '  instances           : ' + (s.instTotal ?? 0) + ' considered, ' + (s.instSkippedAABB ?? 0) + ' outside depth range',
    '  edges               : ' + (s.edgeRaw ?? 0) + ' considered',
    '     outside range    : ' + (s.outOfBand ?? 0),
    '     zero length      : ' + (s.degenerate ?? 0),
    '     duplicates       : ' + (s.dup ?? 0),
    '  visible chains      : ' + viewCount + ' -> kept ' + viewKept + ' (dropped ' + (viewCount - viewKept) + ' shorter than L=' + Number(minLen).toFixed(1) + ')',
    s.hlrOn ? '  hidden-line removal : ON (res=' + s.hlrRes + ') \u2014 dropped ' + s.hlrHidden + ' sub-segments as occluded'
      : '  hidden-line removal : OFF \u2014 keeping every line, occluded ones included',
    '  cut lines           : ' + cutCount + ' (NO filtering)',
    '  tolerance           : snap ' + joinTol.toFixed(3) + ' \u00b7 simplify ' + simpTol.toFixed(2),
    '  color by            : ' + (MODE_LABEL[grp?.mode] ?? 'None') + ' \u2014 ' + (grp?.used ?? 0) + ' groups',
    '  segments with no group: ' + (grp?.unk ?? 0) + '   (kept anyway, assigned group "' + '(unknown)' + '")',
    s.capped ? '  \u26a0 HIT THE CAP \u2014 DRAWING IS MISSING LINES' : '  \u2713 cap not reached',
  ];
  if (s.cutCapped) lines.push('  \u26a0 HIT THE CUT CAP (' + (s.cutCap ?? 2000000).toLocaleString('en-US') + ' cut segments) \u2014 CUT LINES ARE MISSING');
  return lines.join('\n');
}
