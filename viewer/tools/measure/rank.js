// Ordering of snap candidates: by screen distance; distances within 1e-6 px tie and go by kind,
// then by distance from the camera. Candidates: {type, d (px), depth}.
export const KIND_ORDER = ['vertex', 'midpoint', 'center', 'edge'];
export const CANDIDATE_PX = 12;
export const VERTEX_PX = 8;
export const MIDPOINT_PX = 6;

const KIND_RANK = Object.fromEntries(KIND_ORDER.map((k, i) => [k, i]));

export function rankCandidates(list) {
  return list.slice().sort((a, b) => {
    if (Math.abs(a.d - b.d) > 1e-6) return a.d - b.d;
    return KIND_RANK[a.type] - KIND_RANK[b.type] || a.depth - b.depth;
  });
}

// The order in which candidates are tried against occlusion: vertices within 8 px, then
// midpoints within 6 px, then all of them, so a pointer on an edge still latches onto a near
// end or middle. A candidate may appear twice; callers test each one once.
export function tryOrder(ranked) {
  return [...ranked.filter((c) => c.type === 'vertex' && c.d <= VERTEX_PX),
    ...ranked.filter((c) => c.type === 'midpoint' && c.d <= MIDPOINT_PX), ...ranked];
}

// The same order as tryOrder(rankCandidates(list)), produced lazily: each stage is sorted only
// when the one before it had no winner (usually a near vertex wins and the rest is never sorted).
export function* candidateOrder(list) {
  yield* rankCandidates(list.filter((c) => c.type === 'vertex' && c.d <= VERTEX_PX));
  yield* rankCandidates(list.filter((c) => c.type === 'midpoint' && c.d <= MIDPOINT_PX));
  yield* rankCandidates(list);
}
