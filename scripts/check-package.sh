#!/bin/bash
# Makes the Debian package from the build folder given (default build),
# checks it with lintian, extracts it into a scratch root and checks that the
# installed bvprice prices the installed samples exactly as the build does.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

rm -f "$build"/bv-price-calculator_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/bv-price-calculator_*.deb)
echo "== package: $deb"
dpkg-deb --info "$deb" | grep -E "Package|Version|Depends|Installed-Size"

echo "== lintian"
# errors fail the check; warnings are shown
lintian --fail-on error --tag-display-limit 0 --allow-root "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
doc=$scratch/usr/share/doc/bv-price-calculator/samples
for f in prices.xml house.txt house.uoa art/artidx.mul art/art.mul art/bvartidx.mul art/bvart.mul; do
    test -f "$doc/$f" || { echo "missing from the package: $f"; exit 1; }
done
for f in usr/bin/bvprice usr/share/applications/bv_price_calculator.desktop \
    usr/share/icons/hicolor/scalable/apps/bv_price_calculator.svg \
    usr/share/man/man1/bvprice.1.gz; do
    test -e "$scratch/$f" || { echo "missing from the package: $f"; exit 1; }
done

installed=$("$scratch/usr/bin/bvprice" --decimal-separator , report "$doc/prices.xml" "$doc/house.txt")
built=$("$build/src/cli/bvprice" --decimal-separator , report samples/prices.xml samples/house.txt)
if [ "$installed" != "$built" ]; then
    echo "the installed bvprice reports otherwise than the build"
    diff <(echo "$built") <(echo "$installed") || true
    exit 1
fi
"$scratch/usr/bin/bvprice" --version
if [ -x "$scratch/usr/bin/bv_price_calculator" ]; then
    "$scratch/usr/bin/bv_price_calculator" --version
fi
echo "== the package installs and reports as the build does"
