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
    jeol-rlogin)
        ninja -C build velcarn velcarn_rlogin_host
        run=demo-run-jeol-rlogin
        ;;
    sesame | tracor)
        ninja -C build velcarn "velcarn_${kind}_sim"
        run=demo-run-$kind
        ;;
    orvik)
        ninja -C build velcarn velcarn_sim_mcapi velcarn_sim_pha velcarn_sim_dcc20 \
            velcarn_orvik_column_sim
        run=demo-run-orvik
        ;;
    sx50)
        ninja -C build velcarn velcarn_sim_sx50
        run=demo-run-sx50
        ;;
    elionix)
        ninja -C build velcarn velcarn_sim_eliwds velcarn_sim_stgctl32
        run=demo-run-elionix
        ;;
    *)
        echo "usage: $0 [jeol-socket | jeol-rlogin | sesame | tracor | orvik | sx50 | elionix]" >&2
        exit 2
        ;;
esac
if [[ ! -d $run ]]; then
    cp -r demo "$run"
    rm -rf "$run/UserData"
fi
# Starts a simulator that picks a free port and says which ("listening on
# PORT"), ended with this script; prints the port.
start_simulator() {
    sim_out=$(mktemp)
    "$@" >"$sim_out" &
    sim=$!
    trap 'kill $sim 2>/dev/null; rm -f "$sim_out"' EXIT
    for _ in $(seq 50); do grep -q '^listening on' "$sim_out" && break; sleep 0.1; done
    port=$(sed -n 's/^listening on \([0-9]*\)$/\1/p' "$sim_out")
    [[ -n $port ]] || { echo "the instrument simulator did not start" >&2; exit 1; }
}
# Neither JEOL interface serves a fixed spectrometer: the scalers table loses
# its first (fixed) column, once.
drop_fixed_column() {
    if [[ ! -e $run/.no-fixed ]]; then
        sed -i -E 's/^ *("[^"]*"|[^ "]+)//' "$run/SCALERS.DAT" "$run/DETECTORS.DAT"
        touch "$run/.no-fixed"
    fi
}
ini="$run/ZENTROVA.INI"
if [[ $kind == jeol-socket ]]; then
    start_simulator build/tools/jeol_socket/velcarn_jeol_socket_sim --port 0
    echo "JEOL socket instrument simulator on 127.0.0.1:$port"
    sed -i -e 's/^InterfaceType=.*/InterfaceType=2/' -e 's/^NumberOfFixedSpecs=.*/NumberOfFixedSpecs=0/' \
        -e '/^WDS_IPAddress=/d' -e '/^WDS_ServicePort=/d' "$ini"
    sed -i "s/^InterfaceType=2/InterfaceType=2\r\nWDS_IPAddress=127.0.0.1\r\nWDS_ServicePort=$port/" "$ini"
    drop_fixed_column
fi
if [[ $kind == jeol-rlogin ]]; then
    # The host's instrument state (the cup, the current, the motors, the
    # column) is kept in a file that can be watched while the program runs.
    start_simulator build/tools/rlogin_host/velcarn_rlogin_host --serve 0 --user probe \
        --state "$PWD/$run/host-state.txt"
    echo "JEOL 8900 host simulator serving rlogin on 127.0.0.1:$port (user probe);"
    echo "its password, asked for at start-up, is: velcarn"
    echo "the host's state: $run/host-state.txt"
    sed -i -e 's/^InterfaceType=.*/InterfaceType=7/' -e 's/^NumberOfFixedSpecs=.*/NumberOfFixedSpecs=0/' \
        -e '/^Rlogin_IPAddress=/d' -e '/^Rlogin_Login=/d' -e '/^Rlogin_Password=/d' "$ini"
    sed -i "s/^InterfaceType=7/InterfaceType=7\r\nRlogin_IPAddress=127.0.0.1:$port\r\nRlogin_Login=probe\r\nRlogin_Password=/" "$ini"
    drop_fixed_column
    # The host's crystals, each spectrometer holding a TAP and a PET: start-up
    # checks that the crystal in place has the same name here.
    if [[ ! -e $run/.host-crystals ]]; then
        sed -i -E -e 's/^.*("Number Of Crystals")/       2       2       2       2        \1/' \
            -e 's/^.*("Crystal 1")/   "TAP"   "TAP"   "TAP"   "TAP"        \1/' \
            -e 's/^.*("Crystal 2")/   "PET"   "PET"   "PET"   "PET"        \1/' "$run/SCALERS.DAT"
        touch "$run/.host-crystals"
    fi
    # Positions come in the host's units: millimetres for the spectrometers,
    # micrometres for the stage.
    if [[ ! -e $run/.host-motors ]]; then
        sed -i -E -e 's/^.*("Low Limits")/      20      20      20      20  -50000  -50000  -50000        \1/' \
            -e 's/^.*("High Limits")/     260     260     260     260   50000   50000   50000        \1/' \
            "$run/MOTORS.DAT"
        # Peaking steps to match: millimetres, not steps.
        sed -i -E -e 's/^.*("Peaking Start Size")/       2       2       2       2        \1/' \
            -e 's/^.*("Peaking Stop Size")/     0.2     0.2     0.2     0.2        \1/' "$run/SCALERS.DAT"
        touch "$run/.host-motors"
    fi
