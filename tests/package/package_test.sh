#!/usr/bin/env bash
# The Debian package as a user gets it: unpacked into a scratch root with
# dpkg -x, its installed program run from there on the installed
# demonstration installation, its manual page and desktop entry checked, and
# lintian run on it (no errors allowed).
#
#   tests/package/package_test.sh velcarn_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "${1:?usage: package_test.sh PACKAGE.deb}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

dpkg -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for path in usr/bin/velcarn usr/libexec/velcarn/velcarn-rlogin-port \
    usr/share/velcarn/help/velcarn.html usr/share/velcarn/demo/ZENTROVA.INI \
    usr/share/applications/velcarn.desktop usr/share/icons/hicolor/scalable/apps/velcarn.svg \
    usr/share/man/man1/velcarn.1.gz usr/share/doc/velcarn/copyright; do
    [[ -e $root/$path ]] || fail "the package lacks /$path"
done
# The Qt libraries found by dpkg-shlibdeps, the plugins named by hand, and
# setcap for the post-install step.
for package in libqt6core6 libqt6widgets6 qt6-qpa-plugins libcap2-bin; do
    [[ $depends == *"$package"* ]] || fail "the package does not depend on $package: $depends"
done

# The rlogin helper: where the program looks for it (../libexec/velcarn from
# its own folder), and the post-install step gives it the capability to bind
# a reserved port. Run here on the unpacked copy (as root; elsewhere, and on
# a file system without capabilities, only what it runs is checked).
helper=usr/libexec/velcarn/velcarn-rlogin-port
status=0
"$root/$helper" >/dev/null 2>"$scratch/err" || status=$?
[[ $status == 2 ]] && grep -q "started by velcarn" "$scratch/err" ||
    fail "the helper run on its own exited $status: $(cat "$scratch/err")"
dpkg-deb -e "$deb" "$scratch/control"
postinst=$scratch/control/postinst
if [[ ! -x $postinst ]]; then
    fail "the package has no executable postinst"
elif ! grep -qE "^helper=/$helper\$" "$postinst" ||
    ! grep -qF 'setcap cap_net_bind_service=ep "$helper"' "$postinst"; then
    fail "the postinst does not give /$helper cap_net_bind_service: $(cat "$postinst")"
elif [[ $(id -u) == 0 ]]; then
    sed "s|^helper=/|helper=$root/|" "$postinst" >"$scratch/postinst"
    if setcap cap_net_bind_service=ep "$root/$helper" 2>/dev/null; then
        setcap -r "$root/$helper"
        sh "$scratch/postinst" configure >"$scratch/out" 2>&1 ||
            fail "the postinst failed: $(cat "$scratch/out")"
        getcap "$root/$helper" | grep -q "cap_net_bind_service=ep" ||
            fail "after the postinst the helper lacks cap_net_bind_service: $(getcap "$root/$helper")"
    else
        echo "note: $scratch cannot hold file capabilities; the postinst was not run" >&2
    fi
fi

# The installed program, with nothing of the build tree or of this machine's
# user around it.
velcarn=$root/usr/bin/velcarn
home=$scratch/home
mkdir -p "$home"
run() {
    env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen "$@"
}
[[ $(run "$velcarn" --version) == "velcarn ${version%-*}" ]] ||
    fail "--version says '$(run "$velcarn" --version)', the package is $version"

# No installation anywhere: the places tried, and status 1.
status=0
run "$velcarn" --self-test >"$scratch/out" 2>"$scratch/err" || status=$?
[[ $status == 1 ]] || fail "--self-test without an installation exited $status"
for place in "--program-dir: not given" "ZENTROVA_DIR: not set" \
    "$home/.config/velcarn/velcarn.conf: not found" "$root/usr/bin holds no ZENTROVA.INI"; do
    grep -qF -- "$place" "$scratch/err" || fail "--self-test does not list '$place': $(cat "$scratch/err")"
done
grep -qF -- "cp -r $root/usr/share/velcarn/demo ~/Zentrova" "$scratch/err" ||
    fail "--self-test does not say how to copy the installed demo: $(cat "$scratch/err")"

# The installed demonstration installation, copied where the window would
# make it and named in velcarn.conf as the window names it.
cp -r "$root/usr/share/velcarn/demo" "$home/Zentrova"
chmod -R u+w "$home/Zentrova"
mkdir -p "$home/.config/velcarn"
echo "ProgramDir=$home/Zentrova" >"$home/.config/velcarn/velcarn.conf"
status=0
run "$velcarn" --self-test >"$scratch/out" 2>"$scratch/err" || status=$?
[[ $status == 0 ]] || fail "--self-test on the installed demo exited $status: $(cat "$scratch/err")"
grep -q "Demonstration Interface Initialized" "$scratch/out" ||
    fail "--self-test did not start the simulated instrument: $(cat "$scratch/out")"
grep -q "Demonstration Interface Closed" "$scratch/out" ||
    fail "--self-test did not close the simulated instrument"
[[ $(tail -1 "$scratch/out") == "velcarn: self-test passed: the Demonstration (Internal) interface started and closed cleanly" ]] ||
    fail "--self-test did not end with its verdict: $(tail -1 "$scratch/out")"
[[ -d $home/Zentrova/UserData ]] || fail "the first start made no UserData in the installation"

# The manual page renders without warnings and documents every option --help
# names.
man_err=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$root/usr/share/man/man1/velcarn.1.gz" 2>&1 >/dev/null)
[[ -z $man_err ]] || fail "the manual page has warnings: $man_err"
page=$(zcat "$root/usr/share/man/man1/velcarn.1.gz" | sed 's/\\-/-/g')
options=$(run "$velcarn" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
[[ -n $options ]] || fail "--help names no options"
for option in $options; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$page" || fail "the manual page lacks $option"
done

desktop-file-validate "$root/usr/share/applications/velcarn.desktop" ||
    fail "the desktop entry is not valid"

# lintian: its errors fail the test, its warnings are shown. (It warns when
# run as root; that is not the package's fault.)
lintian_status=0
lintian --fail-on error --no-tag-display-limit "$deb" >"$scratch/lintian" 2>&1 || lintian_status=$?
grep -E '^[EW]: ' "$scratch/lintian" || true
[[ $lintian_status == 0 ]] || fail "lintian reports errors (status $lintian_status)"

if ((failures)); then
    echo "package test: $failures failures" >&2
    exit 1
fi
echo "package test passed: $(basename "$deb")"
