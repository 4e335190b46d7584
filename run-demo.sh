#!/usr/bin/env bash
# Installs what is needed, builds, and starts Velcarn on a writable copy of
# the demo installation (demo-run/, made on the first start and kept).
#   ./run-demo.sh               the simulated instrument inside the program
#   ./run-demo.sh jeol-socket   the JEOL socket interface, against the
#                               instrument simulator of tools/jeol_socket
#                               (copy in demo-run-jeol-socket/)
#   ./run-demo.sh jeol-rlogin   the JEOL 8900 rlogin interface, against the
#                               host simulator of tools/rlogin_host serving
#                               rlogin itself (copy in demo-run-jeol-rlogin/)
#   ./run-demo.sh sesame        the SESAME serial controller, against the
#   ./run-demo.sh tracor        simulator of tools/sesame_sim or tools/tracor_sim
#                               on a pseudo-terminal pair made with socat
#                               (copies in demo-run-sesame/, demo-run-tracor/)
#   ./run-demo.sh orvik         the motion-control boards, on the simulated
#                               makers' libraries of tools/sim (copied beside
#                               the program's files) and the column
#                               controller simulator on a pseudo-terminal pair
#                               (copy in demo-run-orvik/)
#   ./run-demo.sh sx50          the SX50/51 instrument, on its simulated
#                               library (copy in demo-run-sx50/)
#   ./run-demo.sh elionix       the Elionix spectrometer with the EDAX stage,
#                               on their simulated libraries (copy in
#                               demo-run-elionix/)
#   ./run-demo.sh sx100         the SX100, which exchanges nothing with the
#                               instrument: the current is typed in from a
#                               meter (copy in demo-run-sx100/)
# Each copy is set up by velcarn-demo-setup (tools/demo_setup), which also
# sets up the tests' installations: the demo's files on the first start, the
# interface's own changes once, the simulator's port or pseudo-terminal every
# time; whatever you change in the copy is kept.
set -euo pipefail
cd "$(dirname "$0")"
kind="${1:-demo}"
run=demo-run-$kind
targets=(velcarn velcarn_demo_setup)
extra=() # packages the variant needs beyond building and running
case "$kind" in
    demo) run=demo-run ;;
    sx100) ;;
    jeol-socket) targets+=(velcarn_jeol_socket_sim) ;;
    jeol-rlogin) targets+=(velcarn_rlogin_host) ;;
    sesame | tracor)
        targets+=("velcarn_${kind}_sim")
        extra=(socat)
        ;;
    orvik)
        targets+=(velcarn_sim_mcapi velcarn_sim_pha velcarn_sim_dcc20 velcarn_orvik_column_sim)
        extra=(socat)
        ;;
    sx50) targets+=(velcarn_sim_sx50) ;;
    elionix) targets+=(velcarn_sim_eliwds velcarn_sim_stgctl32) ;;
    *)
        echo "usage: $0 [jeol-socket | jeol-rlogin | sesame | tracor | orvik | sx50 | elionix | sx100]" >&2
        exit 2
        ;;
esac
./scripts/install-deps.sh --runtime-only "${extra[@]}"
# A first build here has only what building and running need: no tests and
# no benchmarks (./run-tests.sh installs their packages and turns them on).
configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[[ -e build/CMakeCache.txt ]] || configure+=(-DVELCARN_TESTS=OFF -DVELCARN_BENCH=OFF)
cmake -S . -B build "${configure[@]}" >/dev/null
ninja -C build "${targets[@]}"

display=yes
[[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]] && display=

# Sets the copy up for the variant with the values given (KEY=VALUE), and
# exports what the simulated libraries read (their commands, state and
# faults files). The simulators' own state files go into the copy, which
# is made here first when it is new.
mkdir -p "$run"
set_up() {
    local lines
    lines=$(build/tools/demo_setup/velcarn-demo-setup --template "$PWD/demo" "$kind" "$PWD/$run" "$@")
    while IFS= read -r line; do
        if [[ -n $line ]]; then export "$line"; fi
    done <<<"$lines"
}
# Starts a simulator that picks a free port and says which ("listening on
# PORT"), ended with this script; sets port.
start_simulator() {
    sim_out=$(mktemp)
    "$@" >"$sim_out" &
    sim=$!
    trap 'kill $sim 2>/dev/null; rm -f "$sim_out"' EXIT
    for _ in $(seq 50); do grep -q '^listening on' "$sim_out" && break; sleep 0.1; done
    port=$(sed -n 's/^listening on \([0-9]*\)$/\1/p' "$sim_out")
    [[ -n $port ]] || { echo "the instrument simulator did not start" >&2; exit 1; }
}
# A pseudo-terminal pair stands for the serial cable: the simulator (the
# program and its switches) plays the controller on one end, the program
# opens the other ($ends/program, the copy's [Serial] Device).
start_serial_simulator() {
    command -v socat >/dev/null || {
        echo "socat is needed: ./scripts/install-deps.sh --runtime-only socat" >&2
        exit 1
    }
    ends=$(mktemp -d)
    socat -d -d "pty,raw,echo=0,link=$ends/controller" "pty,raw,echo=0,link=$ends/program" 2>/dev/null &
    socat=$!
    for _ in $(seq 50); do [[ -e $ends/controller && -e $ends/program ]] && break; sleep 0.1; done
    "$1" "$ends/controller" "${@:2}" &
    sim=$!
    trap 'kill $sim $socat 2>/dev/null; rm -rf "$ends"' EXIT
}
case "$kind" in
    jeol-socket)
        start_simulator build/tools/jeol_socket/velcarn_jeol_socket_sim --port 0
        echo "JEOL socket instrument simulator on 127.0.0.1:$port"
        set_up port="$port"
        ;;
    jeol-rlogin)
        # The host's instrument state (the cup, the current, the motors, the
        # column) is kept in a file that can be watched while the program runs.
        start_simulator build/tools/rlogin_host/velcarn_rlogin_host --serve 0 --user probe \
            --state "$PWD/$run/host-state.txt"
        echo "JEOL 8900 host simulator serving rlogin on 127.0.0.1:$port (user probe);"
        echo "the host's state: $run/host-state.txt"
        if [[ -n $display ]]; then
            echo "its password, asked for at start-up, is: velcarn"
            set_up address="127.0.0.1:$port"
        else
            # Nobody to type the password: the check reads it from the copy.
            set_up address="127.0.0.1:$port" password=velcarn
        fi
        ;;
    sesame | tracor)
        start_serial_simulator "build/tools/${kind}_sim/velcarn_${kind}_sim" \
            --state "$PWD/$run/controller-state.txt"
        echo "$kind controller simulator on $ends/controller; the program uses $ends/program"
        echo "the controller's state: $run/controller-state.txt"
        set_up device="$ends/program"
        ;;
    orvik)
        start_serial_simulator build/tools/orvik_column_sim/velcarn_orvik_column_sim \
            --state "$PWD/$run/column-state.txt"
        echo "column controller simulator on $ends/controller; its state: $run/column-state.txt"
        set_up device="$ends/program" libraries="$PWD/build/sim"
        ;;
    sx50 | elionix) set_up libraries="$PWD/build/sim" ;;
    *) set_up ;;
esac
if [[ -z $display ]]; then
    echo "No display is available: checking the start-up instead (velcarn --self-test)."
    QT_QPA_PLATFORM=offscreen build/src/app/velcarn --program-dir "$PWD/$run" --self-test
    exit
fi
build/src/app/velcarn --program-dir "$PWD/$run"
