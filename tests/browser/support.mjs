// What the browser tests share: the server under test, the browser, and
// reading the page back.
//
// The environment names the programs and files (the build passes them):
//   BVPRICE     the bvprice program
//   BV_SAMPLES  the samples folder (prices.xml, house.txt, house.uoa)
//   BV_ART      the generated sample art folder
//   CHROMIUM    the browser (default: chromium on PATH)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, writeFileSync, accessSync, constants } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';

const puppeteer = await import('puppeteer-core').then(
  (module) => module.default,
  () => {
    throw new Error('puppeteer-core is missing: scripts/install-deps.sh installs it (npm ci in tests/browser)');
  }
);

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set: run these tests through ctest`);
  }
  return value;
}

export const bvprice = required('BVPRICE');
export const samples = required('BV_SAMPLES');
export const art = required('BV_ART');
export const samplePrices = path.join(samples, 'prices.xml');
export const sampleTxt = path.join(samples, 'house.txt');
export const sampleUoa = path.join(samples, 'house.uoa');

// bvprice serve on a free loopback port. The server names its address on
// standard error before it serves; stop() ends it with SIGTERM.
export async function startServer({ prices = samplePrices, artDir = art } = {}) {
  const args = ['serve', '--listen', '127.0.0.1:0', '--prices', prices];
  if (artDir) {
    args.push('--art', artDir);
  }
  const child = spawn(bvprice, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      reject(new Error(`bvprice serve named no address within 30 s:\n${log}`));
    }, 30000);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      log += chunk;
      const found = /naslouchá na (http:\/\/127\.0\.0\.1:\d+)\//.exec(log);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`bvprice serve ended (${code ?? signal}) before serving:\n${log}`));
    });
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    url,
    log: () => log,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
      }
      return exited;
    }
  };
}

function findChromium() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir || '.', 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  throw new Error('chromium is not on PATH and CHROMIUM is not set');
}

// What a test file's after() hook ends: the browser, then the server, which
// SIGTERM must end cleanly whatever the page asked of it, then the scratch
// folder.
export async function tearDown({ chromium, server, scratch }) {
  await chromium?.close();
  if (server) {
    const ended = await server.stop();
    assert.deepEqual(ended, { code: 0, signal: null }, server.log());
  }
  if (scratch) {
    rmSync(scratch, { recursive: true, force: true });
  }
}

// What a test file's before() hook starts: a scratch folder bv-NAME-… with
// the test's own files in it (file name: contents), the server on a price
// list (one of those files by its name, or a path) and the browser.
// paths names where each file was written; tearDown() ends it all.
export async function startSession(name, { files = {}, prices = samplePrices, artDir = art } = {}) {
  const scratch = mkdtempSync(path.join(tmpdir(), `bv-${name}-`));
  const paths = {};
  for (const [file, contents] of Object.entries(files)) {
    paths[file] = path.join(scratch, file);
    writeFileSync(paths[file], contents);
  }
  const server = await startServer({ prices: paths[prices] ?? prices, artDir });
  const chromium = await launchBrowser();
  return { scratch, paths, server, chromium };
}

// Headless Chromium with a profile of its own, thrown away by close().
export async function launchBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), 'bv-browser-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${profile}`
  ];
  if (process.getuid?.() === 0) {
    // Chromium's sandbox refuses to start as root.
    args.push('--no-sandbox');
  }
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args,
    protocolTimeout: 60000
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    }
  };
}

// A page of the server, with every dialog, page error and request recorded
// (a test that sees none asserts that). setUp runs before the page loads.
export async function openPage(
  browser,
  url,
  { width = 1100, height = 900, bypassCsp = false, setUp = null } = {}
) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const seen = { dialogs: [], errors: [], requests: [] };
  page.on('dialog', (dialog) => {
    seen.dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  page.on('pageerror', (error) => seen.errors.push(String(error)));
  page.on('request', (request) => seen.requests.push(request.url()));
  if (bypassCsp) {
    await page.setBypassCSP(true);
  }
  if (setUp) {
    await setUp(page);
  }
  await page.goto(url + '/', { waitUntil: 'load' });
  return { page, seen };
}

// Waits until the page shows either the priced design or an error.
export async function waitForAnswer(page) {
  await page.waitForFunction(
    () => !document.getElementById('result').hidden || !document.getElementById('error').hidden,
    { timeout: 30000 }
  );
}

// Waits until the picture is drawn, or its place says why it is not.
export async function waitForPicture(page) {
  await page.waitForFunction(
    () =>
      !document.getElementById('picture').hidden ||
      !/…$/.test(document.getElementById('picture-note').textContent),
    { timeout: 30000 }
  );
}

// Chooses the design in the page's file input and waits for the answer
// and, with picture, for the picture as well.
export async function upload(page, design, { picture = false } = {}) {
  await (await page.$('#file')).uploadFile(design);
  await waitForAnswer(page);
  if (picture) {
    await waitForPicture(page);
  }
}

// Draws a picture of the page for docs/: the sample house priced and drawn
// at 1100 px, then arrange(page) sets up the rest; the page down to the
// picture and the sums is kept (the item table below them is left out to
// keep the file small). It goes to the path on the command line, or to
// docs/NAME of the checkout.
export async function screenshotSample(name, arrange = async () => {}) {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
  const out = path.resolve(process.argv[2] || path.join(root, 'docs', name));
  const server = await startServer();
  const chromium = await launchBrowser();
  try {
    const { page } = await openPage(chromium.browser, server.url, { width: 1100, height: 800 });
    await upload(page, sampleUoa, { picture: true });
    await arrange(page);
    const bottom = await page.$eval('.overview', (box) => box.getBoundingClientRect().bottom);
    await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 1100, height: Math.ceil(bottom) + 16 } });
    console.log(out);
  } finally {
    await chromium.close();
    await server.stop();
  }
}

