#!/usr/bin/env bash
# Installs what is needed, builds, and starts Velcarn on a writable copy of
# the demo installation (demo-run/, made on the first start and kept).
#   ./run-demo.sh               the simulated instrument inside the program
#   ./run-demo.sh jeol-socket   the JEOL socket interface, against the
#                               instrument simulator of tools/jeol_socket
#                               (copy in demo-run-jeol-socket/)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh --runtime-only
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
kind="${1:-demo}"
run=demo-run
case "$kind" in
    demo) ninja -C build velcarn ;;
    jeol-socket)
        ninja -C build velcarn velcarn_jeol_socket_sim
        run=demo-run-jeol-socket
        ;;
    *)
        echo "usage: $0 [jeol-socket]" >&2
        exit 2
        ;;
esac
if [[ ! -d $run ]]; then
    cp -r demo "$run"
    rm -rf "$run/UserData"
fi
if [[ $kind == jeol-socket ]]; then
    # The simulator picks a free port and says which; the copy is pointed at it.
    out=$(mktemp)
    build/tools/jeol_socket/velcarn_jeol_socket_sim --port 0 >"$out" &
    sim=$!
    trap 'kill $sim 2>/dev/null; rm -f "$out"' EXIT
    for _ in $(seq 50); do grep -q '^listening on' "$out" && break; sleep 0.1; done
    port=$(sed -n 's/^listening on \([0-9]*\)$/\1/p' "$out")
    [[ -n $port ]] || { echo "the instrument simulator did not start" >&2; exit 1; }
    echo "JEOL socket instrument simulator on 127.0.0.1:$port"
    ini="$run/ZENTROVA.INI"
    sed -i -e 's/^InterfaceType=.*/InterfaceType=2/' -e 's/^NumberOfFixedSpecs=.*/NumberOfFixedSpecs=0/' \
        -e '/^WDS_IPAddress=/d' -e '/^WDS_ServicePort=/d' "$ini"
    sed -i "s/^InterfaceType=2/InterfaceType=2\r\nWDS_IPAddress=127.0.0.1\r\nWDS_ServicePort=$port/" "$ini"
    # No fixed spectrometers on this interface: the scalers table loses its
    # first (fixed) column, once.
    if [[ ! -e $run/.no-fixed ]]; then
        sed -i -E 's/^ *("[^"]*"|[^ "]+)//' "$run/SCALERS.DAT" "$run/DETECTORS.DAT"
        touch "$run/.no-fixed"
    fi
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "No display is available: checking the start-up instead (velcarn --self-test)."
    QT_QPA_PLATFORM=offscreen build/src/app/velcarn --program-dir "$PWD/$run" --self-test
    exit
fi
build/src/app/velcarn --program-dir "$PWD/$run"
