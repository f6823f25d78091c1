#!/bin/bash
# Installs what is missing, builds the program and runs it on the samples:
# the desktop program when a display is there, otherwise the command line's
# price report of the sample house and a picture of it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/src/app/bv_price_calculator ]; then
    exec build/src/app/bv_price_calculator --prices samples/prices.xml --art build/samples/art/
fi

# The program follows the user's regional settings; a machine that has none
# set shows the samples as a Czech user would see them.
if [ -z "${LC_ALL:-}${LC_NUMERIC:-}${LANG:-}" ]; then
    export LANG=cs_CZ.UTF-8
fi

echo "== bvprice report samples/prices.xml samples/house.txt"
build/src/cli/bvprice report samples/prices.xml samples/house.txt
echo
echo "== bvprice render --art build/samples/art samples/house.txt house.png"
build/src/cli/bvprice render --art build/samples/art samples/house.txt house.png
echo "Obrázek stavby: $(pwd)/house.png"
