// The viewer page on glTF files made here: a small cell with parts used many times, and
// the files the page must bear: no animation, no mesh, node names that are markup.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { difference, env, launch, open, spread } from './browser.mjs';
import { Glb, writePage } from './glb.mjs';

const kYUp = [-Math.SQRT1_2, 0, 0, Math.SQRT1_2];  // the CAD frame (z up) to glTF's (y up)
const out = path.join(env.out, 'page');
let chromium;
before(async () => {
  await mkdir(out, { recursive: true });
  chromium = await launch();
});
after(async () => chromium?.close());

async function show(name, glb) {
  const file = path.join(out, `${name}.html`);
  await writePage(env.page, glb.bytes(), file);
  return open(chromium.browser, file);
}

// A base, an arm whose wrist moves, 30 bolts of one shape and a reference not loaded.
function cell() {
  const glb = new Glb();
  const root = glb.node({ name: 'Cell', rotation: kYUp, extras: { partNumber: 'Cell', kind: 'root' } });
  glb.node({ name: 'Base.1', mesh: glb.box([0.4, 0.4, 0.2]), translation: [0, 0, 0.1], parent: root, extras: { partNumber: 'RobotBase', kind: 'reference', file: 'Base.json' } });
  const arm = glb.node({ name: 'Arm.1', translation: [0, 0, 0.2], parent: root, extras: { partNumber: 'Arm', kind: 'component' } });
  const wrist = glb.node({ name: 'Wrist.1', mesh: glb.box([0.12, 0.12, 0.12], [0.8, 0.3, 0.2]), translation: [0.4, 0, 0.3], parent: arm, extras: { partNumber: 'Wrist', kind: 'reference' } });
  const bolt = glb.box([0.05, 0.05, 0.05], [0.2, 0.4, 0.8]);
  const bolts = [];
  for (let i = 0; i < 30; ++i) {
    const name = `Bolt.${i + 1}`;
    bolts.push(name);
    glb.node({ name, mesh: bolt, translation: [-0.6 + (i % 10) * 0.13, -0.6 - Math.floor(i / 10) * 0.13, 0.03], parent: root, extras: { partNumber: 'Bolt' } });
  }
  glb.node({ name: 'Fence.1', parent: root, extras: { partNumber: 'SafetyFence', kind: 'notLoaded', file: 'Fence.json' } });
  const times = [0, 2, 4, 6, 8];
  glb.animation('cycle', [{ node: wrist, times, translations: [[0.4, 0, 0.3], [0, 0.4, 0.3], [-0.4, 0, 0.3], [0, -0.4, 0.3], [0.4, 0, 0.3]] }],
    { paths: [{ node: wrist, name: 'Wrist.1', colour: '#d62728' }] });
  return { glb, names: ['Base.1', 'Arm.1', 'Wrist.1', ...bolts, 'Fence.1'] };
}

test('a cell: the tree, instancing, the highlight of an instance and the path', async () => {
  const { glb, names } = cell();
  const { page, problems } = await show('cell', glb);
  assert.deepEqual(problems, []);
  const viewer = await page.evaluateHandle(() => window.vlxViewer);
  assert.deepEqual(await viewer.evaluate((v) => v.instances), names);
  assert.deepEqual(await viewer.evaluate((v) => v.pathColours()), ['#d62728']);
  // The wrist goes round the arm: a quarter of the cycle puts it elsewhere.
  const wristAt = (t) => viewer.evaluate((v, time) => { v.setTime(time); return v.screenPosition('Wrist.1'); }, t);
  const [start, quarter] = [await wristAt(0), await wristAt(2)];
  assert.ok(Math.hypot(start.x - quarter.x, start.y - quarter.y) > 20, 'the wrist moves');
  assert.deepEqual(await wristAt(8), start);
  await wristAt(0);
  // Three meshes (the bolts as one instanced mesh) and the path: not one call per bolt.
  const calls = await viewer.evaluate((v) => v.drawCalls());
  assert.ok(calls >= 4 && calls <= 3 + 1 + 2, `${calls} draw calls`);

  const fence = await page.$eval('#tree .notLoaded', (e) => e.textContent);
  assert.match(fence, /^Fence\.1.*\(not loaded\)$/);

  // Selecting one bolt tints that instance of the instanced mesh and leaves the base.
  const at = async (name) => viewer.evaluate((v, n) => { const p = v.screenPosition(n); return v.pixels(p.x, p.y, 3); }, name);
  const boltBefore = await at('Bolt.5');
  const baseBefore = await at('Base.1');
  assert.ok(await viewer.evaluate((v) => v.select('Bolt.5')));
  assert.ok(difference(boltBefore, await at('Bolt.5')) > 10, 'the selected bolt is tinted');
  assert.ok(difference(baseBefore, await at('Base.1')) < 1, 'the base is not');
  assert.equal(await page.$eval('#tree .selected', (e) => e.firstChild.textContent), 'Bolt.5');
  // A click on the base in the view selects it in the tree.
  const base = await viewer.evaluate((v) => v.screenPosition('Base.1'));
  await page.mouse.click(base.x, base.y);
  assert.equal(await page.$eval('#tree .selected', (e) => e.firstChild.textContent), 'Base.1');
  assert.deepEqual(problems, []);
});

