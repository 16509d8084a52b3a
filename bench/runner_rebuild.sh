#!/usr/bin/env bash
# Times the self-executing patch runner against the console program on the
# same patch under Wine: "ZTC.exe -p ORIG p.ztc OUT" and "pN.ztc.exe ORIG
# OUT" (a runner + p.ztc + the 8-byte trailer), run by turns, each rebuilt
# file checked with cmp. Prints wall, user and system seconds of every run
# (of the program's own process), the CPU seconds that the Wine server and
# the virtual screen spent meanwhile, and the median of each column.
#
#   bench/runner_rebuild.sh [--build DIR] [--runner EXE]... [--size MIB] [--runs N] [--bare-x]
#
# --build: the windows-x64 build tree (default build/windows-x64), which
# holds ZTC.exe, ZentorRun64.exe and tools/answer_box.exe (the test driver
# that starts the runner and answers its last box "New file created: ...";
# the runner's wall time includes starting it). --runner: a runner to time
# instead of the build's ZentorRun64.exe; given more than once, each is timed
# in turn on the same patch (an older build beside a newer one). --size: the
# size of the nearly identical pair (default 1536 MiB). --runs: runs of each
# program (default 3). --bare-x: leave the virtual screen without X
# resources. By default its root window gets a resource database before the
# runs, as a desktop session loads one at login (here Debian's x11-common
# default, "*customization: -color", which sets nothing that Wine reads):
# without one Xlib reads ~/.Xdefaults and ~/.Xdefaults-HOST again at each of
# Wine's resource queries, which it makes every time a font is selected into
# a window's DC. The screen runs with -noreset, or it would drop the database
# when its last client leaves. Work files, a Wine prefix of their own and the
# virtual screen (Xvfb) live in a temporary folder under ${TMPDIR:-/tmp} that
# is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

build=$root/build/windows-x64
size_mib=1536
runs=3
runners=()
bare_x=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --runner) runners+=("$(cd "$(dirname "$2")" && pwd -P)/$(basename "$2")"); shift 2 ;;
    --size) size_mib=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --bare-x) bare_x=1; shift ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) echo "runner_rebuild.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd -P)
