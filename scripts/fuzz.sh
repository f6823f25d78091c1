#!/bin/bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 60) on a corpus seeded from the samples and fuzz/seeds/;
# a target without seeds fails.
# A target with a dictionary fuzz/<target>.dict gets it passed.
# Findings (crashes, hangs, leaks, sanitizer reports) are kept in
# build-fuzz/findings/<target>/; the script fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
only=${2:-}

jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_FUZZ=ON \
    -DBV_BUILD_TESTS=OFF -DBV_BUILD_BENCH=OFF -DBV_BUILD_GUI=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" >/dev/null

status=0
for exe in build-fuzz/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    target=${name#fuzz_}
    if [ -n "$only" ] && [ "$only" != "$target" ]; then
        continue
    fi
    corpus=build-fuzz/corpus/$target
    findings=build-fuzz/findings/$target
    mkdir -p "$corpus" "$findings"
    if [ -d "fuzz/seeds/$target" ]; then
        cp -n fuzz/seeds/"$target"/* "$corpus"/ 2>/dev/null || true
    fi
    case $target in
    price_list) cp -n samples/prices.xml "$corpus"/ ;;
    txt_building) cp -n samples/house.txt "$corpus"/ ;;
    uoa_building) cp -n samples/house.uoa "$corpus"/ ;;
    esac
    # Every target starts from seeds (fuzz/make_seeds.py writes those of the
    # targets whose input is no sample file as it stands).
    if [ -z "$(ls -A "$corpus")" ]; then
        echo "!! $name has no seeds: add some to fuzz/seeds/$target/"
        status=1
        continue
    fi
    echo "== $name for ${seconds} s"
    log=$findings/run.log
    dict=()
    if [ -f "fuzz/$target.dict" ]; then
        dict=(-dict="fuzz/$target.dict")
    fi
    if ! "$exe" "$corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
        -max_len=1048576 -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1; then
        echo "!! $name found something:"
        grep -E "ERROR|SUMMARY|Test unit written" "$log" | head -20
        status=1
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" || true
done
exit $status