// Boxes coloured face by face (a primitive a colour): the view looks at them from +x, +y,
// +z (no turn of the root), where their faces are red; the first primitive is of the
// faces it does not see, blue, so that a page that drew one primitive, or all of them in
// the first one's material, would show no red.
test('meshes of a primitive a colour: each in its colour, instanced, tinted and picked whole', async () => {
  const glb = new Glb();
  const root = glb.node({ name: 'Coloured' });
  const blue = [0.1, 0.2, 0.9];
  const red = [0.9, 0.1, 0.1];
  const mesh = glb.colouredBox([0.1, 0.1, 0.1], [blue, red, blue, red, blue, red]);
  const names = [];
  for (let i = 0; i < 6; ++i) {
    names.push(`Block.${i + 1}`);
    glb.node({ name: names.at(-1), mesh, translation: [(i % 3) * 0.25, 0, Math.floor(i / 3) * 0.25], parent: root });
  }
  const mover = glb.node({ name: 'Mover.1', mesh, translation: [-0.3, 0, 0], parent: root });
  names.push('Mover.1');
  glb.animation('slide', [{ node: mover, times: [0, 2], translations: [[-0.3, 0, 0], [-0.3, 0.2, 0]] }]);
  const { page, problems } = await show('coloured', glb);
  assert.deepEqual(problems, []);
  const viewer = await page.evaluateHandle(() => window.vlxViewer);
  assert.deepEqual(await viewer.evaluate((v) => v.instances), names);
  const at = async (name) => viewer.evaluate((v, n) => { const p = v.screenPosition(n); return v.pixels(p.x, p.y, 2); }, name);
  const mean = (pixels) => [0, 1, 2].map((k) => pixels.filter((_, i) => i % 4 === k).reduce((a, b) => a + b, 0) / (pixels.length / 4));
  for (const name of ['Block.2', 'Mover.1']) {
    const [r, g, b] = mean(await at(name));
    assert.ok(r > 120 && r > 2 * b && r > 2 * g, `${name} shows its red faces: ${r}, ${g}, ${b}`);
  }
  // The six blocks as one instanced mesh a primitive, the mover's own two: not a call a block.
  const calls = await viewer.evaluate((v) => v.drawCalls());
  assert.ok(calls >= 2 && calls <= 2 + 2 + 1, `${calls} draw calls`);

  // Selecting one block tints it, not the next; a click on another selects it.
  for (const selected of ['Block.2', 'Mover.1']) {
    const before = await at(selected);
    const other = await at('Block.3');
    assert.ok(await viewer.evaluate((v, n) => v.select(n), selected));
    assert.ok(difference(before, await at(selected)) > 10, `${selected} is tinted`);
    assert.ok(difference(other, await at('Block.3')) < 1, 'Block.3 is not');
  }
  for (const name of ['Block.5', 'Mover.1']) {
    const p = await viewer.evaluate((v, n) => v.screenPosition(n), name);
    await page.mouse.click(p.x, p.y);
    assert.equal(await page.$eval('#tree .selected', (e) => e.firstChild.textContent), name);
  }
  assert.deepEqual(problems, []);
});

