// The start-page rewrite as the native shell applies it, read from its C++ source so the page,
// its build check and the test server never drift from the shell's search texts.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SOURCE = path.join(REPO, 'shell/app/src/start_page.cpp');

const LIT = /"(?:[^"\\\n]|\\.)*"/g;
const join = (group) => group.match(LIT).map((l) => JSON.parse(l)).join('');

// Answers [{search, replacement}] in the order the shell applies them.
export function loadReplacements(source = SOURCE) {
  const text = readFileSync(source, 'utf8');
  const start = text.indexOf('kReplacements{{');
  const end = text.indexOf('}};', start);
  if (start < 0 || end < 0) throw new Error('no replacement table in ' + source);
  const block = text.slice(start + 'kReplacements{{'.length, end);
  const entry = /\{\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+),\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\}/g;
  const out = [];
  for (const m of block.matchAll(entry)) out.push({ search: join(m[1]), replacement: join(m[2]) });
  if (out.length !== 3) throw new Error('expected 3 replacements, found ' + out.length);
  return out;
}

// How often the page must carry each search text: the two handles once, the .skp refusal in
// the overlay fallback and the drag-drop handler.
export const EXPECTED_COUNTS = [1, 1, 2];

export function countOccurrences(text, search) {
  let n = 0;
  for (let at = text.indexOf(search); at >= 0; at = text.indexOf(search, at + search.length)) n++;
  return n;
}

// All or nothing, as the shell does: replacements, then the automation module before the first
// "</script>" after the first module script tag.
export function rewriteIndex(body, automation) {
  let text = body;
  for (const r of loadReplacements()) text = text.split(r.search).join(r.replacement);
  const open = text.indexOf('<script type="module">');
  if (open < 0) return body;
  const close = text.indexOf('</script>', open);
  if (close < 0) return body;
  return text.slice(0, close) + automation + text.slice(close);
}
