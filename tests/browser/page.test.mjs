// The page of bvprice serve in headless Chromium, against the real server
// on the sample price list and the sample art.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  startSession,
  tearDown,
  upload,
  openPage,
  waitForAnswer,
  waitForPicture,
  readResult,
  cliReport,
  cliRender,
  cliTree,
  expectedRows,
  pngSize,
  samplePrices,
  sampleTxt,
  sampleUoa
} from './support.mjs';

// Some of the sample house's material totals, as a Czech reader reads them
// (3.4000000000000004 in full precision is 3,4).
const SAMPLE_MATERIALS = [
  ['Prkna', '244'],
  ['Sklo', '12,5'],
  ['Železo', '3,4'],
  ['Zlato', '0,1']
];

describe('the page', () => {
  let server;
  let chromium;
  let scratch;

  before(async () => {
    ({ scratch, server, chromium } = await startSession('page'));
  });

  after(() => tearDown({ chromium, server, scratch }));

  for (const [design, uoaFields] of [
    [sampleTxt, { name: null, category: null, subsection: null }],
    [sampleUoa, { name: 'Malý dům', category: 'Domy', subsection: 'Dvoupatrové' }]
  ]) {
    it(`prices the chosen ${path.basename(design)} as bvprice report does`, async () => {
      const { page, seen } = await openPage(chromium.browser, server.url);
      await upload(page, design);
      const shown = await readResult(page);
      assert.equal(shown.errorShown, false, shown.errorBox);
      assert.equal(shown.total, '14 670');
      assert.equal(shown.file, path.basename(design));
      assert.deepEqual(
        { name: shown.name, category: shown.category, subsection: shown.subsection },
        uoaFields
      );
      assert.equal(shown.components, '241');
      assert.deepEqual(shown.items, expectedRows(cliReport(samplePrices, design)));
      const materials = new Map(shown.materials);
      for (const [name, amount] of SAMPLE_MATERIALS) {
        assert.equal(materials.get(name), amount, name);
      }
      assert.deepEqual(shown.missing, ['ID 1999 (2x)', 'ID 2200 (1x)']);
      assert.deepEqual(seen.errors, []);
      await page.close();
    });
  }

  it('draws the picture at the size and with the pixels of bvprice render', async () => {
    const png = cliRender(sampleTxt);
    const { width, height } = pngSize(png);
    const { page } = await openPage(chromium.browser, server.url);
    await (await page.$('#file')).uploadFile(sampleTxt);
    await waitForPicture(page);
    const drawn = await page.evaluate(async (base64) => {
      const canvas = document.getElementById('picture');
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const own = new OffscreenCanvas(bitmap.width, bitmap.height);
      own.getContext('2d').drawImage(bitmap, 0, 0);
      const expected = own.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data;
      const actual = canvas
        .getContext('2d')
        .getImageData(0, 0, canvas.width, canvas.height).data;
      let differing = expected.length === actual.length ? 0 : -1;
      let opaque = 0;
      for (let i = 0; differing >= 0 && i < actual.length; i += 4) {
        if (actual[i + 3] !== 0) {
          opaque++;
        }
        for (let c = 0; c < 4; c++) {
          if (actual[i + c] !== expected[i + c]) {
            differing++;
            break;
          }
        }
      }
      const box = canvas.getBoundingClientRect();
      return {
        hidden: canvas.hidden,
        width: canvas.width,
        height: canvas.height,
        differing,
        opaque,
        shownWidth: box.width,
        note: document.getElementById('picture-note').textContent
      };
    }, png.toString('base64'));
    assert.equal(drawn.hidden, false, drawn.note);
    assert.deepEqual({ width: drawn.width, height: drawn.height }, { width, height });
    assert.equal(drawn.differing, 0);
    assert.ok(drawn.opaque > 0, 'the picture is empty');
    assert.ok(drawn.shownWidth > 0 && drawn.shownWidth <= width);
    await page.close();
  });

  it('searches the price list as the tree shows it, ignoring letter case', async () => {
    const tree = cliTree(samplePrices);
    const { page } = await openPage(chromium.browser, server.url);
    await page.waitForFunction(() =>
      /Ceník zná 113 /.test(document.getElementById('search-summary').textContent)
    );
    const search = async (query) => {
      await page.$eval('#search', (input) => {
        input.value = '';
      });
      await page.type('#search', query);
      return page.evaluate(() =>
        Array.from(document.querySelectorAll('#search-results > li'), (li) => ({
          line: li.querySelector('.price-line').textContent,
          children: Array.from(li.querySelectorAll('.price-children li'), (c) => c.textContent)
        }))
      );
    };
    const treeMatches = (text) => tree.filter((entry) => entry.line.toLowerCase().includes(text));

    for (const [query, lower] of [
      ['OKNO', 'okno'],
      ['střecha (id 14', 'střecha (id 14'],
      ['id 1405', 'id 1405']
    ]) {
      const expected = treeMatches(lower);
      assert.ok(expected.length > 0, query);
      assert.deepEqual(await search(query), expected, query);
    }
    assert.deepEqual(
      (await search('OKNO')).find((w) => w.line === 'Okno (id 171)')?.children,
      ['50 stříbrných', 'Prkna (2,5x)', 'Sklo (1x)', 'Železo (0,2x)']
    );
    assert.deepEqual(await search('žádná taková věc'), []);
    assert.match(await page.$eval('#search-summary', (p) => p.textContent), /Nic takového/);
    await page.close();
  });

  for (const [name, bytes, status] of [
    ['rozbity.txt', Buffer.from('6 version\n1 template id\n-1 item version\ntři components\n'), 400],
    ['rozbity.uoa', Buffer.from([2, 0, 0, 0, 0]), 400],
    // A picture is no design at all.
    ['obrazek.png', Buffer.from('\x89PNG\r\n\x1a\n\0\0\0\rIHDR', 'latin1'), 400],
    // A design of no components: the report's own guard.
    ['prazdny.txt', Buffer.from('6 version\n1 template id\n-1 item version\n0 components\n'), 400],
    // Over the server's limit of 8 MiB: refused before the body is read.
    ['velky.uoa', Buffer.alloc(9 << 20, 1), 413]
  ]) {
    it(`says in Czech, once, why ${name} cannot be priced`, async () => {
      const file = path.join(scratch, name);
      writeFileSync(file, bytes);
      // What the server says of it, to the page's own upload; a body over
      // the limit is refused before it is read, which a client that sends it
      // all first may not see.
      let failure = { error: /větší/, lines: [] };
      if (status !== 413) {
        const answer = await fetch(server.url + '/api/design?name=' + encodeURIComponent(name), {
          method: 'POST',
          headers: { 'Content-Type': 'application/octet-stream' },
          body: bytes
        });
        assert.equal(answer.status, status);
        failure = await answer.json();
      }

      const { page, seen } = await openPage(chromium.browser, server.url);
      await upload(page, file);
      const shown = await readResult(page);
      assert.equal(shown.errorShown, true);
      assert.equal(shown.resultShown, false);
      if (failure.error instanceof RegExp) {
        assert.match(shown.errorText, failure.error);
      } else {
        assert.equal(shown.errorText, failure.error);
      }
      // The lines that do not repeat the error itself.
      assert.deepEqual(
        shown.errorLines,
        failure.lines.filter((line) => line !== failure.error)
      );
      if (status === 400 && !name.startsWith('prazdny')) {
        // The importer's own line says what is wrong with the file, and the
        // page what it expects instead.
        assert.ok(shown.errorLines.some((line) => / !!!$/.test(line)), shown.errorBox);
        assert.match(shown.errorText, /UO Architect/);
        assert.match(shown.errorText, /\.txt/);
        assert.match(shown.errorText, /\.uoa/);
      }
      // Each thing is said once on the whole page.
      const body = await page.evaluate(() => document.body.innerText);
      const times = (text) => body.split(text).length - 1;
      for (const text of ['Návrh se nepodařilo spočítat', ...failure.lines]) {
        assert.equal(times(text), 1, `${text} is shown ${times(text)} times:\n${body}`);
      }
      assert.doesNotMatch(shown.errorBox, /[{}"]|format/);
      if (status === 413) {
        // Refused by the page itself, before a byte is sent.
        assert.deepEqual(
          seen.requests.filter((url) => new URL(url).pathname === '/api/design'),
          []
        );
      }

      // A good design after the bad one clears the error.
      await (await page.$('#file')).uploadFile(sampleTxt);
      await page.waitForFunction(() => !document.getElementById('result').hidden);
      assert.equal((await readResult(page)).errorShown, false);
      await page.close();
    });
  }

  it('lists every id of a design that uses all 65536 of them', async () => {
    const ids = Array.from({ length: 65536 }, (_, id) => id);
    const file = path.join(scratch, 'vsechna-id.txt');
    writeFileSync(
      file,
      `6 version\n1 template id\n-1 item version\n${ids.length} components\n` +
        ids.map((id) => `${id} ${id % 256} ${id >> 8} 0 0\n`).join('')
    );
    const report = cliReport(samplePrices, file);
    const { page } = await openPage(chromium.browser, server.url);
    await upload(page, file);
    const shown = await readResult(page);
    assert.equal(shown.errorShown, false, shown.errorBox);
    assert.deepEqual(shown.items, expectedRows(report));
    assert.equal(shown.missing.length, report.missing.length);
    assert.equal(shown.missing.at(-1), 'ID 65535 (1x)');
    assert.equal(report.items.length + report.missing.length, 65536);
    await page.close();
  });

  it('prices a file dropped onto the page', async () => {
    const { page } = await openPage(chromium.browser, server.url);
    const accepted = await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'house.uoa'));
      const zone = document.getElementById('drop');
      const send = (type) =>
        zone.dispatchEvent(
          new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer })
        );
      send('dragenter');
      // A drop is only allowed where dragover is cancelled.
      const allowed = !send('dragover');
      const highlighted = zone.classList.contains('dragging');
      send('drop');
      return { allowed, highlighted, after: zone.classList.contains('dragging') };
    }, readFileSync(sampleUoa).toString('base64'));
    assert.deepEqual(accepted, { allowed: true, highlighted: true, after: false });
    await waitForAnswer(page);
    const shown = await readResult(page);
    assert.equal(shown.total, '14 670');
    assert.equal(shown.file, 'house.uoa');
    assert.equal(shown.name, 'Malý dům');
    await page.close();
  });

  it('works at phone width with the keyboard alone', async () => {
    const { page } = await openPage(chromium.browser, server.url, { width: 360, height: 740 });
    // The browser is told to hand the chooser over before any key goes in:
    // a key that overtakes that order opens a chooser nobody sees.
    const opened = page.waitForFileChooser();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'file');
    await page.keyboard.press('Enter');
    await (await opened).accept([sampleTxt]);
    await waitForAnswer(page);
    await waitForPicture(page);
    assert.equal((await readResult(page)).total, '14 670');
    // The three stone walls differ only by their ids, which the phone shows
    // too, inside the screen's width.
    const walls = await page.evaluate(() =>
      Array.from(document.querySelectorAll('#items tbody tr'))
        .filter((row) => row.querySelector('.item-name').textContent === 'Kamenná zeď')
        .map((row) => {
          const box = row.querySelector('.id').getBoundingClientRect();
          return { id: row.querySelector('.id').innerText, inside: box.width > 0 && box.right <= innerWidth };
        })
    );
    assert.deepEqual(walls, [
      { id: '150', inside: true },
      { id: '151', inside: true },
      { id: '152', inside: true }
    ]);

    let focused = '';
    for (let i = 0; i < 20 && focused !== 'search'; i++) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => document.activeElement.id);
    }
    assert.equal(focused, 'search');
    await page.keyboard.type('dveře');
    await page.waitForFunction(() => document.querySelectorAll('#search-results > li').length > 0);

    const layout = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      view: window.innerWidth,
      picture: document.getElementById('picture').getBoundingClientRect().right
    }));
    assert.ok(layout.page <= layout.view, `the page is ${layout.page} px wide at ${layout.view} px`);
    assert.ok(layout.picture <= layout.view);
    await page.close();
  });

  it('shows the progress of a slow upload and sends the design once', async () => {
    // 20,000 components, about 290 KB: three seconds at 100 KiB/s.
    let design = `6 version\n1 template id\n-1 item version\n20000 components\n`;
    for (let k = 0; k < 20000; k++) {
      design += `1302 ${k % 100} ${Math.floor(k / 100) % 100} 0 0\n`;
    }
    const file = path.join(scratch, 'pomalu.txt');
    writeFileSync(file, design);
    const { page, seen } = await openPage(chromium.browser, server.url);
    const cdp = await page.createCDPSession();
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: 100 * 1024
    });
    // What the bar shows, looked at on every frame.
    await page.evaluate(() => {
      window.progress = [];
      const look = () => {
        const box = document.getElementById('upload');
        const bar = document.getElementById('upload-progress');
        if (!box.hidden && bar.hasAttribute('value')) {
          window.progress.push(bar.value);
        }
        window.looking = requestAnimationFrame(look);
      };
      look();
    });
    await upload(page, file);
    const progress = await page.evaluate(() => {
      cancelAnimationFrame(window.looking);
      return window.progress;
    });
    const shown = await readResult(page);
    assert.equal(shown.errorShown, false, shown.errorBox);
    assert.equal(shown.components, '20000');
    // Shown after the first second, rising, and gone with the answer.
    const distinct = [...new Set(progress)];
    assert.ok(distinct.length >= 3, `the bar showed ${JSON.stringify(distinct)}`);
    assert.ok(distinct.every((v, k) => v > 0 && v <= 1 && (k === 0 || v > distinct[k - 1])));
    assert.equal(await page.$eval('#upload', (box) => box.hidden), true);
    assert.equal(
      seen.requests.filter((url) => /\/api\/(design|report|render|import)\b/.test(url)).length,
      1
    );
    await page.close();
  });

  it('fetches nothing from outside the server', async () => {
    const origin = new URL(server.url).origin;
    const outside = [];
    const inside = [];
    const { page, seen } = await openPage(chromium.browser, server.url, {
      setUp: async (page) => {
        await page.setRequestInterception(true);
        page.on('request', (request) => {
          const url = request.url();
          if (new URL(url).origin === origin) {
            inside.push(new URL(url).pathname);
            request.continue();
          } else {
            outside.push(url);
            request.abort();
          }
        });
        // The page runs under the server's own policy: nothing it does may
        // be refused by it.
        await page.evaluateOnNewDocument(() => {
          window.refusals = [];
          document.addEventListener('securitypolicyviolation', (event) =>
            window.refusals.push(event.violatedDirective + ' ' + event.blockedURI)
          );
        });
      }
    });
    await upload(page, sampleUoa, { picture: true });
    await page.type('#search', 'okno');
    await page.waitForFunction(() => document.querySelectorAll('#search-results > li').length > 0);

    assert.deepEqual(outside, []);
    for (const needed of ['/', '/app.js', '/style.css', '/api/prices', '/api/design']) {
      assert.ok(inside.includes(needed), `${needed} was not fetched`);
    }
    // The design went to the server once, in the one request that answers
    // with its report, its texts and its picture.
    assert.deepEqual(
      inside.filter((p) => /^\/api\/(design|report|render|import)$/.test(p)),
      ['/api/design']
    );
    assert.deepEqual(await page.evaluate(() => window.refusals), []);
    assert.deepEqual(seen.errors, []);
    await page.close();
  });
});
