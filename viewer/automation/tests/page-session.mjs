// Runs `fn(page)` on a fresh automation page (the start-page rewrite, desktop bridge, `native`
// commands answered by `call`) with `file` loaded; the page must report no error.
import assert from 'node:assert/strict';
import { openPage, loadPath } from '../../tests/harness.mjs';

export async function withLoadedPage({ browser, native, call }, file, fn) {
  const s = await openPage({ browser, rewrite: true, bridge: { desktop: true, native }, native: call });
  try {
    assert.equal((await loadPath(s.page, file)).ok, true);
    await fn(s.page);
    assert.deepEqual(s.errors, []);
  } finally { await s.close(); }
}
