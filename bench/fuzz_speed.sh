#!/usr/bin/env bash
# Executions per second of the fuzz harnesses of two trees, and the share of
# each run's samples that its oracle takes: the tree before a change and this
# one, each harness of both run side by side for the same time, each on a
# core of its own, from copies of the same seeds (a fresh folder per run, so
# that neither grows the other's corpus). Every run is recorded by perf with
# frame-pointer call graphs; a sample is the oracle's when a frame of its
# stack is one of the oracle's functions (the reference model of the delta
# writer and its strong-sum cache, the harnesses' own applier, inflater,
# hash-file reader and their sums; in the tree before, those the compiler
# did not inline into the harness), and the input's when a frame is the
# function that makes the harness's input (hostile_patch's recipe builder,
# whose end records' checksums the own applier's check then reuses).
#
#   bench/fuzz_speed.sh BEFORE_TREE [seconds] [harness...]
#
# BEFORE_TREE is a checkout of the build before (e.g. a detached worktree of
# the main commit). Both trees are built with the fuzz preset when their
# harnesses are missing (FUZZ_SPEED_BUILD=1 builds them again anyway). The
# seeds are this tree's (its fuzz_seeds). seconds: 60 by default; harnesses:
# roundtrip hash_apply hostile_patch by default. CORES="a b" picks the two
# cores (default 2 3). FUZZ_SPEED_KEEP=1 keeps the perf data and the logs.
# Prints one table.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
before=$(cd "${1:?usage: bench/fuzz_speed.sh BEFORE_TREE [seconds] [harness...]}" && pwd)
secs=${2:-60}
shift $(($# < 2 ? $# : 2))
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(roundtrip hash_apply hostile_patch)
read -r core_before core_after <<<"${CORES:-2 3}"
perf=${PERF:-/usr/bin/perf}
command -v "$perf" >/dev/null || { echo "perf is missing (apt-get install linux-perf)" >&2; exit 1; }

build() {
  local tree=$1
  if [ "${FUZZ_SPEED_BUILD:-0}" = 1 ] || [ ! -x "$tree/build/fuzz-cmake/tests/fuzz/fuzz_roundtrip" ]; then
    (cd "$tree" && cmake --preset fuzz --log-level=WARNING >/dev/null &&
      cmake --build --preset fuzz -j "${JOBS:-6}" >/dev/null) || { echo "building $tree failed" >&2; exit 1; }
  fi
}
build "$before"
build "$top"

work=$(mktemp -d /tmp/fuzz_speed.XXXXXX)
[ -z "${FUZZ_SPEED_KEEP:-}" ] || echo "perf data and logs kept in $work"
[ -n "${FUZZ_SPEED_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
names=(hash_reader patch_reader hash_apply roundtrip hostile_patch)
mkdir -p "${names[@]/#/$work/seeds-}"
"$top/build/fuzz-cmake/tests/fuzz/fuzz_seeds" "${names[@]/#/$work/seeds-}" >/dev/null
# The engines make a temporary file per run; run.sh's sanitizer setting.
export TMPDIR=$work
export ASAN_OPTIONS="clear_shadow_mmap_threshold=1073741824${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# The oracle's functions, as perf names them (demangled), and those that
# make a harness's input (hostile_patch's recipe: its original, delta, end
# record's checksum and compressed blocks). A sample under the latter is
# the input's, not the oracle's.
oracle='reference_delta::|fuzz_patch::(ApplyModel|ReadPatch|ReadHashFile|Inflate|SumOf|TKnownSums)|ReadHashFile|TrueSignature|TrueDelta'
input='[(]anonymous namespace[)]::Build'

# run TREE CORE HARNESS TAG: the harness for secs seconds under perf.
run() {
  local tree=$1 core=$2 h=$3 tag=$4 max_len=300000
  [ "$h" = roundtrip ] && max_len=16384
  [ "$h" = hostile_patch ] && max_len=2048
  rm -rf "$work/corpus-$tag"
  cp -r "$work/seeds-$h" "$work/corpus-$tag"
  (cd "$work" && "$perf" record -q -g --call-graph=fp -o "$work/$tag.perf" -- \
    taskset -c "$core" "$tree/build/fuzz-cmake/tests/fuzz/fuzz_$h" -max_total_time="$secs" -max_len=$max_len \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "$work/corpus-$tag" >"$work/$tag.log" 2>&1) ||
    { tail -n 20 "$work/$tag.log" >&2; echo "fuzz_$h ($tag) failed" >&2; return 1; }
}

# units, exec/s, the oracle's and the input's shares of the samples of run
# TAG.
figures() {
  local tag=$1 units rate shares
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$tag.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$tag.log")
  shares=$("$perf" script -i "$work/$tag.perf" -F ip,sym 2>/dev/null | awk -v re="$oracle" -v in_re="$input" '
    function count() { if (n) { all++; if (i) inp++; else if (o) hit++ } n = o = i = 0 }
    /^$/ { count(); next }
    { n = 1; if ($0 ~ re) o = 1; if ($0 ~ in_re) i = 1 }
    END { count(); printf "%.2f %.2f", all ? hit / all : 0, all ? inp / all : 0 }')
  echo "$units $rate $shares"
}

rows=()
for h in "${harnesses[@]}"; do
  run "$before" "$core_before" "$h" "before-$h" &
  b=$!
  run "$top" "$core_after" "$h" "after-$h" &
  a=$!
  wait $b
  wait $a
  read -r ub rb sb ib <<<"$(figures "before-$h")"
  read -r ua ra sa ia <<<"$(figures "after-$h")"
  rows+=("$(printf '%-19s %8s %7s %6s %6s   %8s %7s %6s %6s   %6.2fx' "fuzz_$h" "$ub" "$rb" "$sb" "$ib" "$ua" "$ra" \
    "$sa" "$ia" "$(awk -v a="$ra" -v b="$rb" 'BEGIN { print (b > 0 ? a / b : 0) }')")")
done
echo "fuzz harnesses, ${secs}s each on one core, side by side; before: $before, after: $top"
echo "units: executions; oracle, input: shares of the samples in the oracle and in making the input"
printf '%-19s %-32s %-32s %s\n' "" "before" "after" "exec/s"
printf '%-19s %8s %7s %6s %6s   %8s %7s %6s %6s   %7s\n' harness units exec/s oracle input units exec/s oracle input \
  after/before
printf '%s\n' "${rows[@]}"
