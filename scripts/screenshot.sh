#!/bin/bash
# Draws docs/screenshot.png, the main window with the sample house imported,
# drawn from the sample art and priced from the sample list, on Qt's
# offscreen platform (no display needed), docs/window-floors.png, the same
# with a floor chosen and a tooltip, and docs/web.png, the web page
# with the same house, in headless Chromium; from the build folder given
# (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target bv_screenshot bvprice sample_art -j 4 >/dev/null
QT_QPA_PLATFORM=offscreen "$build/src/app/bv_screenshot" samples/prices.xml \
    "$build/samples/art" samples/house.txt docs/screenshot.png
echo "docs/screenshot.png"
# The same window with floor 2 of the house chosen and a tile's tooltip.
QT_QPA_PLATFORM=offscreen "$build/src/app/bv_screenshot" --floor 2 --hover samples/prices.xml \
    "$build/samples/art" samples/house.txt docs/window-floors.png
echo "docs/window-floors.png"
BVPRICE="$build/src/cli/bvprice" BV_SAMPLES=samples BV_ART="$build/samples/art" \
    node tests/browser/screenshot.mjs docs/web.png >/dev/null
echo "docs/web.png"
BVPRICE="$build/src/cli/bvprice" BV_SAMPLES=samples BV_ART="$build/samples/art" \
    node tests/browser/screenshot-pick.mjs docs/web-pick.png >/dev/null
echo "docs/web-pick.png"
