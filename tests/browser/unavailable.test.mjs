// A server whose price list failed to load: the page says so in the
// server's Czech words wherever it needs the list.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  startServer,
  launchBrowser,
  tearDown,
  openPage,
  waitForAnswer,
  readResult,
  sampleTxt,
} from './support.mjs';

describe('no price list', () => {
  let server;
  let chromium;
  let scratch;

  before(async () => {
    scratch = mkdtempSync(path.join(tmpdir(), 'bv-unavailable-'));
    const prices = path.join(scratch, 'prices.xml');
    writeFileSync(prices, '<prices><item id="1" name="Okno"');
    server = await startServer({ prices, artDir: null });
    chromium = await launchBrowser();
  });

  after(() => tearDown({ chromium, server, scratch }));

  it('says why it cannot price or search', async () => {
    const answer = await fetch(server.url + '/api/report?format=json&name=house.txt', {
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

    await (await page.$('#file')).uploadFile(sampleTxt);
    await waitForAnswer(page);
    const shown = await readResult(page);
    assert.equal(shown.errorShown, true);
    assert.equal(shown.errorText, failure.error);

    await page.waitForFunction(() => document.getElementById('server-status').textContent !== '');
    assert.match(await page.$eval('#server-status', (p) => p.textContent), /Ceník není načten/);
    assert.deepEqual(seen.errors, []);
    await page.close();
  });
});
