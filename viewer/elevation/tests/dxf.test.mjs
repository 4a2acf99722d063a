// The AC1024 writer: layout read back by our own group-pair reader and by ezdxf, handles,
// layers and true colours, chunking, number text.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { writeDxf, nearestAci } from '../qw3d-elevation-worker.js';
import { formatNumber, CHUNK_CHARS } from '../elev/dxf.js';
import { readPairs, records, get, getAll } from './dxf-pairs.mjs';
import { tmpDir, rmDir } from '../../tests/common.mjs';
import { ezdxf } from './exported.mjs';

let dir;
before(() => { dir = tmpDir('elevation-dxf'); });
after(() => rmDir(dir));

// An elevation result from plain line lists: [[h0, v0, h1, v1, layer], ...].
export function resultOf(lines, colors) {
  const chunks = [];
  for (let i = 0; i < lines.length; i += 65536) {
    const part = lines.slice(i, i + 65536);
    const coords = new Float64Array(65536 * 4), layers = new Uint16Array(65536);
    part.forEach((l, k) => { coords.set(l.slice(0, 4), k * 4); layers[k] = l[4]; });
    chunks.push({ coords, layers, count: part.length });
  }
  return { chunks, colors };
}

async function written(result) {
  const chunks = [];
  const r = await writeDxf(result, async (c) => { chunks.push(c); });
  return { ...r, chunks, text: chunks.join('') };
}

test('nearest ACI: the lower index wins ties', () => {
  const cases = [[[255, 0, 0], 1], [[0, 0, 0], 250], [[128, 128, 128], 8], [[255, 255, 255], 7], [[255, 255, 0], 2], [[0, 0, 255], 5], [[101, 101, 101], 251]];
  for (const [rgb, aci] of cases) assert.equal(nearestAci(rgb), aci, rgb.join(','));
});

test('numbers: shortest text that reads back, no exponent from 1e-6 to 1e21', () => {
  const cases = [[-0, '0'], [0, '0'], [0.1 + 0.2, '0.30000000000000004'], [1234.5, '1234.5'], [-2, '-2'], [0.000001, '0.000001'],
    [1e-7, '1e-7'], [1.5e-7, '1.5e-7'], [1e21, '1e+21'], [123456789012345680000, '123456789012345680000'], [0.5, '0.5']];
  for (const [v, text] of cases) {
    assert.equal(formatNumber(v), text, String(v));
    assert.ok(Object.is(Number(text), v) || (v === 0 && Number(text) === 0));
  }
});

test('one colour: a layer table of two, the colour layer at handle 100 with its true colour, the first line at 101', async () => {
  const r = resultOf([[0, 0, 1000, 0, 1], [1000, 0, 1000, -0, 1]], [[1, 2, 3], [160, 177, 194]]);
  const { text, chunks, bytes } = await written(r);
  assert.equal(chunks.length, 1);
  assert.equal(bytes, text.length);
  assert.match(text, /^[\x00-\x7f]*$/);
  const recs = records(readPairs(text));
  // Section order and the header's units.
  const sections = recs.filter((x) => x.type === 'SECTION').map((x) => get(x, 2));
  assert.deepEqual(sections, ['HEADER', 'TABLES', 'BLOCKS', 'ENTITIES', 'OBJECTS']);
  assert.equal(recs[recs.length - 1].type, 'EOF');
  assert.deepEqual(recs[0].pairs, [[2, 'HEADER'], [9, '$ACADVER'], [1, 'AC1024'], [9, '$INSUNITS'], [70, '4'], [9, '$MEASUREMENT'], [70, '1']]);
  const layerTable = recs.find((x) => x.type === 'TABLE' && get(x, 2) === 'LAYER');
  assert.equal(get(layerTable, 70), '2');
  const layers = recs.filter((x) => x.type === 'LAYER');
  assert.deepEqual(layers.map((l) => [get(l, 5), get(l, 2), get(l, 62), get(l, 420)]),
    [['5', '0', '7', undefined], ['100', 'VL_Color #a0b1c2', String(nearestAci([160, 177, 194])), String(160 * 65536 + 177 * 256 + 194)]]);
  const lines = recs.filter((x) => x.type === 'LINE');
  assert.deepEqual(lines.map((l) => get(l, 5)), ['101', '102']);
  assert.deepEqual(lines[1].pairs, [[5, '102'], [330, '7'], [100, 'AcDbEntity'], [8, 'VL_Color #a0b1c2'], [100, 'AcDbLine'],
    [10, '1000'], [20, '0'], [30, '0'], [11, '1000'], [21, '0'], [31, '0']]);
  // Fixed handles of tables, records, blocks and the root dictionary; no handle seed.
  const handle = (type, name) => get(recs.find((x) => x.type === type && (name === undefined || get(x, 2) === name)), 5);
  assert.deepEqual([handle('TABLE', 'LTYPE'), handle('LTYPE'), handle('TABLE', 'LAYER'), handle('TABLE', 'BLOCK_RECORD'),
    handle('BLOCK_RECORD', '*Model_Space'), handle('BLOCK_RECORD', '*Paper_Space'), handle('BLOCK', '*Model_Space'), handle('BLOCK', '*Paper_Space'),
    handle('DICTIONARY')], ['2', '3', '4', '6', '7', '8', '9', 'B', 'D']);
  assert.deepEqual(recs.filter((x) => x.type === 'ENDBLK').map((x) => [get(x, 5), get(x, 330)]), [['A', '7'], ['C', '8']]);
  assert.ok(!text.includes('$HANDSEED'));
  const all = recs.flatMap((x) => getAll(x, 5));
  assert.equal(new Set(all).size, all.length, 'handles are unique');

  const file = path.join(dir, 'one.dxf');
  fs.writeFileSync(file, text);
  const [doc] = ezdxf([file]);
  assert.equal(doc.version, 'AC1024');
  assert.equal(doc.insunits, 4);
  assert.equal(doc.measurement, 1);
  assert.equal(doc.errors, 0);
  const colourLayer = doc.layers.find((l) => l.name === 'VL_Color #a0b1c2');
  assert.deepEqual([colourLayer.handle, colourLayer.rgb], ['100', [160, 177, 194]]);
  assert.deepEqual(doc.lines, [
    { handle: '101', layer: 'VL_Color #a0b1c2', start: [0, 0, 0], end: [1000, 0, 0] },
    { handle: '102', layer: 'VL_Color #a0b1c2', start: [1000, 0, 0], end: [1000, 0, 0] },
  ]);
});