// What the page must bear: each case's file, its instance names, and what it checks.
const cases = [
  {
    name: 'no animation',
    build() {
      const glb = new Glb();
      const root = glb.node({ name: 'Still', rotation: kYUp });
      glb.node({ name: 'Block.1', mesh: glb.box([1, 1, 1]), parent: root });
      return glb;
    },
    names: ['Block.1'],
    async check(page) {
      assert.equal(await page.$eval('#timeline', (e) => e.hidden), true);
      assert.equal(await page.evaluate(() => { window.vlxViewer.play(); return window.vlxViewer.time(); }), 0);
      assert.equal(await page.evaluate(() => window.vlxViewer.paths()), 0);
    },
  },
  {
    name: 'two replays',
    build() {
      const glb = new Glb();
      const root = glb.node({ name: 'Two', rotation: kYUp });
      const a = glb.node({ name: 'A.1', mesh: glb.box([0.1, 0.1, 0.1]), parent: root });
      const b = glb.node({ name: 'B.1', mesh: glb.box([0.1, 0.1, 0.1]), translation: [0, 1, 0], parent: root });
      glb.animation('First', [{ node: a, times: [0, 4], translations: [[0, 0, 0], [1, 0, 0]] }], { paths: [{ node: a, name: 'A.1', colour: '#1f77b4' }] });
      glb.animation('Second', [{ node: a, times: [0, 10], translations: [[0, 0, 0], [0, 0, 1]] }, { node: b, times: [0, 10], translations: [[0, 1, 0], [1, 1, 0]] }],
        { paths: [{ node: a, name: 'A.1', colour: '#ff7f0e' }, { node: b, name: 'B.1', colour: '#2ca02c' }] });
      return glb;
    },
    names: ['A.1', 'B.1'],
    async check(page) {
      assert.deepEqual(await page.evaluate(() => window.vlxViewer.replays), ['First', 'Second']);
      assert.equal(await page.$eval('#replay', (e) => e.hidden), false);
      assert.match(await page.evaluate(() => window.vlxViewer.shownTime()), /\/ 4\.00 s$/);
      assert.equal(await page.evaluate(() => window.vlxViewer.paths()), 1);
      await page.select('#replay', '1');
      assert.match(await page.evaluate(() => window.vlxViewer.shownTime()), /\/ 10\.00 s$/);
      assert.equal(await page.evaluate(() => window.vlxViewer.paths()), 2);
      // The second replay poses the scene: B.1 is where it says at 10 s.
      const [start, end] = await page.evaluate(() => {
        const v = window.vlxViewer;
        v.setTime(0);
        const s = v.screenPosition('B.1');
        v.setTime(10);
        return [s, v.screenPosition('B.1')];
      });
      assert.ok(Math.hypot(end.x - start.x, end.y - start.y) > 20, 'B.1 moves in the second replay');
    },
  },
  {
    name: 'no mesh',
    build() {
      const glb = new Glb();
      const root = glb.node({ name: 'Empty' });
      glb.node({ name: 'Nothing.1', parent: root, extras: { kind: 'notLoaded' } });
      return glb;
    },
    names: ['Nothing.1'],
    async check(page) {
      assert.equal(await page.evaluate(() => window.vlxViewer.drawCalls()), 0);
    },
  },
  {
    name: 'names that are markup',
    build() {
      const glb = new Glb();
      const root = glb.node({ name: '<b id="injected">root</b>' });
      glb.node({ name: '<img src="x.png" onerror="window.injected = 1">', mesh: glb.box([1, 1, 1]), parent: root, extras: { partNumber: '<i id="injected">P</i>' } });
      glb.node({ name: '&amp; "quoted" </script>', parent: root });
      return glb;
    },
    names: ['<img src="x.png" onerror="window.injected = 1">', '&amp; "quoted" </script>'],
    async check(page) {
      assert.equal(await page.$$eval('#tree img, #tree b, #tree i, #injected', (e) => e.length), 0);
      assert.equal(await page.evaluate(() => window.injected), undefined);
      const text = await page.$eval('#tree', (e) => e.textContent);
      assert.ok(text.includes('<img src="x.png" onerror="window.injected = 1">') && text.includes('<i id="injected">P</i>'), text);
      assert.ok(text.includes('&amp; "quoted" </script>'), text);
    },
  },
];

