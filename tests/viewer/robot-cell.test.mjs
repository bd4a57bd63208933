// The robot cell's page, as `vlxdoc view` writes it, in headless Chromium from file://:
// no console error, no network; it draws; the wrist moves between t = 0 and t = 6 s and
// the base does not; the tree lists every instance that `vlxdoc tree --json` lists; the
// time follows play and stops on pause; the draw calls stay bounded by the meshes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { difference, env, launch, open, spread } from './browser.mjs';

const cell = path.join(env.source, 'examples', 'robot-cell', 'RobotCell.json');
const out = path.join(env.out, 'robot-cell');
const html = path.join(out, 'RobotCell.html');
let chromium;
let viewer;

function instances(node) {
  return (node.children ?? []).flatMap((child) => [child.instance, ...instances(child)]);
}

before(async () => {
  await mkdir(out, { recursive: true });
  execFileSync(env.vlxdoc, ['view', cell, html], { stdio: ['ignore', 'inherit', 'inherit'] });
  chromium = await launch();
  viewer = await open(chromium.browser, html);
});
after(async () => chromium?.close());

test('loads from file:// with no console error and no request to the network', () => {
  assert.deepEqual(viewer.problems, []);
});

test('the tree panel lists every instance of the assembly', async () => {
  const tree = JSON.parse(execFileSync(env.vlxdoc, ['tree', '--json', cell], { encoding: 'utf8' }));
  const expected = instances(tree);
  assert.ok(expected.includes('Wrist.1') && expected.includes('Fence.1'));
  assert.deepEqual(await viewer.page.evaluate(() => window.vlxViewer.instances), expected);
  const shown = await viewer.page.$$eval('#tree li > span', (spans) => spans.map((s) => s.firstChild.textContent));
  assert.deepEqual(shown.slice(1), expected);
  assert.match(await viewer.page.$eval('#tree .notLoaded', (e) => e.textContent), /^Fence\.1.*not loaded/);
});

test('the canvas is not blank, and the wrist moves between t = 0 and t = 6 s where the base stands still', async () => {
  const { page } = viewer;
  await page.evaluate(() => window.vlxViewer.pause());
  const view = await page.$eval('#view', (e) => { const r = e.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2, r: Math.min(r.width, r.height) / 2 - 2 }; });
  assert.ok(spread(await page.evaluate((v) => window.vlxViewer.pixels(v.x, v.y, v.r), view)) > 40, 'the canvas varies');

  const at = (name) => page.evaluate((n) => window.vlxViewer.screenPosition(n), name);
  const look = (p) => page.evaluate((q) => window.vlxViewer.pixels(q.x, q.y, 6), p);
  await page.evaluate(() => window.vlxViewer.setTime(0));
  const wrist = await at('Wrist.1');
  const base = await at('Base.1');
  assert.ok(wrist && base, 'the wrist and the base are in view');
  const before = { wrist: await look(wrist), base: await look(base) };
  await page.screenshot({ path: path.join(out, 'RobotCell-t0.png') });

  await page.evaluate(() => window.vlxViewer.setTime(6));
  assert.match(await page.evaluate(() => window.vlxViewer.shownTime()), /^t = 6\.00 s/);
  const moved = await at('Wrist.1');
  assert.ok(Math.hypot(moved.x - wrist.x, moved.y - wrist.y) > 10, 'the wrist is elsewhere on the screen at 6 s');
  const later = { wrist: await look(wrist), base: await look(base) };
  await page.screenshot({ path: path.join(out, 'RobotCell-t6.png') });
  assert.ok(difference(before.wrist, later.wrist) > 8, `around the wrist: ${difference(before.wrist, later.wrist)}`);
  assert.ok(difference(before.base, later.base) < 1, `around the base: ${difference(before.base, later.base)}`);
  assert.deepEqual(viewer.problems, []);
});

test('the time shown grows while playing and stops on pause', async () => {
  const { page } = viewer;
  const shown = () => page.evaluate(() => Number(/t = ([0-9.]+) s/.exec(window.vlxViewer.shownTime())[1]));
  await page.evaluate(() => { window.vlxViewer.setTime(0); window.vlxViewer.setSpeed(4); window.vlxViewer.play(); });
  await page.waitForFunction(() => Number(/t = ([0-9.]+) s/.exec(window.vlxViewer.shownTime())[1]) >= 0.5, { timeout: 30000 });
  await page.evaluate(() => window.vlxViewer.pause());
  const paused = await shown();
  assert.ok(paused >= 0.5);
  // A few frames later the time is where it stopped.
  await page.evaluate(() => new Promise((done) => { let n = 0; const step = () => (++n < 10 ? requestAnimationFrame(step) : done()); requestAnimationFrame(step); }));
  assert.equal(await shown(), paused);
  assert.equal(await page.evaluate(() => window.vlxViewer.time().toFixed(2)), paused.toFixed(2));
});

// The glTF that the page carries: its JSON chunk.
async function gltfOf(file) {
  const page = await readFile(file, 'utf8');
  const glb = Buffer.from(/id="vlx-gltf">([A-Za-z0-9+/=]*)</.exec(page)[1], 'base64');
  return JSON.parse(glb.subarray(20, 20 + glb.readUInt32LE(12)).toString('utf8'));
}

test('the paths are drawn in the colours of the plot that the glTF gives', async () => {
  const expected = (await gltfOf(html)).animations[0].extras.paths.map((p) => p.colour.toLowerCase());
  assert.ok(expected.length >= 1);
  assert.deepEqual(await viewer.page.evaluate(() => window.vlxViewer.pathColours()), expected);
});

test('the draw calls are bounded by the distinct meshes and the paths', async () => {
  const { page } = viewer;
  const { calls, meshes, paths } = await page.evaluate(() => {
    const v = window.vlxViewer;
    v.render();
    return { calls: v.drawCalls(), meshes: v.meshes, paths: v.paths() };
  });
  assert.ok(paths >= 1, 'the wrist\'s path is drawn');
  assert.ok(calls > 0 && calls <= meshes + paths + 3, `${calls} draw calls for ${meshes} meshes and ${paths} paths`);
});
