// The page's search, one keystroke at a time, in headless Chromium against
// a price list of very long names: the time from the key's input event to
// the laid-out results, beside the same keystroke on the sample list.
// The budget (docs/DEVELOPING.md) is 100 ms a keystroke. From the checkout
// after a build:
//
//   BVPRICE=build/src/cli/bvprice BV_SAMPLES=samples BV_ART=build/samples/art \
//       node bench/bench_page.mjs
//
// It prints the median and the worst of 20 keystrokes for each list, on
// this machine's processor and slowed four times, as Chromium's own
// mid-tier phone preset slows it.
import { writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openPage, samplePrices } from '../tests/browser/support.mjs';

const scratch = mkdtempSync(path.join(tmpdir(), 'bv-bench-page-'));
const long = (k, length) => `Položka ${k} ` + 'x'.repeat(length);
const lists = {
  // The same hundred items with short names: the yardstick of the two below.
  '100 short names (yardstick)': `<prices>
${Array.from(
  { length: 100 },
  (_, k) =>
    `  <item id="${k * 10}-${k * 10 + 9}" name="${long(k, 10)}" price="1">` +
    `<piece amount="1" material="${long(k, 10)}"/></item>`
).join('\n')}
</prices>`,
  // One name of 100,000 characters on every id.
  'one name of 100 000 characters on ids 0-65535': `<prices>
  <item id="0-65535" name="${long(0, 100000)}" price="1"><piece amount="1" material="Dřevo"/></item>
</prices>`,
  // A hundred names of 100,000 characters, ten ids each.
  '100 names of 100 000 characters': `<prices>
${Array.from(
  { length: 100 },
  (_, k) =>
    `  <item id="${k * 10}-${k * 10 + 9}" name="${long(k, 100000)}" price="1">` +
    `<piece amount="1" material="${long(k, 1000)}"/></item>`
).join('\n')}
</prices>`
};

async function measure(pricesFile, slowdown) {
  const server = await startServer({ prices: pricesFile, artDir: null });
  const chromium = await launchBrowser();
  try {
    const { page } = await openPage(chromium.browser, server.url, { width: 360, height: 740 });
    await page.waitForFunction(
      () => /Ceník zná /.test(document.getElementById('search-summary').textContent),
      { timeout: 120000 }
    );
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: slowdown });
    const times = await page.evaluate(() => {
      const input = document.getElementById('search');
      const out = [];
      // Each keystroke adds a letter, as typing does: "p", "po", ... and
      // then the ids' digits.
      const typed = 'položka 1 xxxxx (id 15';
      for (let k = 1; k <= 20; k++) {
        input.value = typed.slice(0, k);
        const start = performance.now();
        input.dispatchEvent(new Event('input', { bubbles: true }));
        // The results laid out, as the next frame would paint them.
        void document.body.offsetHeight;
        out.push(performance.now() - start);
      }
      return out;
    });
    times.sort((a, b) => a - b);
    return { median: times[times.length >> 1], worst: times[times.length - 1] };
  } finally {
    await chromium.close();
    await server.stop();
  }
}

try {
  const files = { 'sample list': samplePrices };
  for (const [name, xml] of Object.entries(lists)) {
    const file = path.join(scratch, `list-${Object.keys(files).length}.xml`);
    writeFileSync(file, `<?xml version="1.0" encoding="UTF-8"?>\n${xml}\n`);
    files[name] = file;
  }
  for (const slowdown of [1, 4]) {
    for (const [name, file] of Object.entries(files)) {
      const { median, worst } = await measure(file, slowdown);
      console.log(
        `${name.padEnd(48)} cpu /${slowdown}  median ${median.toFixed(1).padStart(7)} ms` +
          `  worst ${worst.toFixed(1).padStart(7)} ms`
      );
    }
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
