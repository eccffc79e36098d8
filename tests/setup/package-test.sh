#!/usr/bin/env bash
# "cmake --install" into a prefix with a blank, and the Debian package built from this build tree: its contents, its dependencies (taken from
# the libraries actually linked) and lintian's verdict; then installed with dpkg into a private
# root, the installed recorder started, and removed again, leaving no file of ours.
#   package-test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zentrel-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The installed tree: the program runs from its link, the launchers name where it lives.
prefix="$work/pre fix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
for file in bin/Zenli2 lib/zentrel/Zenli2 lib/zentrel/UnZenli2 lib/zentrel/libTapmon2.so \
  lib/zentrel/ZenRes2.rcc lib/zentrel/8-8000d.wav share/applications/zentrel-Zenli2.desktop \
  share/icons/hicolor/32x32/apps/zentrel.png share/dbus-1/services/org.zentrel.Zenli2.service; do
  [[ -e $prefix/$file ]] || fail "cmake --install left out $file"
done
grep -qxF "Exec=\"$prefix/lib/zentrel/Zenli2\"" "$prefix/share/applications/zentrel-Zenli2.desktop" ||
  fail "the launcher does not name the installed program"
grep -qF "$prefix/share/applications/zentrel-Zenli2.desktop" "$build/install_manifest.txt" ||
  fail "the launchers are not in the install manifest"
[[ $(env -u DISPLAY "$prefix/bin/Zenli2" --version) == "Zenli2 "* ]] ||
  fail "the installed program does not start"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/zentrel_*.deb)

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/Zenli2 ./usr/lib/zentrel/Zenli2 ./usr/lib/zentrel/UnZenli2 \
  ./usr/lib/zentrel/libTapmon2.so ./usr/lib/zentrel/ZenRes2.rcc ./usr/lib/zentrel/8-8000d.wav \
  ./usr/lib/zentrel/16-44100u.wav ./usr/lib/zentrel/org.zentrel.Zenli2.Application.xml \
  ./usr/share/applications/zentrel-Zenli2.desktop \
  ./usr/share/applications/zentrel-Zenli2-help.desktop \
  ./usr/share/icons/hicolor/32x32/apps/zentrel.png \
  ./usr/share/dbus-1/services/org.zentrel.Zenli2.service \
  ./usr/share/dbus-1/interfaces/org.zentrel.Zenli2.Application.xml \
  ./usr/share/doc/zentrel/copyright ./usr/share/doc/zentrel/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
# Nothing of the build or the tests slips in.
if grep -E 'test|\.a$|/include/' <<<"$contents"; then fail "the package holds build files"; fi

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6uitools6 libqt6dbus6 libavcodec libpulse0 libsndfile1 \
  libxcb-xinput0 libxcb-shm0 xdg-utils; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
echo "Depends: $depends"

if command -v lintian >/dev/null; then
  lintian "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  if grep -q '^E:' "$work/lintian.log"; then fail "lintian reports errors"; fi
else
  echo "lintian is not installed: its check is skipped"
fi

# A private dpkg root. Maintainer scripts run outside a chroot (the root has no shell), with
# an ldconfig that does nothing, so the real system is never touched.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" \
  "$work/bin"
touch "$root/var/lib/dpkg/status"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/ldconfig"
chmod +x "$work/bin/ldconfig"
dpkg_root() {
  PATH="$work/bin:/usr/sbin:/usr/bin:/sbin:/bin" dpkg --root="$root" --log=/dev/null \
    --force-not-root --force-depends --force-script-chrootless "$@"
}
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
[[ -x $root/usr/lib/zentrel/Zenli2 && -L $root/usr/bin/Zenli2 ]] || fail "the program is not installed"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate --no-hints "$root"/usr/share/applications/*.desktop ||
    fail "a launcher does not validate"
fi
version=$(env -u DISPLAY "$root/usr/bin/Zenli2" --version)
[[ $version == "Zenli2 "* ]] || fail "the installed program does not start: $version"
echo "installed: $version"

dpkg_root --purge zentrel >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -path ./var -prune -o ! -type d -print)
[[ -z $left ]] || fail "files left after removal: $left"
[[ ! -e $root/usr/lib/zentrel ]] || fail "the program folder was left"
echo "package test passed"
