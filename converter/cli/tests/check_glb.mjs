// Checks converter output with real readers: the Khronos glTF validator must report no error,
// and three.js's GLTFLoader must load every file, with its instanced meshes and the batched
// mesh's draw ranges matching the index file's "instanceNodes" and "batchRuns".
//   node check_glb.mjs <node_modules> <file.glb or folder of them>...
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [nodeModules, ...args] = process.argv.slice(2);
const files = args.flatMap((a) => (statSync(a).isDirectory()
  ? readdirSync(a).filter((n) => n.endsWith('.glb')).sort().map((n) => path.join(a, n))
  : [a]));
if (files.length === 0) {
  console.error('no GLB file to check');
  process.exit(1);
}
const require = createRequire(path.join(nodeModules, 'noop.js'));
const validator = require('gltf-validator');

// The browser globals GLTFLoader touches. Images "load" at once without decoding: the check
// is about structure, not pixels.
globalThis.self = globalThis;
globalThis.document = {
  createElementNS() {
    const listeners = {};
    return {
      width: 1, height: 1,
      addEventListener(type, fn) { listeners[type] = fn; },
      removeEventListener(type) { delete listeners[type]; },
      set src(url) { this._src = url; setTimeout(() => listeners.load && listeners.load.call(this), 0); },
      get src() { return this._src; },
    };
  },
};
const THREE = await import(pathToFileURL(path.join(nodeModules, 'three/build/three.module.js')));
const { GLTFLoader } = await import(pathToFileURL(path.join(nodeModules, 'three/examples/jsm/loaders/GLTFLoader.js')));

let failed = 0;
const fail = (file, msg) => { failed++; console.error(`FAIL ${path.basename(file)}: ${msg}`); };

for (const file of files) {
  const bytes = readFileSync(file);
  const index = JSON.parse(readFileSync(file.replace(/\.glb$/, '.index.json'), 'utf8'));

  const report = await validator.validateBytes(new Uint8Array(bytes), { maxIssues: 100 });
  if (report.issues.numErrors !== 0) {
    fail(file, `validator errors:\n${JSON.stringify(report.issues.messages.filter((m) => m.severity === 0), null, 1)}`);
  }

  const ab = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  let gltf;
  try {
    gltf = await new Promise((resolve, reject) => new GLTFLoader().parse(ab, '', resolve, reject));
  } catch (e) {
    fail(file, `GLTFLoader: ${e && e.message ? e.message : e}`);
    continue;
  }

  const instanced = [];
  let batchedNode = null;
  gltf.scene.traverse((o) => {
    if (o.isInstancedMesh) instanced.push(o);
    if (o.name === 'batched') batchedNode = o;
  });
  const inodes = index.instanceNodes;
  if (instanced.length !== inodes.length) {
    fail(file, `${instanced.length} InstancedMesh objects, index has ${inodes.length} instanceNodes`);
  } else {
    // The k-th instance is the k-th listed placement: its origin's height in the scene is the
    // height the index file gives that placement's node.
    const zOfPlacement = new Map();
    for (const n of index.nodes) if (n[1] >= 0) zOfPlacement.set(n[1], n[3]);
    gltf.scene.updateMatrixWorld(true);
    const local = new THREE.Matrix4(), world = new THREE.Matrix4(), at = new THREE.Vector3();
    instanced.forEach((m, j) => {
      if (m.count !== inodes[j].length) fail(file, `InstancedMesh ${j} count ${m.count} != ${inodes[j].length}`);
      inodes[j].forEach((id, k) => {
        if (id >= index.placements.length) fail(file, `instance placement ${id} out of range`);
        if (k >= m.count) return;
        m.getMatrixAt(k, local);
        world.multiplyMatrices(m.matrixWorld, local);
        at.setFromMatrixPosition(world);
        const z = zOfPlacement.get(id);
        if (z === undefined || Math.abs(at.y - z) > 1e-3 * Math.max(1, Math.abs(z))) {
          fail(file, `instance ${k} of mesh ${j} (placement ${id}) at height ${at.y}, index says ${z}`);
        }
      });
    });
  }

  const batchedTris = [];
  if (batchedNode) {
    batchedNode.traverse((o) => { if (o.isMesh && !o.isInstancedMesh) batchedTris.push(o); });
  }
  const runs = index.batchRuns;
  if (batchedTris.length !== runs.length) {
    fail(file, `${batchedTris.length} batched triangle meshes, index has ${runs.length} batchRuns`);
  } else {
    batchedTris.forEach((m, j) => {
      const count = m.geometry.index ? m.geometry.index.count : 0;
      let at = 0;
      for (const [pid, first, n] of runs[j]) {
        if (first !== at) fail(file, `batched primitive ${j}: run of ${pid} starts at ${first}, expected ${at}`);
        if (pid >= index.placements.length) fail(file, `run placement ${pid} out of range`);
        at = first + n;
      }
      if (at !== count) fail(file, `batched primitive ${j}: runs cover ${at} of ${count} indices`);
    });
  }
  // Textures reach the materials of what is drawn.
  let mapped = 0;
  gltf.scene.traverse((o) => { if (o.isMesh && o.material && o.material.map) mapped++; });
  if ((gltf.parser.json.textures || []).length && mapped === 0) {
    fail(file, 'textures in the file, but no drawn material has a map');
  }

  // Edge lines, when written, load as line segments under the batched node.
  const linePrims = (gltf.parser.json.meshes || []).flatMap((m) => m.primitives).filter((p) => p.mode === 1).length;
  let lines = 0;
  if (batchedNode) batchedNode.traverse((o) => { if (o.isLineSegments) lines++; });
  if (lines !== linePrims) fail(file, `${lines} line-segment objects for ${linePrims} line primitives`);

  const drawCalls = instanced.length + batchedTris.length;
  if (drawCalls !== index.counts.drawCalls) fail(file, `three.js draws ${drawCalls} meshes, index says ${index.counts.drawCalls}`);

  const summary = `${path.basename(file)}: validator ${report.issues.numErrors} errors ${report.issues.numWarnings} warnings, ` +
    `${instanced.length} instanced meshes, ${batchedTris.length} batched primitives, ${mapped} textured, ${lines} edge-line objects`;
  console.log(summary);
}
process.exit(failed ? 1 : 0);