test('70,000 lines in several chunks: handles continue after the layers, chunks end on piece boundaries', async () => {
  const lines = [];
  for (let i = 0; i < 70000; i++) lines.push([i * 0.1, i % 7, i * 0.1 + 1.25, -(i % 11) / 3, i % 3]);
  // Colour 3 carries no line and is not written; layers come in order of first use.
  const r = resultOf(lines, [[10, 0, 0], [0, 20, 0], [0, 0, 30], [9, 9, 9]]);
  let inFlight = 0, most = 0;
  const chunks = [];
  const out = await writeDxf(r, async (c) => {
    inFlight++; most = Math.max(most, inFlight);
    await new Promise((res) => setImmediate(res));
    chunks.push(c); inFlight--;
  });
  assert.equal(most, 1, 'one chunk in flight');
  assert.equal(out.chunks, chunks.length);
  assert.ok(chunks.length > 5);
  assert.equal(out.bytes, chunks.reduce((s, c) => s + c.length, 0));
  for (const c of chunks.slice(0, -1)) {
    assert.ok(c.length >= CHUNK_CHARS);
    assert.ok(c.endsWith('\n'));
  }
  for (const c of chunks.slice(1)) assert.ok(c.startsWith('0\n'));
  const text = chunks.join('');
  const recs = records(readPairs(text));
  const layerNames = recs.filter((x) => x.type === 'LAYER').map((x) => get(x, 2));
  assert.deepEqual(layerNames, ['0', 'VL_Color #0a0000', 'VL_Color #001400', 'VL_Color #00001e']);
  const handles = recs.filter((x) => x.type === 'LINE').map((x) => parseInt(get(x, 5), 16));
  assert.equal(handles.length, 70000);
  assert.equal(handles[0], 0x103);
  assert.ok(handles.every((h, i) => h === 0x103 + i));
  const file = path.join(dir, 'many.dxf');
  fs.writeFileSync(file, text);
  const [doc] = ezdxf([file]);
  assert.equal(doc.errors, 0);
  assert.equal(doc.lines.length, 70000);
  assert.deepEqual(doc.lines[69999], { handle: (0x103 + 69999).toString(16).toUpperCase(), layer: 'VL_Color #0a0000',
    start: [lines[69999][0], lines[69999][1], 0], end: [lines[69999][2], lines[69999][3], 0] });
  assert.deepEqual(doc.layers.filter((l) => l.name.startsWith('VL_')).map((l) => [l.name, l.rgb]), [['VL_Color #0a0000', [10, 0, 0]], ['VL_Color #001400', [0, 20, 0]], ['VL_Color #00001e', [0, 0, 30]]]);
});

test('a sink that fails ends the writing with its error', async () => {
  const lines = [];
  for (let i = 0; i < 30000; i++) lines.push([i, 0, i + 1, 1, 0]);
  let calls = 0;
  await assert.rejects(writeDxf(resultOf(lines, [[1, 1, 1]]), async () => { if (++calls === 2) throw new Error('disk full'); }), { message: 'disk full' });
  assert.equal(calls, 2);
});
