// Builds the viewer page: bundles web/viewer/main.js with three.js into one minified
// script and puts it into web/viewer/page.html, leaving the glTF's place (<!--vlx-gltf-->)
// and that of the page's other data (<!--vlx-data-->) for vlxdoc. Usage: node build.mjs NODE_MODULES OUT.html
import { readFile, writeFile, rename } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [modulesArgument, out] = process.argv.slice(2);
const nodeModules = modulesArgument && path.resolve(modulesArgument);
if (!nodeModules || !out) {
  console.error('usage: node build.mjs NODE_MODULES OUT.html');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const esbuild = createRequire(path.join(nodeModules, 'noop.js'))('esbuild');

const result = await esbuild.build({
  entryPoints: [path.join(here, 'viewer', 'main.js')],
  nodePaths: [nodeModules],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'es2020',
  legalComments: 'none',
  charset: 'utf8',
  write: false,
  logLevel: 'warning',
});
const script = result.outputFiles[0].text;
// The script sits in an inline <script> element: it must not end it early.
if (/<\/script|<!--/i.test(script)) {
  console.error('build.mjs: the bundle holds "</script" or "<!--"; it cannot be inlined');
  process.exit(1);
}
const page = await readFile(path.join(here, 'viewer', 'page.html'), 'utf8');
const parts = page.split('<!--vlx-script-->');
if (parts.length !== 2 || page.split('<!--vlx-gltf-->').length !== 2 || page.split('<!--vlx-data-->').length !== 2) {
  console.error('build.mjs: page.html needs one <!--vlx-script-->, one <!--vlx-gltf--> and one <!--vlx-data-->');
  process.exit(1);
}
const temporary = `${out}.tmp`;
await writeFile(temporary, parts[0] + script.trimEnd() + parts[1]);
await rename(temporary, out);
