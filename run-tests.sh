#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the normal build
# (with the performance ratios), its Debian package, the AddressSanitizer +
# UBSan build, and a short bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== normal build"
# Tests and benchmarks on, also in a build that ./run-demo.sh began without
# them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELCARN_WERROR=ON \
    -DVELCARN_TESTS=ON -DVELCARN_BENCH=ON >/dev/null
ninja -C build
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
(cd build && ctest --output-on-failure -j "$jobs" -LE perf) | tee -a "$summary"
# Timing ratios run alone, so the other tests do not disturb them; each
# writes its figure to build/perf-figures.txt, shown after them.
figures="$PWD/build/perf-figures.txt"
rm -f "$figures"
(cd build && VELCARN_PERF_FIGURES="$figures" ctest --output-on-failure -L perf) | tee -a "$summary"
echo "== performance figures (README, Performance)"
if [[ -f "$figures" ]]; then cat "$figures"; fi

echo "== Debian package"
deb=$(./scripts/package.sh build)
tests/package/package_test.sh "$deb"

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELCARN_SANITIZE=ON \
    -DVELCARN_WERROR=ON -DVELCARN_BENCH=OFF >/dev/null
ninja -C build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs" -LE perf) | tee -a "$summary"

echo "== fuzz targets"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELCARN_FUZZ=ON \
    -DVELCARN_TESTS=OFF -DVELCARN_BENCH=OFF >/dev/null
targets=(fuzz_profile fuzz_item_reader fuzz_suite_files fuzz_typed_numbers fuzz_frame fuzz_rlogin_reply
    fuzz_jeol_blocks fuzz_jeol_column_file fuzz_serial_replies)
ninja -C build-fuzz "${targets[@]}"
# Seeds: the demo installation's own files; for the item reader each
# definition file behind the byte that chooses its loader.
# Absolute paths: a target's start-up may change the working directory.
seeds="$PWD/build-fuzz/seeds"
rm -rf "$seeds" && mkdir -p "$seeds/fuzz_profile" "$seeds/fuzz_item_reader"
cp demo/* "$seeds/fuzz_profile/"
selector=0
for name in MOTORS CRYSTALS ELEMENTS CHARGES SCALERS DETECTORS; do
    { printf "\\$(printf '%03o' "$selector")"; cat "demo/$name.DAT"; } >"$seeds/fuzz_item_reader/$name"
    selector=$((selector + 1))
done
cp -r fuzz/seeds/fuzz_suite_files fuzz/seeds/fuzz_typed_numbers fuzz/seeds/fuzz_frame \
    fuzz/seeds/fuzz_rlogin_reply fuzz/seeds/fuzz_jeol_blocks fuzz/seeds/fuzz_jeol_column_file \
    fuzz/seeds/fuzz_serial_replies "$seeds/"
for name in "${targets[@]}"; do
    corpus="$PWD/build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    log="build-fuzz/$name.log"
    if ! "build-fuzz/fuzz/$name" -max_total_time="${VELCARN_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 \
        -max_len=16384 "$corpus" "$seeds/$name" >/dev/null 2>"$log"; then
        tail -50 "$log"
        echo "fuzz target $name failed"
        exit 1
    fi
    echo "$name: $(grep -E '^Done [0-9]+ runs' "$log")"
done
passed=$(grep -oE 'tests passed, 0 tests failed out of [0-9]+' "$summary" |
    awk '{ n += $NF } END { print n + 0 }')
echo "${passed} passed, 0 failed"
