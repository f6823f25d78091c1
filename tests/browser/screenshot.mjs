// Draws docs/web.png: the page of bvprice serve with the sample house priced
// and drawn. scripts/screenshot.sh runs it; by hand, from the checkout after
// a build:
//
//   BVPRICE=build/src/cli/bvprice BV_SAMPLES=samples BV_ART=build/samples/art \
//       node tests/browser/screenshot.mjs [OUT]
import { screenshotSample } from './support.mjs';

await screenshotSample('web.png');
