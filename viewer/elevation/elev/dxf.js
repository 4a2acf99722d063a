// One elevation result as an AutoCAD 2010 (AC1024) drawing in millimetres: one layer per
// material colour that carries a line, one LINE per visible line. The text is handed to a sink
// in chunks of at least 256 K characters, one in flight at a time, so a drawing of millions of
// lines is never held whole.

export const CHUNK_CHARS = 262144;

// AutoCAD Color Index colours 1..255 (index i at position i - 1).
export const ACI = (
  'ff0000 ffff00 00ff00 00ffff 0000ff ff00ff ffffff 808080 c0c0c0 '
  + 'ff0000 ff7f7f a50000 a55252 7f0000 7f3f3f 4c0000 4c2626 260000 261313 '
  + 'ff3f00 ff9f7f a52900 a56752 7f1f00 7f4f3f 4c1300 4c2f26 260900 261713 '
  + 'ff7f00 ffbf7f a55200 a57c52 7f3f00 7f5f3f 4c2600 4c3926 261300 261c13 '
  + 'ffbf00 ffdf7f a57c00 a59152 7f5f00 7f6f3f 4c3900 4c4226 261c00 262113 '
  + 'ffff00 ffff7f a5a500 a5a552 7f7f00 7f7f3f 4c4c00 4c4c26 262600 262613 '
  + 'bfff00 dfff7f 7ca500 91a552 5f7f00 6f7f3f 394c00 424c26 1c2600 212613 '
  + '7fff00 bfff7f 52a500 7ca552 3f7f00 5f7f3f 264c00 394c26 132600 1c2613 '
  + '3fff00 9fff7f 29a500 67a552 1f7f00 4f7f3f 134c00 2f4c26 092600 172613 '
  + '00ff00 7fff7f 00a500 52a552 007f00 3f7f3f 004c00 264c26 002600 132613 '
  + '00ff3f 7fff9f 00a529 52a567 007f1f 3f7f4f 004c13 264c2f 002609 135817 '
  + '00ff7f 7fffbf 00a552 52a57c 007f3f 3f7f5f 004c26 264c39 002613 13581c '
  + '00ffbf 7fffdf 00a57c 52a591 007f5f 3f7f6f 004c39 264c42 00261c 135858 '
  + '00ffff 7fffff 00a5a5 52a5a5 007f7f 3f7f7f 004c4c 264c4c 002626 135858 '
  + '00bfff 7fdfff 007ca5 5291a5 005f7f 3f6f7f 00394c 26427e 001c26 135858 '
  + '007fff 7fbfff 0052a5 527ca5 003f7f 3f5f7f 00264c 26397e 001326 131c58 '
  + '003fff 7f9fff 0029a5 5267a5 001f7f 3f4f7f 00134c 262f7e 000926 131758 '
  + '0000ff 7f7fff 0000a5 5252a5 00007f 3f3f7f 00004c 26267e 000026 131358 '
  + '3f00ff 9f7fff 2900a5 6752a5 1f007f 4f3f7f 13004c 2f267e 090026 171358 '
  + '7f00ff bf7fff 5200a5 7c52a5 3f007f 5f3f7f 26004c 39267e 130026 1c1358 '
  + 'bf00ff df7fff 7c00a5 9152a5 5f007f 6f3f7f 39004c 42264c 1c0026 581358 '
  + 'ff00ff ff7fff a500a5 a552a5 7f007f 7f3f7f 4c004c 4c264c 260026 581358 '
  + 'ff00bf ff7fdf a5007c a55291 7f005f 7f3f6f 4c0039 4c2642 26001c 581358 '
  + 'ff007f ff7fbf a50052 a5527c 7f003f 7f3f5f 4c0026 4c2639 260013 58131c '
  + 'ff003f ff7f9f a50029 a55267 7f001f 7f3f4f 4c0013 4c262f 260009 581317 '
  + '000000 656565 666666 999999 cccccc ffffff'
).split(' ').map((h) => [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)]);

export function nearestAci(rgb) {
  let best = 1, bestD = Infinity;
  for (let i = 0; i < ACI.length; i++) {
    const c = ACI[i];
    const d = (c[0] - rgb[0]) ** 2 + (c[1] - rgb[1]) ** 2 + (c[2] - rgb[2]) ** 2;
    if (d < bestD) { bestD = d; best = i + 1; }
  }
  return best;
}

export const layerName = (rgb) => 'VL_Color #' + rgb.map((v) => v.toString(16).padStart(2, '0')).join('');

// Shortest text that reads back to the same double, "0" for either zero, plain notation from
// 1e-6 up to 1e21 and an exponent outside: exactly the script engine's own number to text.
export const formatNumber = (v) => String(v);

const hex = (h) => h.toString(16).toUpperCase();
const pairs = (...items) => {
  let s = '';
  for (let i = 0; i < items.length; i += 2) s += items[i] + '\n' + items[i + 1] + '\n';
  return s;
};

