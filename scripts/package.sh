#!/usr/bin/env bash
# Builds the Debian package of Velcarn with CPack and prints its path.
#
#   scripts/package.sh            a release build of its own in build-package/,
#                                 with Debian's hardening flags
#   scripts/package.sh BUILD_DIR  packages a build tree already configured
#                                 (run-tests.sh packages its normal build)
#
# The package's dependencies are the Qt runtime packages the program links
# (found by dpkg-shlibdeps) and the Qt platform plugins.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-}
if [[ -z $build ]]; then
    ./scripts/install-deps.sh
    build=build-package
    # Every hardening feature (bind now as well); the flags are read on the
    # first configuration of the build tree only.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELCARN_TESTS=OFF \
        -DVELCARN_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
elif [[ ! -f $build/CPackConfig.cmake ]]; then
    echo "package.sh: $build is no configured build tree of Velcarn" >&2
    exit 2
fi
# Only what the package holds; the simulators and tests are not in it.
ninja -C "$build" velcarn velcarn_rlogin_port velcarn_compressed_docs >/dev/null
rm -f "$build"/velcarn_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/velcarn_*.deb)
[[ -f ${debs[0]} ]] || { echo "package.sh: CPack made no package in $build" >&2; exit 1; }
echo "${debs[0]}"
