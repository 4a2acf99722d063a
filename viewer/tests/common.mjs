import os from 'node:os';
import path from 'node:path';
import fs from 'node:fs';
export const tmpDir = (tag) => fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-' + tag + '-'));
export const rmDir = (d) => fs.rmSync(d, { recursive: true, force: true });
export const state = (page) => page.evaluate(() => window.__readerTest.state());
export const toast = (page) => page.textContent('#vtoast');
