#!/usr/bin/env bash
# Line and region coverage of engine/rsync and engine/delta reached by the
# fuzz corpora: builds the harnesses once more with clang's source-based
# coverage (CMake preset fuzz-coverage, in build/fuzz-coverage-cmake),
# replays each corpus of build/fuzz (made by run.sh) and reports.
#   tests/fuzz/coverage.sh [harness...]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
fuzz=$top/build/fuzz
out=$fuzz/cov
mkdir -p "$out"
tool() { command -v "$1" >/dev/null && echo "$1" || echo "$1-14"; }
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(hash_reader patch_reader hash_apply roundtrip hostile_patch)

# The harnesses once more, from the fuzz-coverage preset.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-${COV_JOBS:-2}}
(cd "$top" && cmake --preset fuzz-coverage --log-level=WARNING >/dev/null &&
  cmake --build --preset fuzz-coverage >"$out/build.log") ||
  { tail -n 40 "$out/build.log" >&2; echo "building the harnesses failed (see $out/build.log)" >&2; exit 1; }
bin=$top/build/fuzz-coverage-cmake/tests/fuzz

export TMPDIR=$(mktemp -d)
trap 'rm -rf "$TMPDIR"' EXIT
bins=()
for h in "${harnesses[@]}"; do
  rm -f "$out/$h.profraw"
  LLVM_PROFILE_FILE="$out/$h.profraw" "$bin/fuzz_$h" -runs=0 -timeout=60 -rss_limit_mb=4096 \
    "$fuzz/corpus-$h" >"$out/$h.replay.log" 2>&1
  "$profdata" merge -sparse "$out/$h.profraw" -o "$out/$h.profdata"
  echo "== $h"
  "$cov" report "$bin/fuzz_$h" -instr-profile="$out/$h.profdata" "$top/engine/rsync" "$top/engine/delta" | tail -n 1
  bins+=("$bin/fuzz_$h")
done
profiles=()
for h in "${harnesses[@]}"; do profiles+=("$out/$h.profdata"); done
"$profdata" merge -sparse "${profiles[@]}" -o "$out/all.profdata"
echo "== all harnesses"
objargs=("${bins[0]}")
for b in "${bins[@]:1}"; do objargs+=(-object "$b"); done
"$cov" report "${objargs[@]}" -instr-profile="$out/all.profdata" "$top/engine/rsync" "$top/engine/delta"
