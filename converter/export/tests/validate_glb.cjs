// Runs the Khronos glTF validator over GLB files; exits 1 when any file has an error.
// Usage: node validate_glb.cjs FILE... (gltf-validator found through NODE_PATH)
'use strict';
const fs = require('fs');
const validator = require('gltf-validator');

async function main(files) {
  let failed = files.length === 0;
  for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      maxIssues: 100,
    });
    const { numErrors, numWarnings } = report.issues;
    console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings`);
    for (const m of report.issues.messages) {
      if (m.severity <= 1) console.log(`  [${m.severity}] ${m.code} ${m.pointer || ''}: ${m.message}`);
    }
    if (numErrors > 0) failed = true;
  }
  process.exit(failed ? 1 : 0);
}

main(process.argv.slice(2)).catch((e) => {
  console.error(e);
  process.exit(1);
});