fi
# A pseudo-terminal pair stands for the serial cable: the simulator (the
# program and its switches) plays the controller on one end, the program
# opens the other through the [Serial] Device key.
start_serial_simulator() {
    command -v socat >/dev/null || { echo "socat is needed: apt-get install socat" >&2; exit 1; }
    ends=$(mktemp -d)
    socat -d -d "pty,raw,echo=0,link=$ends/controller" "pty,raw,echo=0,link=$ends/program" 2>/dev/null &
    socat=$!
    for _ in $(seq 50); do [[ -e $ends/controller && -e $ends/program ]] && break; sleep 0.1; done
    "$1" "$ends/controller" "${@:2}" &
    sim=$!
    trap 'kill $sim $socat 2>/dev/null; rm -rf "$ends"' EXIT
    sed -i -e '/^Device=/d' -e 's/^HandShaking=.*/HandShaking=0/' "$ini"
    sed -i "s|^\[Serial\]|[Serial]\r\nDevice=$ends/program|" "$ini"
    grep -q '^HandShaking=' "$ini" || sed -i "s|^\[Serial\]|[Serial]\r\nHandShaking=0|" "$ini"
}
# Sets key=value in the copy's ZENTROVA.INI, adding it under [section].
set_key() {
    local section=$1 key=$2 value=$3
    if grep -q "^$key=" "$ini"; then
        sed -i "s|^$key=.*|$key=$value\r|" "$ini"
    else
        sed -i "s|^\[$section\]|[$section]\r\n$key=$value|" "$ini"
    fi
}
if [[ $kind == sesame || $kind == tracor ]]; then
    start_serial_simulator "build/tools/${kind}_sim/velcarn_${kind}_sim" \
        --state "$PWD/$run/controller-state.txt"
    echo "$kind controller simulator on $ends/controller; the program uses $ends/program"
    echo "the controller's state: $run/controller-state.txt"
    type=3
    [[ $kind == tracor ]] && type=4
    sed -i -e "s/^InterfaceType=.*/InterfaceType=$type/" -e 's/^NumberOfFixedSpecs=.*/NumberOfFixedSpecs=0/' "$ini"
    drop_fixed_column
    # The SESAME analyser takes gains of 0.75 to 64 only.
    if [[ $kind == sesame && ! -e $run/.controller-gains ]]; then
        sed -i -E 's/^.*("Default Gains")/      32      32      32      32        \1/' "$run/SCALERS.DAT"
        touch "$run/.controller-gains"
    fi
    # The controller's crystal table has no LIFH or PETH: the fourth
    # spectrometer of this copy holds LIF and PET.
    if [[ $kind == tracor && ! -e $run/.controller-crystals ]]; then
        sed -i -E -e 's/^.*("Crystal 1")/   "LIF"   "TAP"   "PET"   "LIF"        \1/' \
            -e 's/^.*("Crystal 2")/   "PET"  "LDE1"   "LIF"   "PET"        \1/' "$run/SCALERS.DAT"
        touch "$run/.controller-crystals"
    fi
