// Real-reader checks for the command tests.
//   node check_glb.mjs validate <file.glb>             prints the glTF validator's error count
//   node check_glb.mjs index <file.glb> <index.json>   prints "ok" when the index file's
//                                                      references fit the GLB, else the faults
//   node check_glb.mjs same-structure <a.glb> <b.glb>  prints "ok" when nodes, meshes and
//                                                      primitives match in order
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const require = createRequire(path.join(root, 'package.json'));

function readGlb(file) {
  const b = fs.readFileSync(file);
  const jsonLen = b.readUInt32LE(12);
  const gltf = JSON.parse(b.subarray(20, 20 + jsonLen).toString('utf8'));
  return { gltf, jsonLen };
}

const [mode, a, b] = process.argv.slice(2);
if (mode === 'validate') {
  const validator = require('gltf-validator');
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(a)));
  const errors = report.issues.messages.filter((m) => m.severity === 0).map((m) => `${m.code} ${m.pointer}`);
  console.log(`errors ${report.issues.numErrors}${errors.length ? ': ' + errors.join('; ') : ''}`);
} else if (mode === 'index') {
  const { gltf } = readGlb(a);
  const index = JSON.parse(fs.readFileSync(b, 'utf8'));
  const faults = [];
  const acc = (i) => gltf.accessors[i];
  // One placement list per triangle primitive of the instanced nodes, as long as its instances.
  const instanced = gltf.nodes.filter((n) => n.extensions && n.extensions.EXT_mesh_gpu_instancing);
  const lists = [];
  for (const n of instanced) {
    const count = acc(n.extensions.EXT_mesh_gpu_instancing.attributes.TRANSLATION).count;
    for (const p of gltf.meshes[n.mesh].primitives) if ((p.mode ?? 4) === 4) lists.push(count);
  }
  if (lists.length !== index.instanceNodes.length) faults.push(`instanced primitives ${lists.length} vs ${index.instanceNodes.length}`);
  lists.forEach((count, i) => {
    if (index.instanceNodes[i] && index.instanceNodes[i].length !== count) faults.push(`instance list ${i}: ${index.instanceNodes[i].length} vs ${count}`);
  });
  // One run list per triangle primitive of the batched mesh, each run inside its index range.
  const batched = gltf.nodes.find((n) => n.name === 'batched');
  const tris = batched ? gltf.meshes[batched.mesh].primitives.filter((p) => (p.mode ?? 4) === 4) : [];
  if (tris.length !== index.batchRuns.length) faults.push(`batched primitives ${tris.length} vs ${index.batchRuns.length}`);
  tris.forEach((p, i) => {
    const n = acc(p.indices).count;
    for (const [, first, count] of index.batchRuns[i] || []) {
      if (first + count > n) faults.push(`run ${first}+${count} past ${n} in primitive ${i}`);
    }
  });
  console.log(faults.length ? faults.join('; ') : 'ok');
} else if (mode === 'same-structure') {
  const x = readGlb(a).gltf, y = readGlb(b).gltf;
  const shape = (g) => JSON.stringify({
    nodes: g.nodes.map((n) => [n.name ?? null, n.mesh ?? null, n.children ?? null, n.matrix ?? null]),
    meshes: g.meshes.map((m) => m.primitives.map((p) => [p.mode ?? 4, p.material ?? null, Object.keys(p.attributes)])),
  });
  console.log(shape(x) === shape(y) ? 'ok' : 'structure differs');
} else {
  console.error('usage: check_glb.mjs validate|index|same-structure ...');
  process.exit(2);
}
