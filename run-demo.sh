#!/usr/bin/env bash
# Installs what is needed, builds, and starts Velcarn on a writable copy of
# the demo installation (demo-run/, made on the first start and kept).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh --runtime-only
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELCARN_TESTS=OFF \
    -DVELCARN_BENCH=OFF >/dev/null
ninja -C build velcarn
if [[ ! -d demo-run ]]; then
    cp -r demo demo-run
    rm -rf demo-run/UserData
fi
echo "This build has no main window yet: running the installation check on demo-run/."
exec build/src/app/velcarn --check-config "$PWD/demo-run"
