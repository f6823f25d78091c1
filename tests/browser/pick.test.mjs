// What is where in the picture: pointing at a tile names it and its price,
// "Chybějící" tints the tiles the list lacks, a floor chosen draws the
// cut-away with that floor's sums, the report is saved in the server's own
// CSV and text and printed; the footer tells when the list last changed.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync, readFileSync, existsSync, renameSync } from 'node:fs';
import path from 'node:path';
import {
  startSession,
  tearDown,
  upload,
  openPage,
  waitForPicture,
  readResult,
  grouped,
  samplePrices,
  sampleUoa
} from './support.mjs';

// Two floors: a floor tile at Z 0 and a stone wall at Z 20 above it, with
// an id the list lacks beside the wall on the upper floor.
const TWO_FLOORS =
  '6 version\n1 template id\n-1 item version\n3 components\n' +
  '1302 0 0 0 0\n150 0 0 20 0\n1999 1 0 20 0\n';

// The pick map of a /api/design answer, decoded as the README gives it.
function cells(view) {
  const bytes = Buffer.from(view.pick, 'base64');
  const out = new Int32Array(view.width * view.height);
  let at = 0;
  for (let k = 0; k < bytes.length; k += 8) {
    const length = bytes.readInt32LE(k + 4);
    out.fill(bytes.readInt32LE(k), at, at + length);
    at += length;
  }
  return out;
}

