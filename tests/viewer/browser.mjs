// Headless Chromium for the viewer's tests (Debian's chromium through puppeteer-core),
// rendering WebGL in software; every console error, page error and request that is not
// to file:, data: or blob: is recorded, and a request to the network is refused.
import { mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export const env = {
  chromium: process.env.VLX_CHROMIUM,
  nodeModules: process.env.VLX_NODE_MODULES,
  page: process.env.VLX_VIEWER_PAGE,
  vlxdoc: process.env.VLXDOC_PROGRAM,
  source: process.env.VLX_SOURCE_DIR,
  out: process.env.VLX_TEST_OUTPUT,
};
for (const [key, value] of Object.entries(env))
  if (!value) throw new Error(`the test needs its environment from CTest (${key} is not set)`);

const puppeteer = createRequire(path.join(env.nodeModules, 'noop.js'))('puppeteer-core');

export async function launch() {
  const profile = await mkdtemp(path.join(os.tmpdir(), 'vlx-viewer-chromium-'));
  const args = [
    '--headless=new', '--enable-unsafe-swiftshader', '--use-angle=swiftshader', `--user-data-dir=${profile}`,
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-quic', '--window-size=1280,800',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: env.chromium, headless: true, args, defaultViewport: { width: 1280, height: 800 } });
  return {
    browser,
    async close() {
      await browser.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Opens file in a new tab and waits until the viewer is ready (or failed), within
// limitMs; `problems` collects the console errors, page errors and network requests.
export async function open(browser, file, limitMs = 60000) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    if (/^(file|data|blob):/.test(url)) return request.continue();
    problems.push(`network request: ${url}`);
    return request.abort();
  });
  const started = performance.now();
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load', timeout: limitMs });
  await page.waitForFunction(() => window.vlxViewer && (window.vlxViewer.ready || window.vlxViewer.error), {
    timeout: limitMs,
    polling: 100,
  });
  const error = await page.evaluate(() => window.vlxViewer.error);
  if (error) problems.push(`viewer error: ${error}`);
  return { page, problems, readyMs: performance.now() - started };
}

// The spread of colours in a square around a point: 0 for a plain area.
export function spread(pixels) {
  let low = 255;
  let high = 0;
  for (let i = 0; i < pixels.length; i += 4) {
    const grey = (pixels[i] + pixels[i + 1] + pixels[i + 2]) / 3;
    low = Math.min(low, grey);
    high = Math.max(high, grey);
  }
  return high - low;
}

// The mean absolute difference of two equally sized pixel squares, per channel.
export function difference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; ++i) if (i % 4 !== 3) sum += Math.abs(a[i] - b[i]);
  return sum / ((a.length / 4) * 3);
}