fi
# A maker's library, simulated, copied where Velcarn looks first; its state
# and a faults file (one fault a line, removed to end it) in the copy.
simulated_library() {
    local file=$1 variable=$2 name=${3:-}
    cp -f "build/sim/$file" "$run/"
    touch "$run/$name-faults.txt"
    export "$variable=${4:+$4;}state-file $PWD/$run/$name-state.txt;faults-file $PWD/$run/$name-faults.txt"
    echo "simulated $file in $run/; its state: $run/$name-state.txt, its faults: $run/$name-faults.txt"
}
if [[ $kind == orvik ]]; then
    # Seven motors: board 0 with as many axes.
    simulated_library libmcapi32.so VELCARN_SIM_MCAPI boards "board 0 axes 7"
    simulated_library libPHA_32.so VELCARN_SIM_PHA pha
    simulated_library libDCC20Z32.so VELCARN_SIM_DCC20 counter "rate 25000"
    start_serial_simulator build/tools/orvik_column_sim/velcarn_orvik_column_sim \
        --state "$PWD/$run/column-state.txt"
    echo "column controller simulator on $ends/controller; its state: $run/column-state.txt"
    sed -i -e 's/^InterfaceType=.*/InterfaceType=1/' -e 's/^CounterTimerType=.*/CounterTimerType=0/' \
        -e 's/^ColumnConditionString=.*/ColumnConditionString=3\r/' "$ini"
    set_key Hardware CounterTimerbeamChannel 1
    set_key Hardware OperatingVoltageType 1
    set_key Hardware BeamCurrentType 2
    set_key Hardware BeamSizeType 2
    set_key Hardware ColumnConditionType 1
    set_key Velcarn VelcarnCountsToCurrentFactor 1000
    set_key PHA PHAGainBiasPresent 1
    for board in PHAHardware PHAGainBias; do
        set_key PHA ${board}DeviceName ${board}0
        set_key PHA ${board}NumberofBoards 1
        set_key PHA ${board}NumberofChannels 8
    done
fi
if [[ $kind == sx50 ]]; then
    simulated_library libsx50_32.so VELCARN_SIM_SX50 sx50
    sed -i -e 's/^InterfaceType=.*/InterfaceType=6/' -e 's/^NumberOfFixedSpecs=.*/NumberOfFixedSpecs=0/' "$ini"
    drop_fixed_column
fi
if [[ $kind == elionix ]]; then
    simulated_library libeliwds.so VELCARN_SIM_ELIWDS spectrometer
    # The stage's Z stands inside its limits (10000, ten stage units a unit).
    simulated_library libstgctl32.so VELCARN_SIM_STGCTL32 stage "position z 100000"
    sed -i -e 's/^InterfaceType=.*/InterfaceType=8/' -e 's/^NumberOfFixedSpecs=.*/NumberOfFixedSpecs=0/' \
        -e 's/^NumberOfTunableSpecs=.*/NumberOfTunableSpecs=1/' "$ini"
    set_key Hardware EdaxStagePresent 1
    drop_fixed_column
    # One spectrometer (the first column of the definition files, LIF and
    # PET, in millimetres from 50 to 260) and the stage X, Y, Z.
    if [[ ! -e $run/.one-spectrometer ]]; then
        item='("[^"]*"|[^ "]+)'
        sed -i -E "s/^ *$item +$item +$item +$item +$item +$item +$item +(\"[^\"]*\")/ \1 \5 \6 \7   \8/" \
            "$run/MOTORS.DAT"
        sed -i -E -e 's/^ *[^ ]+ (.*"Low Limits")/ 50 \1/' -e 's/^ *[^ ]+ (.*"High Limits")/ 260 \1/' \
            -e 's/^.*("Counts Per Unit")/ 1 10 10 10   \1/' "$run/MOTORS.DAT"
        sed -i -E 's/^ *("[^"]*"|[^ "]+).* ("[^"]*") *(\r?)$/ \1   \2\3/' "$run/SCALERS.DAT" "$run/DETECTORS.DAT"
        sed -i -E -e 's/^.*("Peaking Start Size")/ 2   \1/' -e 's/^.*("Peaking Stop Size")/ 1   \1/' \
            "$run/SCALERS.DAT"
        touch "$run/.one-spectrometer"
    fi
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "No display is available: checking the start-up instead (velcarn --self-test)."
    # Nobody to type the password: the check reads it from the copy.
    if [[ $kind == jeol-rlogin ]]; then
        sed -i 's/^Rlogin_Password=.*/Rlogin_Password=velcarn\r/' "$ini"
    fi
    QT_QPA_PLATFORM=offscreen build/src/app/velcarn --program-dir "$PWD/$run" --self-test
    exit
fi
build/src/app/velcarn --program-dir "$PWD/$run"
