// Draws docs/web-pick.png: the page of bvprice serve with the sample house,
// floor 2 chosen, the missing tiles tinted and the pointer on a tile that
// the list prices. scripts/screenshot.sh runs it; by hand, from the
// checkout after a build:
//
//   BVPRICE=build/src/cli/bvprice BV_SAMPLES=samples BV_ART=build/samples/art \
//       node tests/browser/screenshot-pick.mjs [OUT]
import { screenshotSample } from './support.mjs';

await screenshotSample('web-pick.png', async (page) => {
  await page.select('#floor', '2');
  await page.waitForFunction(() => /Patro 2/.test(document.getElementById('floor-summary').textContent));
  await page.click('#tint-missing');
  // The pointer on the first pixel, from the middle of the picture down,
  // where the pick map names a priced tile.
  const point = await page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const box = canvas.getBoundingClientRect();
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    for (let y = Math.floor(canvas.height / 2); y < canvas.height; y++) {
      const x = Math.floor(canvas.width / 2);
      if (data[4 * (y * canvas.width + x) + 3] === 255) {
        return { x: box.left + ((x + 0.5) * box.width) / canvas.width, y: box.top + ((y + 0.5) * box.height) / canvas.height };
      }
    }
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  });
  await new Promise((resolve) => setTimeout(resolve, 300));
  await page.mouse.move(point.x - 2, point.y);
  await page.mouse.move(point.x, point.y, { steps: 2 });
  await page.waitForFunction(() => /\//.test(document.getElementById('pick-info').textContent));
});
