// Runs the Khronos glTF Validator over .glb and .gltf files and prints one
// line per file: "<errors> <warnings> <infos> <path>", then the messages of
// every error and warning indented below it. Exit 0 when every file has no
// error and no warning, 1 otherwise, 2 when the validator cannot be loaded.
//
//   node validate.js NODE_MODULES FILE...
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, ...files] = process.argv.slice(2);
let validator;
try {
  validator = require(path.resolve(modules, 'gltf-validator'));
} catch (e) {
  console.log(`cannot load gltf-validator from ${modules} (run ./setup.sh): ${e.message}`);
  process.exit(2);
}

async function check(file) {
  const data = new Uint8Array(fs.readFileSync(file));
  const folder = path.dirname(file);
  const report = await validator.validateBytes(data, {
    uri: path.basename(file),
    maxIssues: 0,
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        try {
          resolve(new Uint8Array(fs.readFileSync(path.join(folder, decodeURIComponent(uri)))));
        } catch (e) {
          reject(e.toString());
        }
      }),
  });
  const issues = report.issues;
  console.log(`${issues.numErrors} ${issues.numWarnings} ${issues.numInfos} ${file}`);
  for (const m of issues.messages) {
    if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''}: ${m.message}`);
  }
  return issues.numErrors === 0 && issues.numWarnings === 0;
}

(async () => {
  let ok = true;
  for (const file of files) {
    try {
      if (!(await check(file))) ok = false;
    } catch (e) {
      console.log(`- - - ${file}: ${e}`);
      ok = false;
    }
  }
  process.exit(ok ? 0 : 1);
})();
