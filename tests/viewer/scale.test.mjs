// An assembly of 10^4 instances of 20 part documents, each with its own .glb (made here):
// `vlxdoc view` writes its page, the page is ready within 60 s (a limit against hanging,
// not a speed aim; the time it took is printed), and its draw calls stay bounded by the
// distinct parts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { env, launch, open } from './browser.mjs';
import { Glb } from './glb.mjs';

const kParts = 20;
const kInstances = 10000;
const kReadyLimitMs = 60000;

async function makeAssembly(folder) {
  await rm(folder, { recursive: true, force: true });
  await mkdir(folder, { recursive: true });
  for (let k = 0; k < kParts; ++k) {
    const glb = new Glb();
    const size = 0.01 + 0.001 * k;  // below the spacing of 50 mm
    glb.node({ name: `Part${k}`, mesh: glb.box([size, size, size], [0.3 + k / 40, 0.5, 0.8 - k / 40]), rotation: [-Math.SQRT1_2, 0, 0, Math.SQRT1_2] });
    await writeFile(path.join(folder, `Part${k}.glb`), glb.bytes());
    const part = { format: 'vlx-document', version: 1, class: 'CATPart', root: { partNumber: `Part${k}`, shapeRepresentation: `Part${k}.glb` }, part: {} };
    await writeFile(path.join(folder, `Part${k}.json`), JSON.stringify(part));
  }
  const side = Math.ceil(Math.sqrt(kInstances));
  const children = Array.from({ length: kInstances }, (_, i) => ({
    instance: `P${i % kParts}.${Math.floor(i / kParts) + 1}`,
    file: `Part${i % kParts}.json`,
    partNumber: `Part${i % kParts}`,
    position: [1, 0, 0, 0, 1, 0, 0, 0, 1, (i % side) * 50, Math.floor(i / side) * 50, 0],
  }));
  const root = { format: 'vlx-document', version: 1, class: 'CATProduct', root: { partNumber: 'Many', children } };
  await writeFile(path.join(folder, 'Many.json'), JSON.stringify(root));
  return children.map((child) => child.instance);
}

test(`a page of ${kInstances} instances of ${kParts} parts is ready within ${kReadyLimitMs / 1000} s with bounded draw calls`, async () => {
  const folder = path.join(env.out, 'scale');
  const names = await makeAssembly(folder);
  const html = path.join(folder, 'Many.html');
  execFileSync(env.vlxdoc, ['view', path.join(folder, 'Many.json'), html], { stdio: ['ignore', 'inherit', 'inherit'] });
  const chromium = await launch();
  try {
    const { page, problems, readyMs } = await open(chromium.browser, html, kReadyLimitMs);
    console.log(`# the page of ${kInstances} instances was ready in ${(readyMs / 1000).toFixed(1)} s`);
    assert.ok(readyMs < kReadyLimitMs);
    assert.deepEqual(problems, []);
    const { instances, calls, meshes } = await page.evaluate(() => {
      const v = window.vlxViewer;
      v.render();
      return { instances: v.instances, calls: v.drawCalls(), meshes: v.meshes };
    });
    assert.deepEqual(instances, names);
    assert.ok(meshes <= kParts + 1, `${meshes} meshes for ${kParts} parts`);
    assert.ok(calls > 0 && calls <= kParts + 1 + 3, `${calls} draw calls for ${kParts} distinct parts`);
    await page.screenshot({ path: path.join(folder, 'Many.png') });
  } finally {
    await chromium.close();
  }
});
