// Draws docs/web.png: the page of bvprice serve with the sample house priced
// and drawn. scripts/screenshot.sh runs it; by hand, from the checkout after
// a build:
//
//   BVPRICE=build/src/cli/bvprice BV_SAMPLES=samples BV_ART=build/samples/art \
//       node tests/browser/screenshot.mjs [OUT]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser, openPage, waitForAnswer, waitForPicture, sampleUoa } from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const out = path.resolve(process.argv[2] || path.join(root, 'docs', 'web.png'));

const server = await startServer();
const chromium = await launchBrowser();
try {
  const { page } = await openPage(chromium.browser, server.url, { width: 1100, height: 800 });
  await (await page.$('#file')).uploadFile(sampleUoa);
  await waitForAnswer(page);
  await waitForPicture(page);
  // The page down to the picture and the sums; the item table below them
  // is left out to keep the file small.
  const bottom = await page.$eval('.overview', (box) => box.getBoundingClientRect().bottom);
  await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 1100, height: Math.ceil(bottom) + 16 } });
  console.log(out);
} finally {
  await chromium.close();
  await server.stop();
}
