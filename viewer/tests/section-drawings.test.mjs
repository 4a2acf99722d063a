// Section drawings read back by real readers: the DXF by ezdxf (Debian's python3-ezdxf) and by
// the shell's own inspect_dxf, the SVG by Python's XML parsers; chunked writes through the real
// text-file commands give the same bytes as one write.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { planeBasis, sectionRemap, dot } from '../tools/section-plane.js';
import { createGroupContext, groupOfPid, _gidList } from '../tools/section-groups.js';
import { writeSectionDxf, sectionLayers, dxfEscape } from '../tools/section-dxf.js';
import { writeSectionSvg } from '../tools/section-svg.js';
import { ChunkedText, nativeTextSink, CHUNK_SIZE } from '../tools/chunked-text.js';
import { runCommands, haveRunCommand } from './native.mjs';
import { tmpDir, rmDir } from './common.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const PY = '/usr/bin/python3';
const readDxf = (file, strict = false) =>
  JSON.parse(execFileSync(PY, [path.join(HERE, 'check_dxf.py'), ...(strict ? ['--strict'] : []), file], { encoding: 'utf8' }));
const readSvg = (file) => JSON.parse(execFileSync(PY, [path.join(HERE, 'check_svg.py'), file], { encoding: 'utf8' }));
const decodeU = (s) => s.replace(/\\U\+([0-9A-F]{4})/g, (_, h) => String.fromCharCode(parseInt(h, 16)));

let dir;
before(() => { dir = tmpDir('secfiles'); });
after(() => rmDir(dir));

// A plan cut (looking down): world polylines in millimetres, turned into plane coordinates.
const basis = planeBasis([0, 0, -1]);
const toPlane = (w) => [dot(w, basis.u), dot(w, basis.v), w[2] ?? 0];
const poly = (world, closed, gid = null) => ({ pts: world.map((p) => toPlane([p[0], p[1], 0]).slice(0, 2).concat(p.length > 2 ? [p[2]] : [])), closed, gid });
const worldAxes = { origin: [0, 0, 0], axisX: [1, 0, 0], axisY: [0, 1, 0] };
// Drawing axes at (1000, 500) turned by 90°: world (x, y) is drawn at (y − 500, 1000 − x).
const turnedAxes = { origin: [1000, 500, 0], axisX: [0, 1, 0], axisY: [-1, 0, 0] };

function fixture(gids = [null, null, null]) {
  const cut = [
    poly([[0, 0], [1000, 0], [1000, 2000], [0, 2000]], true, gids[0]),
    poly([[0, 0], [500, 500]], false, gids[1]),
    poly([[7, 7]], false, gids[1]), // one point: no line
    poly([[1, 1], [2, 2]], true, gids[1]), // a ring of two points: no line
  ];
  const view = [poly([[100, 100, 40], [900, 100, 40], [900, 300, 55]], false, gids[2])];
  return { cut, view };
}

async function dxfText({ cut, view }, ctx, axes) {
  const gids = _gidList(cut, view);
  const L = sectionLayers(ctx, gids);
  for (const p of cut) p.layer = L.cutLayer(p.gid);
  for (const p of view) p.layer = L.viewLayer(p.gid);
  let text = '';
  const counts = await writeSectionDxf({ push: (t) => { text += t; } }, {
    audit: 'SECTION CHECK LOG\n  color by            : Tag \u2014 3 groups\n  \u2713 cap not reached', box: { minX: 0, minY: 0, maxX: 1000, maxY: 2000 },
    layers: L.layers, cut, view, remap: sectionRemap(basis, true, axes),
  });
  return { text, counts };
}

test('an ungrouped plan DXF: ezdxf reads it strictly, audit clean, with its layers, flags and coordinates', async () => {
  const { text, counts } = await dxfText(fixture(), null, worldAxes);
  assert.deepEqual(counts, { cut: 2, view: 1 });
  const file = path.join(dir, 'plain.dxf');
  writeFileSync(file, text);
  for (const strict of [true, false]) {
    const r = readDxf(file, strict);
    assert.deepEqual([r.version, r.insunits, r.extmin, r.extmax, r.errors, r.fixes], ['AC1009', 4, [0, 0], [1000, 2000], [], []]);
    assert.deepEqual(r.layers.filter((l) => l.name !== 'Defpoints').map((l) => [l.name, l.color, l.rgb]),
      [['0', 7, null], ['SECTION-CUT', 7, null], ['SECTION-VIEW', 9, null]]);
    assert.deepEqual(r.entities, [
      { type: 'POLYLINE', layer: 'SECTION-CUT', closed: true, points: [[0, 0, 0], [1000, 0, 0], [1000, 2000, 0], [0, 2000, 0]] },
      { type: 'POLYLINE', layer: 'SECTION-CUT', closed: false, points: [[0, 0, 0], [500, 500, 0]] },
      { type: 'POLYLINE', layer: 'SECTION-VIEW', closed: false, points: [[100, 100, 0], [900, 100, 0], [900, 300, 0]] },
    ]);
  }
  assert.ok(text.startsWith('999\nSECTION CHECK LOG\n999\n  color by            : Tag \\U+2014 3 groups\n999\n  \\U+2713 cap not reached\n0\nSECTION\n2\nHEADER\n'));
  assert.ok(text.endsWith('0\nENDSEC\n0\nEOF\n'));
  assert.ok(/^[\x0a\x20-\x7e]*$/.test(text), 'the file is plain ASCII');
});

