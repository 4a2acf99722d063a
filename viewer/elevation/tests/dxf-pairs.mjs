// Our own reader of DXF group pairs, strict about the layout the elevation writer promises:
// every code and value on a line of its own ended by one line feed, codes plain decimal.
export function readPairs(text) {
  assert(text.endsWith('\n'), 'text ends with a line feed');
  const lines = text.slice(0, -1).split('\n');
  assert(lines.length % 2 === 0, 'lines come in pairs');
  const pairs = [];
  for (let i = 0; i < lines.length; i += 2) {
    assert(/^(0|[1-9][0-9]*)$/.test(lines[i]), 'plain decimal group code at line ' + (i + 1) + ': ' + JSON.stringify(lines[i]));
    assert(!lines[i + 1].includes('\r'), 'no carriage return');
    pairs.push([Number(lines[i]), lines[i + 1]]);
  }
  return pairs;
}

function assert(ok, what) { if (!ok) throw new Error('DXF layout: ' + what); }

// The records of a pair list: each starts at a 0 pair; {type, pairs: [[code, value], ...]}.
export function records(pairs) {
  const out = [];
  for (const [code, value] of pairs) {
    if (code === 0) out.push({ type: value, pairs: [] });
    else out[out.length - 1].pairs.push([code, value]);
  }
  return out;
}

// The first value of a code in a record (or all of them).
export const get = (rec, code) => rec.pairs.find(([c]) => c === code)?.[1];
export const getAll = (rec, code) => rec.pairs.filter(([c]) => c === code).map(([, v]) => v);
