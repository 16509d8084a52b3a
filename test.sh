#!/usr/bin/env bash
# Builds what is missing (./build.sh), then runs every suite: the native
# suites, the same with AddressSanitizer and UBSan, the Windows x64 suites
# under Wine, and the file checks of the 32-bit Windows outputs (which
# cannot run here). Ends with the line "N passed, N failed" and exits
# non-zero when anything failed or could not run. A suite that cannot run
# counts as failed, never as passed.
set -uo pipefail
cd "$(dirname "$0")"
root=$(pwd -P)
jobs=$(nproc)
passed=0
failed=0
wine_prefix_up=
xvfb_pid=

stop_wine() {
  if [ -n "$wine_prefix_up" ]; then
    WINEPREFIX="$wine_prefix_up" wineserver -k >/dev/null 2>&1 || true
    wine_prefix_up=
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
}

# The window programs' tests need a screen: one virtual screen for the Wine
# run, on the first free display number (Xvfb reports it).
start_xvfb() {
  local fifo n
  command -v Xvfb >/dev/null || return 1
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  n=$(timeout 20 head -n 1 "$fifo")
  rm -f "$fifo"
  [ -n "$n" ] || return 1
  export DISPLAY=":$n"
}
trap stop_wine EXIT
trap 'stop_wine; exit 130' INT TERM

finish() {
  stop_wine
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
  exit $?
}

# Number of tests registered in a build tree (0 when none can be listed).
count_tests() {
  local n
  n=$(ctest --test-dir "$1" -N 2>/dev/null | sed -n 's/^Total Tests: *//p')
  echo "${n:-0}"
}

# Runs the ctest suites of a build tree and adds them to the counts.
run_ctest() {
  local label=$1 dir=$2 log line f t rc
  log="$dir/test-run.log"
  echo "== $label: ctest in $dir"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 300 -j "$jobs" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
    if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
      echo "test.sh: $label: ctest failed (exit $rc)" >&2
      failed=$((failed + 1))
    fi
  else
    echo "test.sh: $label: no test results (exit $rc)" >&2
    t=$(count_tests "$dir")
    failed=$((failed + (t > 0 ? t : 1)))
  fi
}

# The suites of a build tree that cannot run at all count as failed.
cannot_run() {
  local label=$1 dir=$2 why=$3 t
  echo "test.sh: ERROR: $label cannot run: $why" >&2
  t=$(count_tests "$dir")
  failed=$((failed + (t > 0 ? t : 1)))
}

if ! ./build.sh --install-only; then
  echo "test.sh: ERROR: the packages the build needs could not be installed" >&2
  failed=$((failed + 1))
  finish
fi

# Each target is built on its own, so that a broken one still lets the
# others' suites run.
declare -A built_ok
for preset in native native-asan windows-x64 windows-x86; do
  if ./build.sh "$preset"; then
    built_ok[$preset]=1
  else
    echo "test.sh: ERROR: the $preset build failed" >&2
  fi
done
built() { [ -n "${built_ok[$1]:-}" ]; }

if built native; then
  run_ctest native "$root/build/native"
else
  cannot_run "native suites" "$root/build/native" "the build failed"
fi

# The same suites with AddressSanitizer and UBSan.
if built native-asan; then
  run_ctest native-asan "$root/build/native-asan"
else
  cannot_run "native-asan suites" "$root/build/native-asan" "the build failed"
fi

win="$root/build/windows-x64"
if ! built windows-x64; then
  cannot_run "Windows x64 suites" "$win" "the build failed"
elif ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  cannot_run "Windows x64 suites" "$win" "wine is not installed"
elif ! cmake/wine-run.sh --init "$win"; then
  cannot_run "Windows x64 suites" "$win" "the Wine prefix could not be created"
else
  # One server for the whole run rather than one start per test program.
  export WINEPREFIX="$win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  start_xvfb || echo "test.sh: no virtual screen (Xvfb): the window tests will fail" >&2
  if wineserver -p; then
    wine_prefix_up="$win/wineprefix"
    # Start Wine's services now, away from the tests' output.
    wineboot </dev/null >/dev/null 2>&1 || true
  fi
  run_ctest "Windows x64 (Wine)" "$win"
  # The 32-bit runner cannot run here: the 64-bit test program checks its
  # file (PE fields, imports, manifest, version texts, tail, and a
  # self-executing patch built on it, whose patch part ZTC applies).
  runner32="$root/build/windows-x86/ZentorRun.exe"
  echo "== Windows x86: checks of ZentorRun.exe"
  if built windows-x86 && [ -f "$runner32" ] &&
     ZEN_RUNNER_EXE="Z:${runner32//\//\\}" cmake/wine-run.sh "$win/test_runner.exe" --gtest_filter='RunnerProgram*'; then
    passed=$((passed + 1))
  else
    echo "test.sh: ERROR: the checks of the 32-bit runner failed" >&2
    failed=$((failed + 1))
  fi
  stop_wine
fi

# 32-bit Windows: every suite of the native build must exist as an i386
# program.
echo "== Windows x86: PE checks"
mapfile -t suites < <(ctest --test-dir "$root/build/native" -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: *//p')
exes=()
for s in "${suites[@]}"; do exes+=("$root/build/windows-x86/test_$s.exe"); done
if built windows-x86 && [ ${#exes[@]} -gt 0 ] && cmake/check-pe.sh --machine 0x14c "${exes[@]}"; then
  passed=$((passed + 1))
else
  echo "test.sh: ERROR: the Windows x86 outputs are not all i386 programs" >&2
  failed=$((failed + 1))
fi

finish