test('a grouped DXF under turned drawing axes: decoded Vietnamese names, case clashes apart, colours, coordinates', async () => {
  const ctx = createGroupContext('tag', { placements: [[0, 'a', 'Tường'], [0, 'b', 'wall'], [0, 'c', 'WALL']] });
  const gids = [0, 1, 2].map((p) => groupOfPid(ctx, p));
  const { text } = await dxfText(fixture(gids), ctx, turnedAxes);
  const file = path.join(dir, 'grouped.dxf');
  writeFileSync(file, text);
  const r = readDxf(file);
  assert.deepEqual([r.errors, r.fixes], [[], []]);
  assert.deepEqual(r.layers.filter((l) => l.name !== 'Defpoints').map((l) => [l.name, l.color, l.rgb]), [
    ['0', 7, null],
    ['CUT-T\u01b0\u1eddng', 1, [41, 174, 79]], ['VIEW-T\u01b0\u1eddng', 1, [41, 174, 79]],
    ['CUT-wall', 2, [118, 41, 174]], ['VIEW-wall', 2, [118, 41, 174]],
    ['CUT-WALL_2', 3, [174, 157, 41]], ['VIEW-WALL_2', 3, [174, 157, 41]],
  ]);
  const at = (x, y) => [y - 500, 1000 - x, 0];
  assert.deepEqual(r.entities.map((e) => [e.layer, e.closed, e.points]), [
    ['CUT-T\u01b0\u1eddng', true, [at(0, 0), at(1000, 0), at(1000, 2000), at(0, 2000)]],
    ['CUT-wall', false, [at(0, 0), at(500, 500)]],
    ['VIEW-WALL_2', false, [at(100, 100), at(900, 100), at(900, 300)]],
  ]);
});

test('inspect_dxf of the shell agrees with ezdxf on polylines and layers', { skip: !haveRunCommand() && 'moxilyn_run_command is not built' }, async () => {
  for (const name of ['plain.dxf', 'grouped.dxf']) {
    const file = path.join(dir, name);
    const [res] = await runCommands([['inspect_dxf', { path: file }]]);
    assert.equal(res.ok, true, res.error);
    const r = readDxf(file);
    assert.equal(res.value.polyline, r.entities.filter((e) => e.type === 'POLYLINE').length);
    assert.deepEqual(res.value.layer.map(decodeU), r.layers.map((l) => l.name).filter((n) => n !== 'Defpoints'));
    assert.deepEqual(res.value.warnings, []);
    assert.equal(res.value.file, file);
  }
});

test('an SVG sheet: XML parsers read it; size with the margin at the printed scale, view box, pens, ids', async () => {
  const { cut, view } = fixture();
  let text = '';
  const box = { minX: 0, minY: 0, maxX: 1000, maxY: 2000 };
  await writeSectionSvg({ push: (t) => { text += t; } }, { audit: 'SECTION CHECK LOG', box, cut, view, remap: sectionRemap(basis, true, worldAxes) });
  const file = path.join(dir, 'plain.svg');
  writeFileSync(file, text);
  const r = readSvg(file);
  // 2000 mm long side: 1:2; margin max(10, 2 % of 2000) = 40 on each side.
  assert.deepEqual(r.attrib, {
    width: '540.00mm', height: '1040.00mm', viewBox: '-40.00 -2040.00 1080.00 2080.00',
    fill: 'none', 'stroke-linecap': 'round', 'stroke-linejoin': 'round',
  });
  assert.equal(r.tag, '{http://www.w3.org/2000/svg}svg');
  assert.deepEqual(r.comments, [' \nSECTION CHECK LOG\nti le ban ve : 1:2  \u00b7  kho giay: 540.00\u00d71040.00 mm\n ']);
  assert.deepEqual(r.rects, [{ x: '-40.00', y: '-2040.00', width: '1080.00', height: '2080.00', fill: '#ffffff', stroke: 'none' }]);
  assert.deepEqual(r.groups.map((g) => [g.attrib, g.lines.map((l) => [l.tag, l.points])]), [
    [{ id: 'section-view', stroke: '#808080', 'stroke-width': '0.14' }, [['polyline', [[100, -100], [900, -100], [900, -300]]]]],
    [{ id: 'section-cut', stroke: '#000000', 'stroke-width': '0.26' }, [
      ['polygon', [[0, 0], [1000, 0], [1000, -2000], [0, -2000]]], ['polyline', [[0, 0], [500, -500]]]]],
  ]);
  assert.ok(!text.endsWith('\n') && text.endsWith('</svg>'));
});

