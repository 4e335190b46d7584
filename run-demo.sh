#!/usr/bin/env bash
# Installs what is needed, builds, and starts Velcarn on a writable copy of
# the demo installation (demo-run/, made on the first start and kept).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh --runtime-only
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build velcarn
if [[ ! -d demo-run ]]; then
    cp -r demo demo-run
    rm -rf demo-run/UserData
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "No display is available: checking the start-up instead (velcarn --self-test)."
    QT_QPA_PLATFORM=offscreen exec build/src/app/velcarn --program-dir "$PWD/demo-run" --self-test
fi
exec build/src/app/velcarn --program-dir "$PWD/demo-run"
