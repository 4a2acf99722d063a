import os from 'node:os';
import path from 'node:path';
import fs from 'node:fs';
export const tmpDir = (tag) => fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-' + tag + '-'));
export const rmDir = (d) => fs.rmSync(d, { recursive: true, force: true });
export const state = (page) => page.evaluate(() => window.__readerTest.state());
export const toast = (page) => page.textContent('#vtoast');
// The reader shell inserts its header when its configuration has loaded, which moves and resizes
// the view; tests that click at computed points wait for it and for the frame that follows.
export async function shellStarted(page) {
  await page.waitForSelector('#reader-header', { state: 'attached' });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}
