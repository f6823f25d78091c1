// A price list and UOA designs of our own, on a server without art: names
// that are markup with script in it, which the page shows as characters and
// never runs (the page's own policy is switched off here, so that markup
// that got into the page would run and be seen), and a total of millions.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  startServer,
  launchBrowser,
  tearDown,
  openPage,
  waitForAnswer,
  waitForPicture,
  readResult,
  bvprice
} from './support.mjs';

const ITEM = '<img src=x onerror=alert(1)>';
const MATERIAL = '<img src=y onerror=alert(2)>';
const DESIGN = '<img src=z onerror=alert(3)>';
const CATEGORY = '<script>alert(4)</script>';
const SUBSECTION = '<b onmouseover=alert(5)>Patro</b>';
const FILE = '<svg onload=alert(6)>.uoa';

const escapeXml = (text) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

const PRICES = `<?xml version="1.0" encoding="UTF-8"?>
<prices>
  <item id="100" name="${escapeXml(ITEM)}" price="50">
    <piece amount="2" material="${escapeXml(MATERIAL)}"/>
  </item>
  <item id="101" name="Okno" price="10">
    <piece amount="1" material="Sklo"/>
  </item>
  <item id="102" name="Zlatý trůn" price="1234567">
    <piece amount="0,001" material="Zlato"/>
  </item>
</prices>
`;

// A UOA design: version 1, the three strings (ASCII here), 16 unused bytes,
// then the components (id, x, y, z as 16-bit values, 4 unused bytes).
function uoaDesign(strings, ids) {
  const parts = [Buffer.from([1, 0])];
  for (const text of strings) {
    const bytes = Buffer.from(text, 'latin1');
    parts.push(Buffer.from([1, bytes.length]), bytes);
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

describe('a price list of our own', () => {
  let server;
  let chromium;
  let scratch;
  let design;
  let prices;

  before(async () => {
    scratch = mkdtempSync(path.join(tmpdir(), 'bv-hostile-'));
    prices = path.join(scratch, 'prices.xml');
    writeFileSync(prices, PRICES);
    design = path.join(scratch, FILE);
    writeFileSync(design, uoaDesign([DESIGN, CATEGORY, SUBSECTION], [100, 100, 101, 999]));
    server = await startServer({ prices, artDir: null });
    chromium = await launchBrowser();
  });

  after(() => tearDown({ chromium, server, scratch }));

  it('shows markup in names as text and runs none of it', async () => {
    const { page, seen } = await openPage(chromium.browser, server.url, { bypassCsp: true });
    await (await page.$('#file')).uploadFile(design);
    await waitForAnswer(page);
    await waitForPicture(page);
    await page.type('#search', '<img');
    await page.waitForFunction(() => document.querySelectorAll('#search-results > li').length > 0);

    // Give an error handler of a planted image time to run.
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(seen.dialogs, [], 'a name ran script');
    assert.deepEqual(seen.errors, []);
    const planted = await page.evaluate(
      () => document.querySelectorAll('body img, body svg, body script, body b').length
    );
    assert.equal(planted, 0, 'markup from a name became elements');
    const fetched = seen.requests.map((url) => new URL(url).pathname);
    assert.deepEqual(
      fetched.filter((p) => !/^\/(app\.js|style\.css|favicon\.ico|api\/[a-z]+)?$/.test(p)),
      []
    );

    const shown = await readResult(page);
    assert.equal(shown.errorShown, false, shown.errorBox);
    assert.equal(shown.file, FILE);
    assert.deepEqual([shown.name, shown.category, shown.subsection], [DESIGN, CATEGORY, SUBSECTION]);
    assert.deepEqual(
      shown.items.map((item) => [item.count, item.name]),
      [
        ['2', ITEM],
        ['1', 'Okno']
      ]
    );
    assert.deepEqual(shown.materials, [
      [MATERIAL, '4'],
      ['Sklo', '1']
    ]);
    assert.equal(shown.total, '110');
    const found = await page.evaluate(() =>
      Array.from(document.querySelectorAll('#search-results > li'), (li) =>
        Array.from(li.querySelectorAll('.price-line, .price-children li'), (line) => line.textContent)
      )
    );
    assert.deepEqual(found, [[`${ITEM} (id 100)`, '50 stříbrných', `${MATERIAL} (2x)`]]);
    assert.deepEqual(shown.missing, ['ID 999 (1x)']);
    // Without art the picture's place says so, in the server's words.
    assert.match(
      await page.$eval('#picture-note', (note) => note.textContent),
      /Grafické soubory nejsou načteny/
    );

    await page.close();
  });

  it('groups a total of millions as the text report does', async () => {
    const throne = path.join(scratch, 'trun.uoa');
    writeFileSync(throne, uoaDesign(['Trunni sal', '', ''], [102, 101, 101, 101]));
    const text = execFileSync(bvprice, ['report', prices, throne]).toString('utf8');
    const total = /^\+ (.*) stříbrných$/m.exec(text)[1];
    assert.equal(total, '1 234 597');

    const { page } = await openPage(chromium.browser, server.url);
    await (await page.$('#file')).uploadFile(throne);
    await waitForAnswer(page);
    const shown = await readResult(page);
    assert.equal(shown.total, total);
    assert.deepEqual(shown.materials, [
      ['Sklo', '3'],
      ['Zlato', '0,001']
    ]);
    // Strings that the file leaves empty are not shown at all.
    assert.deepEqual([shown.name, shown.category, shown.subsection], ['Trunni sal', null, null]);
    await page.close();
  });
});
