// A price list and UOA designs of our own, on a server without art: names
// that are markup with script in it, which the page shows as characters and
// never runs (the page's own policy is switched off here, so that markup
// that got into the page would run and be seen), and a total of millions.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  startSession,
  tearDown,
  upload,
  openPage,
  readResult,
  readsLeftToRight,
  uoaDesign,
  priceListXml,
  bvprice
} from './support.mjs';

const ITEM = '<img src=x onerror=alert(1)>';
const MATERIAL = '<img src=y onerror=alert(2)>';
const DESIGN = '<img src=z onerror=alert(3)>';
const CATEGORY = '<script>alert(4)</script>';
const SUBSECTION = '<b onmouseover=alert(5)>Patro</b>';
const FILE = '<svg onload=alert(6)>.uoa';
// Right-to-left overrides (U+202E) that would turn the page's own words
// round and show "exe" as the extension.
const RLO = '\u202e';
const RTL_ITEM = `Okno ${RLO}exe.gnp`;
const RTL_MATERIAL = `Sklo${RLO}`;
const RTL_FILE = `dum${RLO}exe.uoa`;

// The names and the materials go into the list escaped, as the list's
// author would write them.
const PRICES = priceListXml([
  ['100', ITEM, 50, '2', MATERIAL],
  ['101', 'Okno', 10, '1', 'Sklo'],
  ['102', 'Zlatý trůn', 1234567, '0,001', 'Zlato'],
  ['103', 'Hradba', 2500, '1234,5', 'Kámen'],
  ['104', RTL_ITEM, 5, '1', RTL_MATERIAL]
]);

describe('a price list of our own', () => {
  let server;
  let chromium;
  let scratch;
  let design;
  let prices;

  before(async () => {
    let paths;
    ({ scratch, paths, server, chromium } = await startSession('hostile', {
      files: { 'prices.xml': PRICES, [FILE]: uoaDesign([DESIGN, CATEGORY, SUBSECTION], [100, 100, 101, 999]) },
      prices: 'prices.xml',
      artDir: null
    }));
    prices = paths['prices.xml'];
    design = paths[FILE];
  });

  after(() => tearDown({ chromium, server, scratch }));

  it('shows markup in names as text and runs none of it', async () => {
    const { page, seen } = await openPage(chromium.browser, server.url, { bypassCsp: true });
    await upload(page, design, { picture: true });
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
      fetched.filter((p) => !/^\/(app\.js|style\.css|favicon\.(ico|svg)|api\/[a-z]+)?$/.test(p)),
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

  it('groups a total of millions, the subtotals and the amounts as the text report groups the total', async () => {
    const throne = path.join(scratch, 'trun.uoa');
    writeFileSync(throne, uoaDesign(['Trunni sal', '', ''], [102, 101, 101, 101, 103]));
    const text = execFileSync(bvprice, ['report', prices, throne]).toString('utf8');
    const total = /^\+ (.*) stříbrných$/m.exec(text)[1];
    assert.equal(total, '1 237 097');

    const { page } = await openPage(chromium.browser, server.url);
    await upload(page, throne);
    const shown = await readResult(page);
    assert.equal(shown.total, total);
    assert.deepEqual(
      shown.items.map((item) => [item.id, item.price, item.subtotal]),
      [
        ['101', '10', '30'],
        ['102', '1 234 567', '1 234 567'],
        ['103', '2 500', '2 500']
      ]
    );
    assert.deepEqual(shown.materials, [
      ['Kámen', '1 234,5'],
      ['Sklo', '3'],
      ['Zlato', '0,001']
    ]);
    assert.equal(
      await page.$eval('#items-total', (cell) => cell.textContent),
      total
    );
    // Strings that the file leaves empty are not shown at all.
    assert.deepEqual([shown.name, shown.category, shown.subsection], ['Trunni sal', null, null]);
    await page.close();
  });

  it('keeps its own words in their order whatever direction a name asks for', async () => {
    const design = path.join(scratch, RTL_FILE);
    writeFileSync(design, uoaDesign(['Dum', '', ''], [104, 104, 101]));
    const { page } = await openPage(chromium.browser, server.url);
    await upload(page, design);
    await page.type('#search', 'exe');
    await page.waitForFunction(() => document.querySelectorAll('#search-results > li').length > 0);
    const shown = await readResult(page);
    assert.equal(shown.file, RTL_FILE);
    assert.equal(shown.items[1].name, RTL_ITEM);
    // Words of the page after a name that overrides the direction: each
    // still reads from left to right.
    for (const [where, word] of [
      ['#status', 'stojí'],
      ['#status', 'stříbrných'],
      ['#items tbody tr:nth-child(2) .item-materials', '2x'],
      ['#search-results .price-line', '(id 104)'],
      ['#search-results .price-material', '(1x)']
    ]) {
      assert.equal(await readsLeftToRight(page, where, word), true, `${word} in ${where}`);
    }
    await page.close();
  });
});
