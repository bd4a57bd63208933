// The clashes on the page, from a clash result made here (the JSON of `vlxdoc clash
// --format json`): the intervals marked on the timeline, the products in contact at the
// current time tinted (only their own shapes, the root's too), the list whose entries move
// the timeline, and data that does not fit left out.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { difference, env, launch, open } from './browser.mjs';
import { Glb, writePage } from './glb.mjs';

const kYUp = [-Math.SQRT1_2, 0, 0, Math.SQRT1_2];
const out = path.join(env.out, 'clash');
let chromium;
before(async () => {
  await mkdir(out, { recursive: true });
  chromium = await launch();
});
after(async () => chromium?.close());

// A plate (the root's own shape) with two posts of one shape on it (one instanced mesh),
// and a wrist that moves along the front over 8 s.
function cell() {
  const glb = new Glb();
  const root = glb.node({ name: 'Cell', rotation: kYUp, mesh: glb.box([1.6, 1.6, 0.02], [0.3, 0.33, 0.3]) });
  const post = glb.box([0.1, 0.1, 0.4], [0.6, 0.6, 0.65]);
  glb.node({ name: 'Post.1', mesh: post, translation: [-0.3, 0.4, 0.2], parent: root });
  glb.node({ name: 'Post.2', mesh: post, translation: [0.3, 0.4, 0.2], parent: root });
  const arm = glb.node({ name: 'Arm.1', parent: root });
  const wrist = glb.node({ name: 'Wrist.1', mesh: glb.box([0.12, 0.12, 0.12], [0.6, 0.6, 0.65]), translation: [-0.6, -0.4, 0.5], parent: arm });
  glb.animation('Cycle', [{ node: wrist, times: [0, 8], translations: [[-0.6, -0.4, 0.5], [0.6, -0.4, 0.5]] }]);
  return glb;
}

const kClash = {
  version: 1,
  assembly: 'Cell.json',
  times: { first: 0, last: 8, samples: 81, step: null },
  products: [
    { index: 0, path: '', partNumber: 'Cell', file: 'Cell.json' },
    { index: 1, path: 'Post.1', partNumber: 'Post', file: 'Post.json' },
    { index: 2, path: 'Post.2', partNumber: 'Post', file: 'Post.json' },
    { index: 3, path: 'Arm.1/Wrist.1', partNumber: 'Wrist', file: 'Wrist.json' },
    { index: 4, path: '<b>Gone.1</b>', partNumber: 'Gone', file: 'Gone.json' },
  ],
  allowed: [{ pair: [0, 1], why: 'parent' }, { pair: [0, 2], why: 'parent' }],
  contacts: [
    { pair: [0, 3], intervals: [{ first: 5, last: 5, depth: null, contacts: 3 }] },
    { pair: [1, 3], intervals: [{ first: 2, last: 3, depth: 12.5, contacts: 4 }] },
    { pair: [2, 4], intervals: [{ first: 7, last: 7.5, depth: 1, contacts: 1 }] },
    { pair: [1, 99], intervals: [{ first: 1, last: 2, depth: 1, contacts: 1 }] },
    { pair: [1, 2], intervals: [{ first: 'soon', last: 2, depth: 1, contacts: 1 }] },
  ],
  clearances: [{ pair: [2, 3], time: 6, distance: 40.25 }],
  warnings: [],
};

async function show(name, data) {
  const file = path.join(out, `${name}.html`);
  await writePage(env.page, cell().bytes(), file, data);
  return open(chromium.browser, file);
}

