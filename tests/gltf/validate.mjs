#!/usr/bin/env node
// Validates binary glTF files with the Khronos glTF validator (the npm package
// gltf-validator of web/package.json).
//
//   tests/gltf/validate.mjs [--modules DIR] FILE...
//
// DIR is the node_modules folder that holds gltf-validator (the build's
// build/<preset>/web/node_modules); without --modules the package is found through
// NODE_PATH or the usual search from this script's folder, and then in the
// build/<preset>/web/node_modules folders of this source tree (default first). For each file it prints
//   FILE: E errors, W warnings, I infos, H hints
// and then each of the validator's messages, one a line: its severity, code, pointer
// and text. Exits 0 when no file has an error or a warning, 1 when one has, 2 when it
// cannot run (no files, a file that cannot be read, no validator).
import { readdirSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
let modules = null;
const files = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--modules' && i + 1 < args.length) modules = args[++i];
  else files.push(args[i]);
}
if (files.length === 0) {
  console.error('usage: validate.mjs [--modules DIR] FILE...');
  process.exit(2);
}

// The folders to load gltf-validator from, in turn: DIR alone when given; else this
// script's own search, then the builds of this tree, the default preset's first.
function candidates() {
  if (modules) return [path.join(path.resolve(modules), 'index.js')];
  const here = path.dirname(fileURLToPath(import.meta.url));
  const builds = path.resolve(here, '..', '..', 'build');
  let presets = [];
  try {
    presets = readdirSync(builds, { withFileTypes: true }).filter((entry) => entry.isDirectory())
      .map((entry) => entry.name).sort((a, b) => (b === 'default') - (a === 'default') || a.localeCompare(b));
  } catch {
    // no build folder: the script's own search alone
  }
  return [import.meta.url, ...presets.map((preset) => path.join(builds, preset, 'web', 'node_modules', 'index.js'))];
}

let validator;
let failure;
for (const from of candidates()) {
  try {
    validator = createRequire(from)('gltf-validator');
    break;
  } catch (error) {
    failure ??= error;
  }
}
if (!validator) {
  console.error(`gltf-validator cannot be loaded: ${failure.message}` +
                (modules ? '' : ' (nor from build/<preset>/web/node_modules: build the project first)'));
  process.exit(2);
}

const severities = ['error', 'warning', 'info', 'hint'];
let failed = false;
for (const file of files) {
  let bytes;
  try {
    bytes = new Uint8Array(await readFile(file));
  } catch (error) {
    console.error(`${file}: cannot be read: ${error.message}`);
    process.exit(2);
  }
  // A .glb holds everything: any external resource is refused.
  const report = await validator.validateBytes(bytes, {
    uri: path.basename(file),
    maxIssues: 0,
    externalResourceFunction: (uri) => Promise.reject(new Error(`external resource ${uri} is not read`)),
  });
  const found = report.issues;
  console.log(`${file}: ${found.numErrors} errors, ${found.numWarnings} warnings, ` +
              `${found.numInfos} infos, ${found.numHints} hints`);
  for (const message of found.messages) {
    console.log(`  ${severities[message.severity] ?? message.severity} ${message.code} ` +
                `${message.pointer ?? ''}: ${message.message}`);
  }
  if (found.numErrors > 0 || found.numWarnings > 0) failed = true;
}
process.exit(failed ? 1 : 0);