// What the page shows of a priced design, as text.
export function readResult(page) {
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    const shown = (id) => (document.getElementById(id).hidden ? null : text(id));
    return {
      resultShown: !document.getElementById('result').hidden,
      errorShown: !document.getElementById('error').hidden,
      total: text('total'),
      file: text('design-file'),
      name: shown('design-name'),
      category: shown('design-category'),
      subsection: shown('design-subsection'),
      components: text('design-components'),
      items: Array.from(document.querySelectorAll('#items tbody tr'), (row) => ({
        count: row.querySelector('.count').textContent,
        name: row.querySelector('.item-name').textContent,
        id: row.querySelector('.id').textContent,
        price: row.querySelector('.price').textContent,
        subtotal: row.querySelector('.subtotal').textContent
      })),
      materials: Array.from(document.querySelectorAll('#materials tbody tr'), (row) => [
        row.querySelector('.name').textContent,
        row.querySelector('.amount').textContent
      ]),
      missing: Array.from(document.querySelectorAll('#missing li'), (li) => li.textContent),
      errorText: text('error-text'),
      errorLines: Array.from(document.querySelectorAll('#error-lines li'), (li) => li.textContent),
      errorBox: text('error')
    };
  });
}

// The report of bvprice itself for the same list and design.
export function cliReport(prices, design) {
  const out = execFileSync(bvprice, ['report', '--format', 'json', prices, design], {
    stdio: ['ignore', 'pipe', 'ignore'],
    maxBuffer: 64 << 20
  });
  return JSON.parse(out.toString('utf8'));
}

// Silver as the report's total is written: groups of three digits with a
// blank between them ("14 670").
export const grouped = (value) => String(value).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');

// The rows the page must show for a report: the report's own numbers, the
// count and the id in plain decimal, silver grouped as the total is.
export function expectedRows(report) {
  return report.items.map((item) => ({
    count: String(item.count),
    name: item.name,
    id: String(item.id),
    price: grouped(item.unit_price),
    subtotal: grouped(item.subtotal)
  }));
}

// The price tree of bvprice itself, with a decimal comma as a Czech reader
// has it: each top-level line with its child lines.
export function cliTree(prices) {
  const out = execFileSync(bvprice, ['--decimal-separator', ',', 'prices', prices], {
    stdio: ['ignore', 'pipe', 'ignore']
  });
  const tree = [];
  for (const line of out.toString('utf8').split('\n')) {
    if (line.startsWith('  ') && tree.length > 0) {
      tree[tree.length - 1].children.push(line.slice(2));
    } else if (/ \(id \d+\)$/.test(line)) {
      tree.push({ line, children: [] });
    }
  }
  return tree;
}

export function pngSize(bytes) {
  // The IHDR chunk follows the 8-byte signature: length, type, width, height.
  if (bytes.toString('latin1', 12, 16) !== 'IHDR') {
    throw new Error('not a PNG');
  }
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

export function cliRender(design) {
  const dir = mkdtempSync(path.join(tmpdir(), 'bv-render-'));
  try {
    const out = path.join(dir, 'house.png');
    execFileSync(bvprice, ['render', '--art', art, design, out], { stdio: 'ignore' });
    return readFileSync(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const escapeXml = (text) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

// A price list of one item element a row, [id, name, price, amount,
// material] with one piece each; the name and the material are escaped as
// attribute values.
export function priceListXml(rows) {
  const items = rows.map(
    ([id, name, price, amount, material]) =>
      `  <item id="${id}" name="${escapeXml(name)}" price="${price}">\n` +
      `    <piece amount="${amount}" material="${escapeXml(material)}"/>\n  </item>\n`
  );
  return `<?xml version="1.0" encoding="UTF-8"?>\n<prices>\n${items.join('')}</prices>\n`;
}

// A UOA design: version 1, the three strings (each present, its length in
// groups of 7 bits, then its windows-1250 bytes; latin1 here), 16 unused
// bytes, then the components (id, x, y, z as 16-bit values, 4 unused bytes).
export function uoaDesign(strings, ids) {
  const parts = [Buffer.from([1, 0])];
  for (const text of strings) {
    const bytes = Buffer.from(text, 'latin1');
    const length = [];
    let n = bytes.length;
    do {
      length.push((n & 0x7f) | (n > 0x7f ? 0x80 : 0));
      n >>= 7;
    } while (n > 0);
    parts.push(Buffer.from([1, ...length]), bytes);
  }
  parts.push(Buffer.alloc(16));
  const count = Buffer.alloc(4);
  count.writeInt32LE(ids.length);
  parts.push(count);
  ids.forEach((id, i) => {
    const component = Buffer.alloc(12);
    component.writeInt16LE(id, 0);
    component.writeInt16LE(i, 2);
    parts.push(component);
  });
  return Buffer.concat(parts);
}

// Whether the word, in the first element that the selector finds, stands on
// the screen in the order it is written: its first letter left of its last.
// A right-to-left override in a text before it that is not isolated turns it
// round.
export function readsLeftToRight(page, selector, word) {
  return page.evaluate(
    (selector, word) => {
      const root = document.querySelector(selector);
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.data.indexOf(word);
        if (at < 0) {
          continue;
        }
        const box = (k) => {
          const range = document.createRange();
          range.setStart(node, k);
          range.setEnd(node, k + 1);
          return range.getBoundingClientRect();
        };
        return box(at).left < box(at + word.length - 1).left;
      }
      return null;
    },
    selector,
    word
  );
}
