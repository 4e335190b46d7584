#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the normal build
# (with the performance ratios), the AddressSanitizer + UBSan build, and a
# short bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELCARN_WERROR=ON >/dev/null
ninja -C build
(cd build && ctest --output-on-failure -j "$jobs" -LE perf)
# Timing ratios run alone, so the other tests do not disturb them.
(cd build && ctest --output-on-failure -L perf)

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELCARN_SANITIZE=ON \
    -DVELCARN_WERROR=ON -DVELCARN_BENCH=OFF >/dev/null
ninja -C build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs" -LE perf)

echo "== fuzz targets"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELCARN_FUZZ=ON \
    -DVELCARN_TESTS=OFF -DVELCARN_BENCH=OFF >/dev/null
ninja -C build-fuzz
for target in build-fuzz/fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    corpus="build-fuzz/corpus/$(basename "$target")"
    mkdir -p "$corpus"
    "$target" -max_total_time="${VELCARN_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 \
        -max_len=16384 "$corpus" demo >/dev/null 2>"build-fuzz/$(basename "$target").log" || {
        tail -50 "build-fuzz/$(basename "$target").log"
        echo "fuzz target $(basename "$target") failed"
        exit 1
    }
    echo "$(basename "$target"): $(grep -c '' "build-fuzz/$(basename "$target").log") log lines, no crash"
done
echo "All tests passed."