test('a grouped SVG: one group per kind and colour-by group, unique ids, group 0 last, pens at 1:5000', async () => {
  const ctx = createGroupContext('tag', { placements: [[0, '', 'Tường bao'], [0, '', 'tường-bao'], [0, '', '']] });
  const g = [0, 1, 2, 9].map((p) => groupOfPid(ctx, p));
  const cut = [poly([[0, 0], [10, 0]], false, g[3]), poly([[0, 0], [0, 10]], false, g[0]), poly([[5, 5], [6, 6]], false, g[1])];
  const view = [poly([[1, 1, 0], [2, 1, 0]], false, g[2]), poly([[1, 2, 0], [2, 2, 0]], false, g[0])];
  let text = '';
  await writeSectionSvg({ push: (t) => { text += t; } }, {
    audit: '', box: { minX: 0, minY: 0, maxX: 6e6, maxY: 1 }, cut, view, remap: sectionRemap(basis, true, worldAxes), ctx, gids: _gidList(cut, view),
  });
  const file = path.join(dir, 'grouped.svg');
  writeFileSync(file, text);
  const r = readSvg(file);
  assert.equal(r.attrib.width, ((6e6 + 2 * 120000) / 5000).toFixed(2) + 'mm');
  assert.deepEqual(r.groups.map((x) => [x.attrib.id, x.attrib.stroke, x.attrib['stroke-width'], x.attrib['stroke-opacity'] ?? null, x.lines.length]), [
    ['cut-tường-bao', '#29ae4f', '650', null, 1], ['view-tường-bao', '#29ae4f', '350', '0.55', 1],
    ['cut-tường-bao-2', '#7629ae', '650', null, 1],
    ['view-unknown', '#ae9d29', '350', '0.55', 1],
    ['cut-unknown-unk', '#b4b4b4', '650', null, 1],
  ]);
});

async function bigDrawing() {
  // One open cut polyline of 120,000 points: about 6,000,000 characters of DXF.
  const pts = Array.from({ length: 120000 }, (_, i) => [i * 0.5, (i % 7) * 0.25]);
  return { cut: [{ pts, closed: false, layer: 'SECTION-CUT' }], view: [], layers: sectionLayers(null, []).layers };
}

test('chunked output through write_text_file then append_text_file is the text of one write', { skip: !haveRunCommand() && 'moxilyn_run_command is not built' }, async () => {
  const d = await bigDrawing();
  const job = { audit: 'SECTION CHECK LOG', box: { minX: 0, minY: 0, maxX: 60000, maxY: 2 }, layers: d.layers, cut: d.cut, view: d.view, remap: (u, v) => [u, v] };
  let whole = '';
  await writeSectionDxf({ push: (t) => { whole += t; } }, job);
  assert.ok(whole.length > CHUNK_SIZE, 'larger than one chunk');
  for (const size of [CHUNK_SIZE, 65536]) {
    const calls = [];
    const file = path.join(dir, 'chunked-' + size + '.dxf');
    writeFileSync(file, 'an older file that the first chunk replaces');
    const out = new ChunkedText(nativeTextSink(async (cmd, args) => {
      calls.push(cmd);
      const [res] = await runCommands([[cmd, args]]);
      if (!res.ok) throw new Error(res.error);
      return res.value;
    }, file), size);
    await writeSectionDxf(out, job);
    await out.end();
    assert.equal(calls[0], 'write_text_file');
    assert.ok(calls.length >= 2 && calls.slice(1).every((c) => c === 'append_text_file'), calls.join());
    assert.ok(readFileSync(file).equals(Buffer.from(whole, 'utf8')), 'byte for byte, chunk size ' + size);
  }
});

test('an empty output still creates the file once; escapes cover control characters and astral letters', async () => {
  const calls = [];
  const out = new ChunkedText(async (text, first) => { calls.push([text, first]); });
  await out.end();
  assert.deepEqual(calls, [['', true]]);
  assert.equal(dxfEscape('a\tb\u00e9\u{1F600}\\'), 'a_b\\U+00E9_\\');
});

test('colour by tag without an index file: every line in group 0, layers "CUT-(unknown)" and "VIEW-(unknown)"', async () => {
  const ctx = createGroupContext('tag', null);
  const g = groupOfPid(ctx, 3);
  const { text } = await dxfText(fixture([g, g, g]), ctx, worldAxes);
  const file = path.join(dir, 'unknown.dxf');
  writeFileSync(file, text);
  const r = readDxf(file, true);
  assert.deepEqual([r.errors, r.fixes], [[], []]);
  assert.deepEqual(r.layers.filter((l) => l.name !== 'Defpoints').map((l) => [l.name, l.color, l.rgb]),
    [['0', 7, null], ['CUT-(unknown)', 1, [180, 180, 180]], ['VIEW-(unknown)', 1, [180, 180, 180]]]);
  assert.deepEqual(r.entities.map((e) => e.layer), ['CUT-(unknown)', 'CUT-(unknown)', 'VIEW-(unknown)']);
});
