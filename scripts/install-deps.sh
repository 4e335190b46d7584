#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
#   scripts/install-deps.sh                        everything
#   scripts/install-deps.sh --runtime-only [PKG..] what building and running
#                                                  need, and the packages named
#                                                  (a demo's extras, e.g. socat)
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev poppler-utils socat python3
    rsh-server openbsd-inetd libcap2-bin
    xvfb qt6-qpa-plugins
    dpkg-dev file lintian desktop-file-utils man-db
)
if [[ "${1:-}" == "--runtime-only" ]]; then
    shift
    packages=(cmake ninja-build g++ qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev
        "$@")
elif (($#)); then
    echo "usage: $0 [--runtime-only [PACKAGE ...]]" >&2
    exit 2
fi

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # The rlogin tests start their own inetd on a free port of 127.0.0.1;
    # the system's inetd must not start on port 513 when it is installed.
    # A policy-rc.d that refuses (exit 101) keeps invoke-rc.d from starting
    # it; one of the machine's own is left as it is.
    policy=/usr/sbin/policy-rc.d
    if [[ ! -e $policy ]]; then
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
        $SUDO chmod 755 "$policy"
        trap '$SUDO rm -f "$policy"' EXIT
    fi
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# In case an inetd was started all the same (a machine whose services were
# started by other means): stop it, so that nothing listens on port 513.
if [[ -e /run/inetd.pid ]] && command -v start-stop-daemon >/dev/null; then
    $SUDO start-stop-daemon --stop --quiet --oknodo --pidfile /run/inetd.pid \
        --exec /usr/sbin/inetd || true
fi
