#!/usr/bin/env bash
# Builds the fuzzers with clang's libFuzzer, ASan and UBSan (CMake preset
# fuzz, in build/fuzz-cmake) and runs each for the given number of seconds
# (default 60): the hash-file and patch-file readers, the hash reader whose
# patches are applied (hash_apply), the hash-patch-apply round trip
# (roundtrip) and the applier fed hostile patches built from recipes
# (hostile_patch).
#   tests/fuzz/run.sh [seconds] [jobs]
# FUZZ_PARALLEL=1 runs the harnesses side by side instead of one after the
# other; FUZZ_ONLY="roundtrip ..." runs only the named ones.
# Corpora are kept in build/fuzz/corpus-*; seeds are made by the fuzz_seeds
# program from real hash and patch files. Each harness's log is
# build/fuzz/fuzz_NAME.log; its report (build/fuzz/fuzz_NAME.report, also
# printed) gives libFuzzer's final coverage and corpus size and counts, and
# on a finding what failed and where the input was written (build/fuzz/).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-60}
jobs=${2:-1}
out=$top/build/fuzz
mkdir -p "$out"
command -v clang++ >/dev/null || { echo "clang++ is missing (apt-get install clang)" >&2; exit 1; }

# The harnesses are built by the fuzz preset (build/fuzz-cmake) from the
# project's own library targets.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
(cd "$top" && cmake --preset fuzz --log-level=WARNING >/dev/null && cmake --build --preset fuzz >"$out/build.log") ||
  { tail -n 40 "$out/build.log" >&2; echo "building the fuzz harnesses failed (see $out/build.log)" >&2; exit 1; }
bin=$top/build/fuzz-cmake/tests/fuzz
harnesses=(hash_reader patch_reader hash_apply roundtrip hostile_patch)
for h in "${harnesses[@]}"; do mkdir -p "$out/corpus-$h"; done
mkdir -p "$out/tmp"
"$bin/fuzz_seeds" "$out/corpus-hash_reader" "$out/corpus-patch_reader" "$out/corpus-hash_apply" "$out/corpus-roundtrip" \
  "$out/corpus-hostile_patch"
# The engines make a temporary file per run: keep them in memory when we can.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=$(mktemp -d /dev/shm/zentor-fuzz.XXXXXX)
  trap 'rm -rf "$TMPDIR"' EXIT
else
  export TMPDIR=$out/tmp
fi
# The sanitizer clears the shadow of a large freed or unmapped range by
# mapping fresh pages over it, a system call with a TLB flush on every core
# the process ran on; clearing it with memset instead keeps every check.
export ASAN_OPTIONS="clear_shadow_mmap_threshold=1073741824${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# What a harness's log says in the end: libFuzzer's last coverage and corpus
# line and its final counts (for each job, whose logs libFuzzer copies into
# it), and, on a finding, what failed: the harness's own "fuzz check failed"
# line with the lines it printed just before (the model's first difference,
# the engine's result), the sanitizer's or libFuzzer's error and summary, and
# where the input was written.
summary() {
  awk '
    function keep(l) { if (!(l in seen)) { seen[l] = 1; found[++n] = l } }
    # libFuzzer'"'"'s own progress and dictionary lines are not what failed.
    function chatter(l) { return l ~ /^(#[0-9]+|INFO:|MS:|base unit:|0x|\\x|"|###### |Done [0-9]+ runs|=+ Job )/ || l == "" }
    BEGIN { job = ""; jobs = 1; order[1] = "" }
    /^=+ Job [0-9]+ exited/ { job = "job " $3 ": "; if (!(job in named)) { named[job] = 1; order[++jobs] = job } }
    /^#[0-9]+[ \t].*cov: / { c = $0; sub(/[ \t]+L: .*/, "", c); cov[job] = c }
    /^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb):/ { stats[job] = stats[job] job $0 "\n" }
    /^fuzz check failed: / { for (k = 1; k <= 3; ++k) if (back[k] != "") keep(back[k]); keep($0) }
    /^==[0-9]+== ?ERROR: |^SUMMARY: |runtime error: |Test unit written to |^[^ ]*: cannot be read/ { keep($0) }
    { if (!chatter($0) && $0 !~ /^fuzz check failed: /) { back[1] = back[2]; back[2] = back[3]; back[3] = $0 }
      else if ($0 ~ /^#[0-9]+/) { back[1] = back[2] = back[3] = "" } }
    END {
      for (j = 1; j <= jobs; ++j) {
        o = order[j]
        if (o == "" && jobs > 1 && !(o in cov) && stats[o] == "") continue
        if (o in cov) print "final: " o cov[o]; else print "final: " o "no coverage line in the log"
        printf "%s", stats[o]
      }
      for (k = 1; k <= n; ++k) print found[k]
    }' "$@"
}
run() {
  local h=$1 max_len=300000
  # The round trip's and the hostile patch's inputs are recipes, not files:
  # keep them short.
  [ "$h" = roundtrip ] && max_len=16384
  [ "$h" = hostile_patch ] && max_len=2048
  par=()
  [ "$jobs" -gt 1 ] && par=(-jobs="$jobs" -workers="$jobs")
  # Each harness in a folder of its own, where libFuzzer's jobs write their
  # logs; what it finds is written to build/fuzz.
  local rc=0 report dir=$out/work-$h
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && "$bin/fuzz_$h" -max_total_time="$secs" -max_len=$max_len -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$out/" "${par[@]}" -print_final_stats=1 "$out/corpus-$h" >"$out/fuzz_$h.log" 2>&1) || rc=$?
  # Header and summary in one write: harnesses that run side by side and
  # end together would otherwise print under each other's names.
  report=$(echo "== fuzz_$h for ${secs}s (exit $rc$([ "$rc" -ne 0 ] && echo ", a finding: see $out/fuzz_$h.log"))"
    summary "$out/fuzz_$h.log")
  printf '%s\n' "$report" >"$out/fuzz_$h.report"
  cat "$out/fuzz_$h.report"
  return $rc
}
status=0
pids=()
for h in ${FUZZ_ONLY:-${harnesses[*]}}; do
  if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
    run "$h" &
    pids+=($!)
  else
    run "$h" || status=1
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