function blockRecord(handle, name) {
  return pairs(0, 'BLOCK_RECORD', 5, hex(handle), 330, 6, 100, 'AcDbSymbolTableRecord', 100, 'AcDbBlockTableRecord', 2, name, 70, 0);
}

function block(begin, end, owner, name) {
  return pairs(0, 'BLOCK', 5, hex(begin), 330, hex(owner), 100, 'AcDbEntity', 8, 0, 100, 'AcDbBlockBegin', 2, name, 70, 0,
    10, 0, 20, 0, 30, 0, 3, name, 1, '')
    + pairs(0, 'ENDBLK', 5, hex(end), 330, hex(owner), 100, 'AcDbEntity', 8, 0, 100, 'AcDbBlockEnd');
}

export async function writeDxf(result, sink) {
  // Layers in the order their colours first occur among the lines; unused colours are left out.
  const order = [];
  const seen = new Map();
  for (const c of result.chunks) {
    for (let i = 0; i < c.count; i++) {
      const l = c.layers[i];
      if (!seen.has(l)) { seen.set(l, order.length); order.push(l); }
    }
  }
  const names = new Map(order.map((l) => [l, layerName(result.colors[l])]));

  let parts = [], pending = 0, bytes = 0, chunks = 0;
  const flush = async () => {
    const text = parts.join('');
    parts = []; pending = 0;
    bytes += text.length; chunks++;
    await sink(text);
  };
  // Appends one piece; true when the pieces so far make a chunk (the caller then awaits flush,
  // so the line loop costs no promise per line).
  const add = (text) => {
    parts.push(text); pending += text.length;
    return pending >= CHUNK_CHARS;
  };
  const piece = async (text) => { if (add(text)) await flush(); };

  let handle = 0x100;
  await piece(pairs(0, 'SECTION', 2, 'HEADER', 9, '$ACADVER', 1, 'AC1024', 9, '$INSUNITS', 70, 4, 9, '$MEASUREMENT', 70, 1, 0, 'ENDSEC')
    + pairs(0, 'SECTION', 2, 'TABLES')
    + pairs(0, 'TABLE', 2, 'LTYPE', 5, 2, 330, 0, 100, 'AcDbSymbolTable', 70, 1,
      0, 'LTYPE', 5, 3, 330, 2, 100, 'AcDbSymbolTableRecord', 100, 'AcDbLinetypeTableRecord', 2, 'CONTINUOUS', 70, 0,
      3, 'Solid line', 72, 65, 73, 0, 40, 0, 0, 'ENDTAB')
    + pairs(0, 'TABLE', 2, 'LAYER', 5, 4, 330, 0, 100, 'AcDbSymbolTable', 70, order.length + 1)
    + pairs(0, 'LAYER', 5, 5, 330, 4, 100, 'AcDbSymbolTableRecord', 100, 'AcDbLayerTableRecord', 2, 0, 70, 0, 62, 7, 6, 'CONTINUOUS'));
  for (const l of order) {
    const rgb = result.colors[l];
    await piece(pairs(0, 'LAYER', 5, hex(handle++), 330, 4, 100, 'AcDbSymbolTableRecord', 100, 'AcDbLayerTableRecord',
      2, names.get(l), 70, 0, 62, nearestAci(rgb), 420, rgb[0] * 65536 + rgb[1] * 256 + rgb[2], 6, 'CONTINUOUS'));
  }
  await piece(pairs(0, 'ENDTAB', 0, 'TABLE', 2, 'BLOCK_RECORD', 5, 6, 330, 0, 100, 'AcDbSymbolTable', 70, 2));
  await piece(blockRecord(7, '*Model_Space'));
  await piece(blockRecord(8, '*Paper_Space'));
  await piece(pairs(0, 'ENDTAB', 0, 'ENDSEC', 0, 'SECTION', 2, 'BLOCKS'));
  await piece(block(9, 0xa, 7, '*Model_Space'));
  await piece(block(0xb, 0xc, 8, '*Paper_Space'));
  await piece(pairs(0, 'ENDSEC', 0, 'SECTION', 2, 'ENTITIES'));
  const f = formatNumber;
  for (const c of result.chunks) {
    const xy = c.coords;
    for (let i = 0; i < c.count; i++) {
      if (add('0\nLINE\n5\n' + hex(handle++) + '\n330\n7\n100\nAcDbEntity\n8\n' + names.get(c.layers[i])
        + '\n100\nAcDbLine\n10\n' + f(xy[i * 4]) + '\n20\n' + f(xy[i * 4 + 1]) + '\n30\n0\n11\n' + f(xy[i * 4 + 2])
        + '\n21\n' + f(xy[i * 4 + 3]) + '\n31\n0\n')) await flush();
    }
  }
  parts.push(pairs(0, 'ENDSEC', 0, 'SECTION', 2, 'OBJECTS', 0, 'DICTIONARY', 5, 'D', 330, 0, 100, 'AcDbDictionary', 281, 1, 0, 'ENDSEC', 0, 'EOF'));
  await flush();
  return { bytes, chunks };
}