for (const c of cases)
  test(`a glTF with ${c.name}`, async () => {
    const { page, problems } = await show(c.name.replaceAll(' ', '-'), c.build());
    assert.deepEqual(problems, []);
    assert.deepEqual(await page.evaluate(() => window.vlxViewer.instances), c.names);
    await c.check(page);
    assert.deepEqual(problems, []);
  });

// Names and replay aliases of 300 characters in a 1280 × 800 window: each is cut with an
// ellipsis where it is shown, its whole text in the tooltip and in what the page tells;
// the page stays within the window, Play and the slider in view, and the 3D view draws.
test('long names and aliases are cut, and the layout stays within the window', async () => {
  const long = (stem) => `${stem}${'x'.repeat(300 - stem.length - 1)}!`;
  const [rootName, partName, first, second] = [long('Cell-'), long('Part-'), long('First-'), long('Second-')];
  const glb = new Glb();
  const root = glb.node({ name: rootName, rotation: kYUp, extras: { partNumber: 'Cell' } });
  const part = glb.node({ name: partName, mesh: glb.box([0.3, 0.3, 0.3], [0.8, 0.3, 0.2]), parent: root, extras: { partNumber: long('P-'), file: 'Part.json' } });
  glb.animation(first, [{ node: part, times: [0, 4], translations: [[0, 0, 0], [0.5, 0, 0]] }]);
  glb.animation(second, [{ node: part, times: [0, 4], translations: [[0, 0, 0], [0, 0.5, 0]] }]);
  const { page, problems } = await show('long-names', glb);
  assert.deepEqual(problems, []);
  assert.deepEqual(await page.evaluate(() => window.vlxViewer.instances), [partName]);
  assert.deepEqual(await page.evaluate(() => window.vlxViewer.replays), [first, second]);

  const layout = await page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
    return {
      window: { width: innerWidth, height: innerHeight },
      page: { width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight },
      play: box('#play'), scrub: box('#scrub'), replay: box('#replay'), canvas: box('#view canvas'), time: box('#time'),
    };
  });
  assert.ok(layout.page.width <= layout.window.width && layout.page.height <= layout.window.height, JSON.stringify(layout));
  for (const name of ['play', 'scrub', 'replay', 'canvas', 'time']) {
    const b = layout[name];
    assert.ok(b.left >= 0 && b.right <= layout.window.width && b.bottom <= layout.window.height, `${name}: ${JSON.stringify(b)}`);
  }
  assert.ok(layout.scrub.width >= 100, `the slider is ${layout.scrub.width} px wide`);
  assert.ok(layout.canvas.width <= layout.window.width - 280, `the canvas is ${layout.canvas.width} px wide`);
  const view = { x: layout.canvas.x + layout.canvas.width / 2, y: layout.canvas.y + layout.canvas.height / 2, r: Math.min(layout.canvas.width, layout.canvas.height) / 2 - 2 };
  assert.ok(spread(await page.evaluate((v) => window.vlxViewer.pixels(v.x, v.y, v.r), view)) > 40, 'the view draws');

  // The replay's choice: each alias cut with an ellipsis, whole in its tooltip and the
  // chosen one's in the list's.
  const options = await page.$$eval('#replay option', (list) => list.map((o) => ({ text: o.text, title: o.title })));
  assert.equal(options.length, 2);
  options.forEach((o, i) => {
    const whole = [first, second][i];
    assert.ok(o.text.endsWith('…') && o.text.length < 80 && whole.startsWith(o.text.slice(0, -1)), o.text);
    assert.equal(o.title, whole);
  });
  assert.equal(await page.$eval('#replay', (e) => e.title), first);
  await page.select('#replay', '1');
  assert.equal(await page.$eval('#replay', (e) => e.title), second);

  // The tree's label: cut by the panel with an ellipsis, the whole name in its tooltip.
  const label = await page.evaluate(() => {
    const span = [...document.querySelectorAll('#tree li > span')].find((s) => s.textContent.startsWith('Part-'));
    const style = getComputedStyle(span);
    return { title: span.title, overflow: style.textOverflow, cut: span.scrollWidth > span.clientWidth, right: span.getBoundingClientRect().right };
  });
  assert.equal(label.overflow, 'ellipsis');
  assert.ok(label.cut && label.right <= 280, JSON.stringify(label));
  assert.ok(label.title.startsWith(partName), label.title);
  assert.deepEqual(problems, []);
});
