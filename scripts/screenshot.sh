#!/bin/bash
# Draws docs/screenshot.png, the main window with the sample house imported,
# drawn from the sample art and priced from the sample list, on Qt's
# offscreen platform (no display needed), from the build folder given
# (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target bv_screenshot sample_art -j 4 >/dev/null
QT_QPA_PLATFORM=offscreen "$build/src/app/bv_screenshot" samples/prices.xml \
    "$build/samples/art" samples/house.txt docs/screenshot.png
echo "docs/screenshot.png"
