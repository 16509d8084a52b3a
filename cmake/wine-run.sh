#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix of the build tree
# (<build>/wineprefix), so tests never touch the user's own Wine setup.
#
#   wine-run.sh PROGRAM [ARGS...]   run PROGRAM (the CTest emulator)
#   wine-run.sh --init BUILD_DIR    create the prefix of BUILD_DIR once
#
# The build tree is the nearest folder above PROGRAM that holds a
# CMakeCache.txt; ZEN_BUILD_DIR overrides it.
set -euo pipefail

die() { echo "wine-run.sh: $*" >&2; exit 127; }

find_build_dir() {
  local d
  d=$(cd "$(dirname "$1")" && pwd -P)
  while [ "$d" != "/" ]; do
    [ -f "$d/CMakeCache.txt" ] && { echo "$d"; return 0; }
    d=$(dirname "$d")
  done
  return 1
}

set_wine_env() {
  export WINEPREFIX="$1/wineprefix"
  export WINEDEBUG=-all
  # No Mono or Gecko: there is no network, and Wine would offer downloads.
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Creating a prefix takes seconds and must happen once: parallel callers
# wait on a lock, and a prefix counts as made only when the marker exists.
init_prefix() {
  local build="$1" marker="$WINEPREFIX/.zen-ready" log="$1/wineprefix.log"
  [ -f "$marker" ] && [ -f "$WINEPREFIX/.zen-unmanaged" ] && return 0
  command -v flock >/dev/null || die "flock not found (util-linux)"
  exec 9>"$build/wineprefix.lock"
  flock 9
  if [ ! -f "$marker" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    if ! wineboot -i >"$log" 2>&1; then
      cat "$log" >&2
      die "wineboot -i failed for $WINEPREFIX"
    fi
    # Let the server that wineboot started write the registry and leave.
    timeout 60 wineserver -w >/dev/null 2>&1 || true
    touch "$marker"
  fi
  # Without a window manager (Xvfb) Wine waits up to two seconds for every
  # managed window it hides; windows that Wine manages itself close at once.
  if [ ! -f "$WINEPREFIX/.zen-unmanaged" ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
    timeout 60 wineserver -w >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.zen-unmanaged"
  fi
  exec 9>&-
}

command -v wine >/dev/null || die "wine not found: Windows programs cannot run (install wine and wine64)"

if [ "${1:-}" = "--init" ]; then
  [ $# -eq 2 ] || die "usage: wine-run.sh --init BUILD_DIR"
  mkdir -p "$2"
  build=$(cd "$2" && pwd -P)
  set_wine_env "$build"
  init_prefix "$build"
  exit 0
fi

[ $# -ge 1 ] || die "usage: wine-run.sh PROGRAM [ARGS...]"
[ -f "$1" ] || die "no such program: $1"
if [ -n "${ZEN_BUILD_DIR:-}" ]; then
  build=$(cd "$ZEN_BUILD_DIR" && pwd -P)
else
  build=$(find_build_dir "$1") || die "no build tree (CMakeCache.txt) above $1"
fi
set_wine_env "$build"
init_prefix "$build"

# The first program of a prefix also starts Wine's own services, and they
# inherit its standard output and error. Were those the pipes of CTest, it
# would wait for them until its timeout. So the program writes to files of
# ours, and tail streams them on until the program itself has ended.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
# Standard input passes on; a closed one (CI) becomes /dev/null.
if [ -L "/proc/$$/fd/0" ]; then exec 3<&0; else exec 3</dev/null; fi
set +e
wine "$@" <&3 >"$out" 2>"$err" &
pid=$!
exec 3<&-
tail -q -n +1 -s 0.1 --pid="$pid" -f "$out" &
tail_out=$!
tail -q -n +1 -s 0.1 --pid="$pid" -f "$err" >&2 &
tail_err=$!
wait "$pid"
rc=$?
wait "$tail_out" "$tail_err"
exit "$rc"