async function design(server, name, bytes) {
  const answer = await fetch(`${server.url}/api/design?name=${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/octet-stream' },
    body: bytes
  });
  assert.equal(answer.status, 200);
  return answer.json();
}

// A pixel of the view whose top tile has the id, away from the tile's edge
// where there is one.
function pixelOf(data, view, id) {
  const map = cells(view);
  let any = null;
  for (let y = 1; y < view.height - 1; y++) {
    for (let x = 1; x < view.width - 1; x++) {
      const here = (dx, dy) => data.components[map[(y + dy) * view.width + x + dx] - 1];
      if (here(0, 0) !== id) {
        continue;
      }
      if ([here(-1, 0), here(1, 0), here(0, -1), here(0, 1)].every((i) => i === id)) {
        return { x, y };
      }
      any ??= { x, y };
    }
  }
  if (any === null) {
    throw new Error(`no pixel of id ${id}`);
  }
  return any;
}

// Moves the pointer over a pixel of the picture as the page shows it.
async function hover(page, { x, y }) {
  const box = await page.$eval('#picture', (canvas) => {
    const r = canvas.getBoundingClientRect();
    return { left: r.left, top: r.top, sx: r.width / canvas.width, sy: r.height / canvas.height };
  });
  await page.mouse.move(box.left + (x + 0.5) * box.sx, box.top + (y + 0.5) * box.sy);
  return page.$eval('#pick-info', (p) => p.textContent);
}

describe('the picture', () => {
  let server;
  let chromium;
  let scratch;
  let twoFloors;
  let prices;

  before(async () => {
    let paths;
    ({ scratch, paths, server, chromium } = await startSession('pick', {
      files: { 'patra.txt': TWO_FLOORS, 'prices.xml': readFileSync(samplePrices) },
      prices: 'prices.xml'
    }));
    twoFloors = paths['patra.txt'];
    prices = paths['prices.xml'];
  });

  after(() => tearDown({ chromium, server, scratch }));

  it('names the tile under the pointer, and tints the ones the list lacks', async () => {
    const data = await design(server, 'house.uoa', readFileSync(sampleUoa));
    const wall = pixelOf(data, data.picture, 150);
    const { page, seen } = await openPage(chromium.browser, server.url);
    await upload(page, sampleUoa, { picture: true });
    let requests = seen.requests.length;
    assert.equal(await hover(page, wall), '150 / 0x0096: Kamenná zeď, 120 stříbrných za kus');
    assert.equal(seen.requests.length, requests, 'the pointer asked the server');

    // The sample's unknown ids are hidden behind other tiles; a design of
    // our own shows one.
    const two = await design(server, 'patra.txt', TWO_FLOORS);
    const unknown = pixelOf(two, two.picture, 1999);
    const priced = pixelOf(two, two.picture, 150);
    await (await page.$('#file')).uploadFile(twoFloors);
    await page.waitForFunction(() => /patra/.test(document.getElementById('status').textContent));
    await waitForPicture(page);
    requests = seen.requests.length;
    assert.equal(await hover(page, unknown), '1999 / 0x07CF: není v ceníku');
    assert.equal(seen.requests.length, requests, 'the pointer asked the server');

    const pixel = (id, { x, y }) =>
      page.$eval(
        id,
        (canvas, x, y) => Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data),
        x,
        y
      );
    const before = await pixel('#picture', unknown);
    await page.click('#tint-missing');
    assert.ok((await pixel('#tint', unknown))[3] > 0, 'the missing tile is not tinted');
    assert.equal((await pixel('#tint', priced))[3], 0, 'a priced tile is tinted');
    assert.deepEqual(await pixel('#picture', unknown), before, 'the picture itself changed');
    await page.click('#tint-missing');
    assert.equal(await page.$eval('#tint', (c) => c.hidden), true);
    assert.deepEqual(seen.errors, []);
    await page.close();
  });

  it('draws floor 1 alone, with its sums, and the floors add up to the total', async () => {
    const data = await design(server, 'patra.txt', TWO_FLOORS);
    const upper = pixelOf(data, data.picture, 150);
    const { page } = await openPage(chromium.browser, server.url);
    await upload(page, twoFloors, { picture: true });
    const options = await page.$$eval('#floor option', (list) => list.map((o) => o.textContent));
    assert.deepEqual(options, ['Vše', '1', '2']);
    const opaque = () =>
      page.$eval(
        '#picture',
        (canvas, x, y) => canvas.getContext('2d').getImageData(x, y, 1, 1).data[3],
        upper.x,
        upper.y
      );
    assert.ok((await opaque()) > 0);

    await page.select('#floor', '1');
    await page.waitForFunction(() => !document.getElementById('floor-summary').hidden);
    assert.equal(await opaque(), 0, "the upper floor's wall is still drawn");
    assert.equal(await hover(page, upper), 'Ukažte na díl stavby: řeknu, co to je a kolik stojí.');
    const one = await page.$eval('#floor-summary', (p) => p.textContent);
    assert.equal(one, 'Patro 1: 1 díl, 55 stříbrných; ceník zná všechny jeho díly.');

    await page.select('#floor', '2');
    await page.waitForFunction(() => /Patro 2/.test(document.getElementById('floor-summary').textContent));
    assert.equal(
      await page.$eval('#floor-summary', (p) => p.textContent),
      'Patro 2: 2 díly, 120 stříbrných; ceník nezná ID 1999.'
    );
    assert.ok((await opaque()) > 0);
    const shown = await readResult(page);
    assert.equal(shown.total, grouped(55 + 120));
    assert.equal(
      data.report.floors.reduce((sum, floor) => sum + floor.subtotal, 0),
      data.report.total
    );
    await page.select('#floor', '');
    assert.equal(await page.$eval('#floor-summary', (p) => p.hidden), true);
    await page.close();
  });

  it("saves the server's CSV and text, and prints the total, the materials and the picture", async () => {
    const { page } = await openPage(chromium.browser, server.url);
    await upload(page, sampleUoa, { picture: true });
    // The links are the browser's own downloads, kept in the scratch folder.
    const downloads = mkdtempSync(path.join(scratch, 'downloads-'));
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const saved = {};
    for (const [format, id, name] of [
      ['csv', '#save-csv', 'cena-stavby.csv'],
      ['text', '#save-text', 'cena-stavby.txt']
    ]) {
      await page.click(id);
      const file = path.join(downloads, name);
      for (let k = 0; k < 100 && !existsSync(file); k++) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      saved[format] = readFileSync(file, 'utf8');
    }
    for (const format of ['csv', 'text']) {
      const answer = await fetch(`${server.url}/api/report?format=${format}&name=house.uoa`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/octet-stream' },
        body: readFileSync(sampleUoa)
      });
      assert.equal(saved[format], await answer.text(), format);
    }

    await page.emulateMediaType('print');
    const printed = await page.evaluate(() => {
      const seen = (selector) => {
        const box = document.querySelector(selector).getBoundingClientRect();
        return box.width > 0 && box.height > 0;
      };
      return {
        total: seen('#total'),
        materials: seen('#materials'),
        picture: seen('#picture'),
        chooser: seen('#drop'),
        search: seen('#prices'),
        buttons: seen('#print')
      };
    });
    assert.deepEqual(printed, {
      total: true,
      materials: true,
      picture: true,
      chooser: false,
      search: false,
      buttons: false
    });
    await page.close();
  });

  it('tells when the list was loaded and what its last change did', async () => {
    // A list with a price raised and an item added.
    const xml = readFileSync(samplePrices, 'utf8')
      .replace('name="Okno" price="50"', 'name="Okno" price="55"')
      .replace('</prices>', '  <item id="4000" name="Nová věc" price="1"><piece amount="1" material="Prkna"/></item>\n</prices>');
    writeFileSync(prices + '.new', xml);
    renameSync(prices + '.new', prices);
    let changed = null;
    for (let k = 0; k < 100 && changed === null; k++) {
      changed = (await (await fetch(`${server.url}/api/status`)).json()).prices.changed;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(changed, 'the server saw no change');
    const { page } = await openPage(chromium.browser, server.url);
    await page.waitForFunction(() => /načten/.test(document.getElementById('server-status').textContent));
    const footer = await page.$eval('#server-status', (p) => p.textContent);
    assert.match(footer, /Ceník: 32 položek, načten \d/);
    assert.match(footer, /Ceník se naposledy změnil \d.*: přidáno 1, odebráno 0, přeceněno \d+ ID\./);
    await page.close();
  });
});