ztc=$build/ZTC.exe answer=$build/tools/answer_box.exe
[ ${#runners[@]} -gt 0 ] || runners=("$build/ZentorRun64.exe")
for f in "$ztc" "$answer" "${runners[@]}"; do
  [ -f "$f" ] || { echo "runner_rebuild.sh: $f not found (build windows-x64)" >&2; exit 2; }
done
for c in wine wineserver Xvfb xprop pgrep python3 /usr/bin/time; do
  command -v "$c" >/dev/null || { echo "runner_rebuild.sh: $c not found" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zen_runner_bench.XXXXXX")
xvfb_pid= server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The pair, the patch, the self-executing patch and two rebuilt files.
need_kib=$(((size_mib * 1024) * 5 + 1024 * 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "runner_rebuild.sh: $((need_kib / 1024)) MiB needed under $work, $((free_kib / 1024)) MiB free" >&2
  exit 2
fi

fifo=$work/display
mkfifo "$fifo"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
display=$(timeout 20 head -n 1 "$fifo" || true)
[ -n "$display" ] || { echo "runner_rebuild.sh: Xvfb did not start" >&2; exit 1; }
if [ "$bare_x" = 0 ]; then
  xprop -display ":$display" -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'*customization:\t-color\n'
fi
export DISPLAY=:$display WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
echo "making the Wine prefix..." >&2
wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
# Without a window manager Wine waits up to two seconds for every managed
# window it hides.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
# One server for all runs, so that no run pays for starting it.
wineserver -f -p &
server_pid=$!
wine cmd /c exit >/dev/null 2>&1 || true

echo "making the ${size_mib} MiB pair and its patch..." >&2
python3 bench/make_pair.py near "$work" "$size_mib"
wine "$ztc" -c "$work/orig.bin" "$work/mod.bin" "$work/p.ztc" >"$work/create.log" 2>&1 ||
  { cat "$work/create.log" >&2; exit 1; }
n=0
for r in "${runners[@]}"; do
  n=$((n + 1))
  python3 - "$r" "$work/p.ztc" "$work/p$n.ztc.exe" <<'PY'
import os, shutil, struct, sys
runner, patch, out = sys.argv[1:]
with open(out, "wb") as o:
    for name in (runner, patch):
        with open(name, "rb") as f:
            shutil.copyfileobj(f, o, 1 << 20)
    o.write(struct.pack("<q", os.path.getsize(patch)))
PY
  echo "p$n.ztc.exe: $r ($(stat -c %s "$r") bytes)" >&2
done
cp "$ztc" "$work/ZTC.exe"
cp "$answer" "$work/answer_box.exe"
echo "patch $(stat -c %s "$work/p.ztc") bytes, modified file $(stat -c %s "$work/mod.bin") bytes" >&2

# CPU seconds (user + system) of a process so far.
cpu_of() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"
}

# The CPU seconds "user system" of the process whose first word is $1,
# written to $2 every 0.1 s until it ends: Wine starts a program's child
# processes apart from their parent, so the runner started by answer_box
# is not counted in the times of the command itself.
watch_cpu() {
  local pid= pattern
  # One pgrep, not a shell loop over /proc: on a busy machine that loop takes
  # seconds, and a short run ends before it is found.
  pattern="^$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g')( |\$)"
  while :; do
    [ -n "$pid" ] || pid=$(pgrep -o -f "$pattern" || true)
    if [ -n "$pid" ]; then
      awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f %.2f\n", $12 / hz, $13 / hz }' \
        "/proc/$pid/stat" >"$2.new" 2>/dev/null || break
      mv "$2.new" "$2"
    fi
    sleep 0.1
  done
}

# Runs one timed command; appends "wall user system server screen tobox" to
# $2. tobox is the runner's own time from its start to its result box, as
# answer_box reports it (without answer_box's own start and the runner's
# exit after the box); for the console program it is its wall time.
# With $3 (a program name) the user and system seconds are those of that
# program, else those of the command.
timed() {
  local name=$1 table=$2 child=$3 s0 x0 s1 x1 watcher=
  shift 3
  rm -f "$work/out.bin" "$work/child.cpu"
  # The rebuilt file of the run before is written back to disk first: its
  # write-back would otherwise fall into this run's time.
  sync
  if [ -n "$child" ]; then
    watch_cpu "$child" "$work/child.cpu" &
    watcher=$!
  fi
  s0=$(cpu_of "$server_pid") x0=$(cpu_of "$xvfb_pid")
  if ! /usr/bin/time -f '%e %U %S' -o "$work/time.log" "$@" >"$work/run.log" 2>&1; then
    echo "runner_rebuild.sh: $name failed:" >&2
    cat "$work/run.log" >&2
    exit 1
  fi
  s1=$(cpu_of "$server_pid") x1=$(cpu_of "$xvfb_pid")
  cmp -s "$work/mod.bin" "$work/out.bin" || { echo "runner_rebuild.sh: $name rebuilt a different file" >&2; exit 1; }
  read -r wall user sys <"$work/time.log"
  if [ -n "$watcher" ]; then
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    [ -s "$work/child.cpu" ] || { echo "runner_rebuild.sh: $child was not seen running" >&2; exit 1; }
    read -r user sys <"$work/child.cpu"
  fi
  local server screen tobox
  server=$(awk -v a="$s0" -v b="$s1" 'BEGIN { printf "%.2f", b - a }')
  screen=$(awk -v a="$x0" -v b="$x1" 'BEGIN { printf "%.2f", b - a }')
  tobox=$(sed -n 's/^box after \([0-9]*\) ms: .*/\1/p' "$work/run.log" | awk '{ printf "%.2f", $1 / 1000 }')
  [ -n "$tobox" ] || tobox=$wall
  echo "$wall $user $sys $server $screen $tobox" >>"$table"
  printf '%-16s %8s %8s %8s %8s %8s %8s\n' "$name" "$wall" "$user" "$sys" "$server" "$screen" "$tobox"
}

median() {  # column of a table
  sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

cd "$work"
printf '%-16s %8s %8s %8s %8s %8s %8s\n' program wall user system server screen "to box"
: >ztc.tab
for ((n = 1; n <= ${#runners[@]}; n++)); do : >"runner$n.tab"; done
for ((i = 1; i <= runs; i++)); do
  timed "ZTC.exe -p" ztc.tab "" wine ZTC.exe -p orig.bin p.ztc out.bin
  for ((n = 1; n <= ${#runners[@]}; n++)); do
    timed "p$n.ztc.exe" "runner$n.tab" "p$n.ztc.exe" wine answer_box.exe 3600 "p$n.ztc.exe" orig.bin out.bin
    grep -q '^box after [0-9]* ms: New file created: ' run.log ||
      { echo "runner_rebuild.sh: the runner's box was not the success box:" >&2; cat run.log >&2; exit 1; }
  done
done
x_note="X resources as on a desktop"
[ "$bare_x" = 1 ] && x_note="bare Xvfb, no X resources"
echo "median of $runs runs, ${size_mib} MiB, $x_note (seconds; server: the Wine server's CPU, screen: Xvfb's CPU;"
echo "to box: the runner's start to its result box)"
row() {  # label, table
  printf '%-16s %8s %8s %8s %8s %8s %8s\n' "$1" "$(median "$2" 1)" "$(median "$2" 2)" "$(median "$2" 3)" \
    "$(median "$2" 4)" "$(median "$2" 5)" "$(median "$2" 6)"
}
row "ZTC.exe -p" ztc.tab
for ((n = 1; n <= ${#runners[@]}; n++)); do row "p$n.ztc.exe" "runner$n.tab"; done
for ((n = 1; n <= ${#runners[@]}; n++)); do
  awk -v a="$(median "runner$n.tab" 1)" -v b="$(median ztc.tab 1)" -v r="p$n.ztc.exe" \
    'BEGIN { printf "%s / ZTC.exe -p wall: %.2f\n", r, a / b }'
  awk -v a="$(median "runner$n.tab" 6)" -v b="$(median ztc.tab 1)" -v r="p$n.ztc.exe" \
    'BEGIN { printf "%s to box / ZTC.exe -p wall: %.2f\n", r, a / b }'
done
