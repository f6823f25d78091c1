#!/bin/bash
# Installs what is missing, builds everything and runs every test: the
# ordinary build, then the build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short run of each fuzz target when clang
# is there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_WERROR=ON
cmake --build build -j "$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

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
