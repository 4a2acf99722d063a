// The reader shell's loadModel settles with its own load's outcome, whatever other loads report.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { launch, openPage } from './harness.mjs';
import { writeModel, smallModel } from './fixtures.mjs';
import { tmpDir, rmDir } from './common.mjs';

let browser, dir, bytes;
before(async () => { browser = await launch(); dir = tmpDir('rload'); bytes = [...fs.readFileSync(writeModel(dir, 'small', smallModel()))]; });
after(async () => { await browser.close(); rmDir(dir); });

// Runs loadModel on a file whose load starts 300 ms late; meanwhile another load's success and
// failure events arrive. Answers how it settled and whether it had settled before its own load.
const race = (page, name, data) => page.evaluate(async ([name, data]) => {
  await new Promise((r) => { if (window.readerShell) r(); else document.addEventListener('reader:ready', () => setTimeout(r, 0)); });
  const load = window.reader.load;
  window.reader.load = (file) => new Promise((r) => setTimeout(r, 300)).then(() => load(file));
  let early = null;
  const settled = window.readerShell.loadModel(new File([new Uint8Array(data)], name), 0)
    .then((d) => ({ ok: true, d }), (e) => ({ ok: false, d: e.message }));
  settled.then((r) => { early ??= r; });
  window.dispatchEvent(new CustomEvent('reader-loaded', { detail: { name, triangles: 1 } }));
  window.dispatchEvent(new CustomEvent('reader-load-error', { detail: 'another load failed' }));
  await new Promise((r) => setTimeout(r, 100));
  const before = early;
  const result = await settled;
  window.reader.load = load;
  return { before, result };
}, [name, data]);

test('loadModel waits for its own load: another load\'s events settle nothing', async () => {
  const s = await openPage({ browser, rewrite: true });
  try {
    const good = await race(s.page, 'small.glb', bytes);
    assert.deepEqual(good, { before: null, result: { ok: true, d: { name: 'small.glb', triangles: 72 } } });
    const bad = await race(s.page, 'broken.glb', [1, 2, 3, 4]);
    assert.equal(bad.before, null);
    assert.equal(bad.result.ok, false);
    assert.notEqual(bad.result.d, 'another load failed');
  } finally { await s.close(); }
});