test('the intervals on the timeline, the parts in contact tinted, the list that moves the timeline', async () => {
  const { page, problems } = await show('cell', { clash: kClash });
  assert.deepEqual(problems, []);
  const viewer = await page.evaluateHandle(() => window.vlxViewer);
  assert.equal(await viewer.evaluate((v) => v.contacts), 3);
  assert.equal(await viewer.evaluate((v) => v.approaches), 1);

  // One bar an interval, where its times are on the scrub's track.
  const track = await page.$eval('#marks', (e) => e.getBoundingClientRect().toJSON());
  const bars = await page.$$eval('#marks > span', (spans) => spans.map((s) => s.getBoundingClientRect().toJSON()));
  assert.equal(bars.length, 3);
  const at = (t) => track.left + (t / 8) * track.width;
  const sorted = bars.sort((a, b) => a.left - b.left);
  assert.ok(Math.abs(sorted[0].left - at(2)) < 1.5 && Math.abs(sorted[0].right - at(3)) < 1.5, JSON.stringify(sorted[0]));
  assert.ok(Math.abs(sorted[1].left - at(5)) < 1.5 && sorted[1].width >= 2, 'a single time is a thin bar');

  const look = (name) => viewer.evaluate((v, n) => { const p = v.screenPosition(n); return v.pixels(p.x, p.y, 2); }, name);
  const red = (pixels) => {
    const mean = [0, 1, 2].map((k) => pixels.filter((_, i) => i % 4 === k).reduce((a, b) => a + b, 0) / (pixels.length / 4));
    return mean[0] > 1.5 * mean[1] && mean[0] > 1.5 * mean[2];
  };
  const plain = {};
  await viewer.evaluate((v) => v.setTime(0));
  assert.deepEqual(await viewer.evaluate((v) => v.clashing()), []);
  for (const name of ['Post.1', 'Post.2']) plain[name] = await look(name);
  // The plate between the posts (the line of sight from there passes them and meets the plate).
  const plate = () => viewer.evaluate((v) => {
    const [a, b] = [v.screenPosition('Post.1'), v.screenPosition('Post.2')];
    return v.pixels((a.x + b.x) / 2, (a.y + b.y) / 2, 2);
  });
  plain.plate = await plate();
  assert.ok(!red(plain['Post.1']) && !red(plain.plate));

  // Between the first and last time of the post's contact: the post and the wrist are red.
  await viewer.evaluate((v) => v.setTime(2.5));
  assert.deepEqual(await viewer.evaluate((v) => v.clashing()), ['Post.1', 'Arm.1/Wrist.1']);
  assert.ok(red(await look('Post.1')), 'the post in contact is tinted');
  assert.ok(red(await look('Wrist.1')), 'the wrist in contact is tinted');
  assert.ok(difference(plain['Post.2'], await look('Post.2')) < 1, 'the other post (the same instanced mesh) is not');
  await page.screenshot({ path: path.join(out, 'clash-page.png') });
  // Within half a sample of a contact at one time: the root's own plate, not its children.
  await viewer.evaluate((v) => v.setTime(5.04));
  assert.deepEqual(await viewer.evaluate((v) => v.clashing()), ['', 'Arm.1/Wrist.1']);
  assert.ok(red(await plate()), 'the root\'s plate is tinted');
  assert.ok(difference(plain['Post.1'], await look('Post.1')) < 1, 'the root\'s children are not');
  await viewer.evaluate((v) => v.setTime(5.2));
  assert.deepEqual(await viewer.evaluate((v) => v.clashing()), []);
  assert.ok(difference(plain.plate, await plate()) < 1, 'the tint goes when the contact ends');

  // The list: the contacts in time order, then the close approach; names are text.
  const entries = await page.$$eval('#clashes button', (buttons) => buttons.map((b) => b.textContent));
  assert.deepEqual(entries, [
    'Post.1 × Arm.1/Wrist.12.00–3.00 s, 12.5 mm deep',
    'Cell × Arm.1/Wrist.15.00 s, 3 contacts',
    'Post.2 × <b>Gone.1</b>7.00–7.50 s, 1.0 mm deep',
    'Post.2 × Arm.1/Wrist.140.3 mm at 6.00 s',
  ]);
  assert.equal(await page.$eval('#clashes h2', (e) => e.textContent), '3 contacts');
  assert.equal(await page.$$eval('#clashes b', (b) => b.length), 0);
  await viewer.evaluate((v) => v.play());
  const buttons = await page.$$('#clashes button');
  await buttons[1].click();
  assert.equal(await viewer.evaluate((v) => v.time()), 5);
  assert.match(await viewer.evaluate((v) => v.shownTime()), /^t = 5\.00 s/);
  assert.equal(await page.$eval('#play', (b) => b.textContent), 'Play', 'a jump pauses the replay');
  assert.deepEqual(await viewer.evaluate((v) => v.clashing()), ['', 'Arm.1/Wrist.1']);
  await buttons[3].click();
  assert.equal(await viewer.evaluate((v) => v.time()), 6);
  assert.deepEqual(problems, []);
});

test('no clash data, no contact, and data that is no clash result', async () => {
  for (const [name, data, shown] of [
    ['none', undefined, null],
    ['clear', { clash: { ...kClash, contacts: [], clearances: [] } }, 'No contact along the cycle'],
    ['not a result', { clash: { products: 'many' } }, null],
    ['not an object', [1, 2], null],
  ]) {
    const { page, problems } = await show(name.replaceAll(' ', '-'), data);
    assert.deepEqual(problems, [], name);
    assert.equal(await page.$eval('#clashes', (e) => e.hidden), shown === null, name);
    if (shown) assert.equal(await page.$eval('#clashes h2', (e) => e.textContent), shown);
    assert.equal(await page.$$eval('#marks > span', (s) => s.length), 0, name);
    await page.evaluate(() => window.vlxViewer.setTime(2.5));
    assert.deepEqual(await page.evaluate(() => window.vlxViewer.clashing()), [], name);
    await page.close();
  }
});
