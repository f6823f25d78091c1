#!/bin/bash
# Installs what is missing, builds everything and runs every test: the
# formatting, the ordinary build (with the conformance cases beside the
# checkout, when they are there) and clang-tidy over every source folder,
# the Release build (whose optimiser warns where the others do not), the
# Debian package, then the build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of each
# fuzz target when clang is there. Every build treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_WERROR=ON
cmake --build build -j "$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"
# The cases written from the outside for bvprice, kept beside the checkout;
# run.py ends with a status other than 0 when a case fails.
conformance=../shared/conformance/run.py
if [ -f "$conformance" ]; then
    echo "== conformance cases of bvprice"
    python3 "$conformance" build/src/cli/bvprice
fi

echo "== clang-tidy over every source folder"
# The sources of the checkout only, not those the build generates.
run-clang-tidy -p build -j "$jobs" -quiet "^$PWD/src/[a-z]+/[^/]*\.cpp\$" >build/clang-tidy.log 2>&1 ||
    { grep -E 'warning:|error:' build/clang-tidy.log || cat build/clang-tidy.log; exit 1; }

echo "== Release build and its tests"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBV_WERROR=ON
cmake --build build-release -j "$jobs"
ctest --test-dir build-release --output-on-failure -j "$jobs"

echo "== Debian package"
bash scripts/check-package.sh build

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBV_SANITIZE=ON -DBV_BUILD_BENCH=OFF \
    -DBV_WERROR=ON
cmake --build build-sanitize -j "$jobs"
echo "== tests with sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

if [ -x scripts/fuzz.sh ] && command -v clang++ >/dev/null; then
    echo "== fuzz targets, 30 seconds each"
    bash scripts/fuzz.sh 30
fi
echo "== all tests passed"
