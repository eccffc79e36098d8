#!/usr/bin/env bash
# Builds the Debian package and installs it with apt into a fresh Debian 12 root made with
# debootstrap; there it starts the installed recorder on a private virtual display, makes a
# short recording that ffprobe must read, checks the menu launcher, then removes the package
# with apt and checks that no file of it is left. Needs root and the network, and takes a few
# minutes: run it by hand, not in CI.
#   scripts/debian-package-check.sh [MIRROR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mirror=${1:-http://deb.debian.org/debian}
[[ $(id -u) -eq 0 ]] || { echo "run it as root (debootstrap and chroot need it)" >&2; exit 1; }
command -v debootstrap >/dev/null || apt-get install -y -q --no-install-recommends debootstrap

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -Wno-dev >/dev/null
cmake --build "$top/build" --parallel "${ZENTREL_JOBS:-$(nproc)}"
rm -f "$top"/build/packages/zentrel_*.deb
(cd "$top/build" && cpack -G DEB >/dev/null)
deb=$(ls "$top"/build/packages/zentrel_*.deb)

work=$(mktemp -d "${TMPDIR:-/var/tmp}/zentrel-debian.XXXXXX")
root=$work/root
mounted=()
cleanup() {
  local m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "Making a Debian 12 root in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
for fs in proc sys dev; do
  mount --bind "/$fs" "$root/$fs"
  mounted+=("$root/$fs")
done
cp "$deb" "$root/tmp/zentrel.deb"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

echo "Installing the package with apt"
in_root apt-get install -y -q /tmp/zentrel.deb >"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log" >&2; exit 1; }
# Only what the check itself needs: a virtual display and a decoder.
in_root apt-get install -y -q --no-install-recommends xvfb xauth ffmpeg >>"$work/apt.log" 2>&1
in_root dpkg -L zentrel >"$work/files"
grep -q '^/usr/share/applications/zentrel-Zenli2.desktop$' "$work/files"
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/zentrel-Zenli2.desktop")
echo "Launcher: Exec=$exec_line"

echo "Recording with the installed program"
cat >"$root/tmp/record.sh" <<'SCRIPT'
#!/bin/sh
set -e
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
Xvfb :77 -screen 0 800x600x24 -nolisten tcp -noreset >/tmp/xvfb.log 2>&1 &
xvfb=$!
for i in $(seq 100); do [ -e /tmp/.X11-unix/X77 ] && break; sleep 0.1; done
export DISPLAY=:77
"$1" -recx -s- -x0 -y0 -w320 -h240 -f10 -a /tmp/home/check.avi -i- >/tmp/zenli2.log 2>&1 &
rec=$!
for i in $(seq 100); do [ -s /tmp/home/check.avi ] && break; sleep 0.1; done
sleep 2
/usr/bin/Zenli2 -stop >/dev/null 2>&1 || true
wait $rec || true
kill $xvfb 2>/dev/null || true
ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,width,height,nb_read_frames -of default=nw=1 /tmp/home/check.avi
SCRIPT
chmod +x "$root/tmp/record.sh"
program=$(eval "printf '%s' $exec_line")
in_root /tmp/record.sh "$program" | tee "$work/ffprobe.txt" || true
grep -q '^width=320$' "$work/ffprobe.txt" && grep -q '^nb_read_frames=[1-9]' "$work/ffprobe.txt" || {
  for log in xvfb.log zenli2.log; do echo "--- $log" >&2; cat "$root/tmp/$log" >&2 || true; done
  echo "the recording is not readable" >&2
  exit 1
}

echo "Removing the package with apt"
in_root apt-get remove -y -q zentrel >>"$work/apt.log" 2>&1
left=0
while read -r path; do
  if [[ -e $root$path && ! -d $root$path ]] || [[ -L $root$path ]]; then
    echo "left after apt remove: $path" >&2
    left=1
  fi
done <"$work/files"
[[ $left -eq 0 ]] || exit 1
[[ ! -e $root/usr/lib/zentrel ]] || { echo "the program folder was left" >&2; exit 1; }
echo "Debian 12 check passed: installed with apt, recorded, removed without a trace"
