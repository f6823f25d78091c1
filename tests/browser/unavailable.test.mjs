// A server whose price list failed to load: the page says so in the
// server's Czech words wherever it needs the list.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import {
  startSession,
  tearDown,
  upload,
  openPage,
  readResult,
  sampleTxt,
  samplePrices
} from './support.mjs';

describe('no price list', () => {
  let server;
  let chromium;
  let scratch;
  let prices;

  before(async () => {
    let paths;
    ({ scratch, paths, server, chromium } = await startSession('unavailable', {
      files: { 'prices.xml': '<prices><item id="1" name="Okno"' },
      prices: 'prices.xml',
      artDir: null
    }));
    prices = paths['prices.xml'];
  });

  after(() => tearDown({ chromium, server, scratch }));

  it('says why it cannot price or search, and offers no chooser until the list is there', async () => {
    const answer = await fetch(server.url + '/api/design?name=house.txt', {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: '6 version\n'
    });
    assert.equal(answer.status, 503);
    const failure = await answer.json();

    const { page, seen } = await openPage(chromium.browser, server.url);
    await page.waitForFunction(() =>
      /nepodařilo/.test(document.getElementById('search-summary').textContent)
    );
    const summary = await page.$eval('#search-summary', (p) => p.textContent);
    assert.ok(summary.endsWith(failure.error), summary);

    // Before any upload the page says that it cannot price, and why; the
    // chooser is not offered.
    await page.waitForFunction(() => !document.getElementById('unavailable').hidden);
    const before = await page.evaluate(() => ({
      note: document.getElementById('unavailable').innerText,
      chooser: document.getElementById('choosing').hidden,
      disabled: document.getElementById('file').disabled,
      label: document.querySelector('label[for=file]').getBoundingClientRect().width
    }));
    assert.match(before.note, /Ceník teď na serveru není načten/);
    assert.match(before.note, /Chyba při načítání definic z XML!/);
    assert.deepEqual([before.chooser, before.disabled, before.label], [true, true, 0]);

    // A file dropped all the same is not sent.
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['6 version\n'], 'house.txt'));
      document.getElementById('drop').dispatchEvent(
        new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer })
      );
    });
    await page.waitForFunction(() => document.getElementById('server-status').textContent !== '');
    assert.match(await page.$eval('#server-status', (p) => p.textContent), /Ceník není načten/);
    assert.deepEqual(
      seen.requests.filter((url) => new URL(url).pathname === '/api/design'),
      []
    );

    // Once the server has a list, the page offers the chooser by itself and
    // prices.
    copyFileSync(samplePrices, prices);
    await page.waitForFunction(() => !document.getElementById('choosing').hidden, {
      timeout: 60000
    });
    await upload(page, sampleTxt);
    const shown = await readResult(page);
    assert.equal(shown.errorShown, false, shown.errorBox);
    assert.equal(shown.total, '14 670');
    assert.deepEqual(seen.errors, []);
    await page.close();
  });
});
