// Reading back what an elevation export wrote: the DXFs through Debian's python3-ezdxf
// (check_dxf.py beside this file) and the folder's listing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const PYTHON = '/usr/bin/python3';
const CHECK = path.join(import.meta.dirname, 'check_dxf.py');

// One summary per DXF file (see check_dxf.py).
export const ezdxf = (files) => JSON.parse(execFileSync(PYTHON, [CHECK, ...files], { encoding: 'utf8', maxBuffer: 1 << 28 }));

// [name, size, mtime] of every file in a folder, by name; empty when there is no folder.
export const listing = (d) => (fs.existsSync(d)
  ? fs.readdirSync(d).sort().map((f) => [f, fs.statSync(path.join(d, f)).size, fs.statSync(path.join(d, f)).mtimeMs])
  : []);

// The sample house's export: its four elevations read by ezdxf (AC1024, no audit errors, only
// lines on true-colour layers named after their colour) and the key plan, nothing else.
export function checkHouseExport(out) {
  const files = fs.readdirSync(out).sort();
  assert.deepEqual(files, ['A1_WEST.dxf', 'A2_EAST.dxf', 'A3_NORTH.dxf', 'A4_SOUTH.dxf', 'KEY_PLAN.png']);
  const docs = ezdxf(files.filter((f) => f.endsWith('.dxf')).map((f) => path.join(out, f)));
  for (const d of docs) {
    assert.equal(d.version, 'AC1024', d.path);
    assert.equal(d.errors, 0, d.path);
    assert.ok(d.lines.length > 0 && d.lines.every((l) => l.type === undefined && l.layer.startsWith('VL_Color #')), d.path);
    assert.ok(d.layers.filter((l) => l.name.startsWith('VL_Color #')).every((l) => l.rgb && l.name === 'VL_Color #' + l.rgb.map((v) => v.toString(16).padStart(2, '0')).join('')));
  }
  const png = fs.readFileSync(path.join(out, 'KEY_PLAN.png'));
  assert.equal(png.readUInt32BE(0), 0x89504e47);
  assert.equal(png.readUInt32BE(16), 1920);
  return docs;
}
