#!/usr/bin/env bash
# Takes the README's pictures of the two window programs under Xvfb and Wine:
# Zentor idle and busy, and the runner busy, from the programs of a Windows
# build tree.
#
#   tests/tools/screenshots.sh [BUILD_DIR]     (default: build/windows-x64)
#
# Writes docs/zentor-idle.png, docs/zentor-busy.png and docs/zentorrun.png.
# Needs xvfb-run, xwd and xwininfo (x11-apps, x11-utils), convert
# (imagemagick) and about 3 GB in the temporary folder for a few seconds.
set -euo pipefail

die() { echo "screenshots.sh: $*" >&2; exit 1; }

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/windows-x64}" 2>/dev/null && pwd) || die "no build tree ${1:-build/windows-x64}"

# One private X screen for the whole run.
if [ "${ZEN_SHOTS_INNER:-}" != 1 ]; then
  exec env ZEN_SHOTS_INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

for f in Zentor.exe ZentorRun64.exe ZTC.exe tools/window_probe.exe; do
  [ -f "$build/$f" ] || die "$build/$f has not been built"
done
for t in xwd xwininfo convert wine; do
  command -v "$t" >/dev/null || die "$t not found"
done

"$root/cmake/wine-run.sh" --init "$build"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# There is no window manager on this screen: Wine draws the window frames
# itself (as the window tests have it too).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

work=$(mktemp -d "${TMPDIR:-/tmp}/zen-shots.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

winpath() { local p="Z:$1"; echo "${p//\//\\}"; }

# The X window whose name is $1 (a top-level window of Wine).
window_id() { xwininfo -root -tree | grep -F "\"$1\"" | head -n 1 | awk '{print $1}'; }

wait_window() {
  local i
  for i in $(seq 1 150); do
    [ -n "$(window_id "$1")" ] && return 0
    sleep 0.1
  done
  die "no window \"$1\" appeared"
}

shot() {
  xwd -id "$(window_id "$1")" -silent | convert xwd:- "$2"
  echo "wrote $2"
}

stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

caption="Zentor V1.2.0.0 - 64-bit"
mkdir -p "$work/app" "$root/docs"
cp "$build/Zentor.exe" "$build/ZentorRun64.exe" "$work/app/"
[ -f "$build/TallyfoldUtilities.chm" ] && cp "$build/TallyfoldUtilities.chm" "$work/app/"
# The 32-bit runner only enables its button; any file of that name does.
cp "$build/ZentorRun64.exe" "$work/app/ZentorRun.exe"

# A small original and a large, dissimilar modified file: making their patch
# takes seconds.
head -c $((1 << 20)) /dev/urandom >"$work/orig.bin"
head -c $((1 << 30)) /dev/urandom >"$work/mod.bin"

# The pointer starts in the middle of the screen, over the window: out of
# the way, or a button shows its hint in the picture.
wine "$build/tools/window_probe.exe" cursor 1270 1010 || die "cannot move the mouse pointer"

# Idle.
wine "$work/app/Zentor.exe" &
pids+=($!)
wait_window "$caption"
sleep 1.5
shot "$caption" "$root/docs/zentor-idle.png"
stop "${pids[-1]}"

# Busy: a patch job from the command line.
wine "$work/app/Zentor.exe" -c "$(winpath "$work/orig.bin")" "$(winpath "$work/mod.bin")" \
  "$(winpath "$work/busy.ztc")" &
pids+=($!)
wait_window "$caption"
# The job takes about two seconds here; its first refresh comes at once.
sleep 1
shot "$caption" "$root/docs/zentor-busy.png"
stop "${pids[-1]}"

# The runner: its patch appended to it, then the patch's length (8 bytes,
# little-endian).
wine "$build/ZTC.exe" -c "$(winpath "$work/orig.bin")" "$(winpath "$work/mod.bin")" "$(winpath "$work/p.ztc")" \
  >/dev/null 2>&1 || die "ZTC could not make the runner's patch"
python3 - "$build/ZentorRun64.exe" "$work/p.ztc" "$work/update.exe" <<'PY'
import os, shutil, struct, sys
runner, patch, out = sys.argv[1:4]
with open(out, "wb") as f:
    for part in (runner, patch):
        with open(part, "rb") as src:
            shutil.copyfileobj(src, f, 1 << 20)
    f.write(struct.pack("<q", os.path.getsize(patch)))
PY
wine "$work/update.exe" "$(winpath "$work/orig.bin")" "$(winpath "$work/new.bin")" &
pids+=($!)
wait_window "Zentor (64-bit)"
sleep 1.5
shot "Zentor (64-bit)" "$root/docs/zentorrun.png"
stop "${pids[-1]}"
