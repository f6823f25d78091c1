// Names of 100,000 characters, in the price list and in the design: every
// column of the tables stays in reach, the total stays on the first screen,
// and the whole of each name is there on hover.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSession,
  tearDown,
  upload,
  openPage,
  readResult,
  uoaDesign,
  priceListXml
} from './support.mjs';

// No blank to break a line at.
const ITEM = 'Zeď' + 'z'.repeat(99997);
const MATERIAL = 'Kámen' + 'k'.repeat(99995);
const DESIGN = 'D' + 'd'.repeat(99999);
const CATEGORY = 'C' + 'c'.repeat(99999);
const FILE = 'dlouhy-' + 'n'.repeat(200) + '.uoa';

const PRICES = priceListXml([
  ['100-199', ITEM, 1234, '2', MATERIAL],
  ['200', 'Okno', 10, '1', 'Sklo']
]);

describe('names of 100,000 characters', () => {
  let server;
  let chromium;
  let scratch;
  let design;

  before(async () => {
    const ids = Array.from({ length: 100 }, (_, k) => 100 + k);
    let paths;
    ({ scratch, paths, server, chromium } = await startSession('long', {
      files: { 'prices.xml': PRICES, [FILE]: uoaDesign([DESIGN, CATEGORY, 'Patro'], [...ids, 200]) },
      prices: 'prices.xml',
      artDir: null
    }));
    design = paths[FILE];
  });

  after(() => tearDown({ chromium, server, scratch }));

  for (const [width, height] of [
    [1100, 900],
    [360, 740]
  ]) {
    it(`keep every column and the total in view at ${width} px`, async () => {
      const { page, seen } = await openPage(chromium.browser, server.url, { width, height });
      await upload(page, design);
      const shown = await readResult(page);
      assert.equal(shown.errorShown, false, shown.errorBox);
      assert.equal(shown.items.length, 101);
      const layout = await page.evaluate(() => {
        const table = document.querySelector('#items').parentElement;
        const frame = table.getBoundingClientRect();
        const rows = Array.from(document.querySelectorAll('#items tbody tr'));
        const total = document.getElementById('total').getBoundingClientRect();
        const title = document.getElementById('result-title').getBoundingClientRect();
        return {
          page: document.documentElement.scrollWidth,
          view: innerWidth,
          tall: document.documentElement.scrollHeight,
          table: table.scrollWidth - table.clientWidth,
          outside: rows.filter(
            (row) => row.querySelector('.subtotal').getBoundingClientRect().right > frame.right + 0.5
          ).length,
          highest: Math.max(...rows.map((row) => row.getBoundingClientRect().height)),
          // The total as the result is scrolled to: below its heading, within
          // one screen.
          total: total.bottom - title.top,
          screen: innerHeight,
          materials: document.querySelector('#materials').parentElement.scrollWidth -
            document.querySelector('#materials').parentElement.clientWidth,
          titles: {
            item: document.querySelector('#items tbody .item-name').title,
            material: document.querySelector('#items tbody .item-materials bdi').title,
            total: document.querySelector('#materials tbody .name bdi').title,
            name: document.querySelector('#design-name bdi').title,
            category: document.querySelector('#design-category bdi').title
          },
          shownLength: document.querySelector('#items tbody .item-name').textContent.length
        };
      });
      assert.ok(layout.page <= layout.view, `the page is ${layout.page} px wide at ${layout.view} px`);
      assert.equal(layout.table, 0, 'the items table scrolls sideways');
      assert.equal(layout.materials, 0, 'the materials table scrolls sideways');
      assert.equal(layout.outside, 0, 'subtotals out of the table');
      assert.ok(layout.highest < 200, `a row is ${layout.highest} px high`);
      assert.ok(layout.tall < 40000, `the page is ${layout.tall} px tall`);
      assert.ok(layout.total < layout.screen, `the total is ${layout.total} px below the heading`);
      assert.deepEqual(layout.titles, {
        item: ITEM,
        material: MATERIAL,
        total: MATERIAL,
        name: DESIGN,
        category: CATEGORY
      });
      assert.ok(layout.shownLength < 200, `${layout.shownLength} characters shown`);
      assert.equal(shown.total, '123 410');
      assert.deepEqual(seen.errors, []);
      await page.close();
    });
  }

  it('finds the long name in the search and shows it short', async () => {
    const { page } = await openPage(chromium.browser, server.url, { width: 360, height: 740 });
    await page.waitForFunction(() =>
      /Ceník zná 101 /.test(document.getElementById('search-summary').textContent)
    );
    for (const [query, found, shownCount] of [
      ['zzz', 100, 50],
      // Across the end of the name and the id.
      ['zz (id 15', 10, 10],
      ['okno (id 200)', 1, 1]
    ]) {
      await page.$eval('#search', (input) => {
        input.value = '';
      });
      await page.type('#search', query);
      const results = await page.evaluate(() => ({
        summary: document.getElementById('search-summary').textContent,
        lines: Array.from(document.querySelectorAll('#search-results .price-line'), (line) => ({
          title: line.querySelector('bdi').title,
          high: line.getBoundingClientRect().height
        })),
        wide: document.documentElement.scrollWidth - innerWidth
      }));
      assert.match(results.summary, new RegExp(`Nalezeno: ${found} `), query);
      assert.equal(results.lines.length, shownCount, query);
      assert.equal(results.wide, 0);
      for (const line of results.lines) {
        assert.ok(line.high < 200, `a result line is ${line.high} px high`);
        assert.ok(line.title === ITEM || line.title === '', query);
      }
    }
    await page.close();
  });
});
