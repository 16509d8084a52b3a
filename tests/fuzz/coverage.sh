#!/usr/bin/env bash
# Line and region coverage of engine/rsync and engine/delta reached by the
# fuzz corpora: builds the harnesses once more with clang's source-based
# coverage, replays each corpus of build/fuzz (made by run.sh) and reports.
#   tests/fuzz/coverage.sh [harness...]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
fuzz=$top/build/fuzz
out=$fuzz/cov
mkdir -p "$out/obj"
tool() { command -v "$1" >/dev/null && echo "$1" || echo "$1-14"; }
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(hash_reader patch_reader hash_apply roundtrip)

flags="-std=c++20 -O1 -g -I$top -fprofile-instr-generate -fcoverage-mapping"
srcs=$(cd "$top" && find classlib engine support -name '*.cpp' ! -name '*_win.cpp' | sort)
for s in $srcs; do
  o=$out/obj/${s//\//_}.o
  if [ ! -f "$o" ] || [ "$top/$s" -nt "$o" ]; then echo "$s $o"; fi
done | xargs -r -P "${COV_JOBS:-2}" -n 2 sh -c "clang++ $flags -fsanitize=fuzzer-no-link -c \"$top/\$0\" -o \"\$1\""
objs=()
for s in $srcs; do objs+=("$out/obj/${s//\//_}.o"); done

export TMPDIR=$(mktemp -d)
trap 'rm -rf "$TMPDIR"' EXIT
bins=()
for h in "${harnesses[@]}"; do
  clang++ $flags -fsanitize=fuzzer "$top/tests/fuzz/fuzz_$h.cpp" "${objs[@]}" -lz -o "$out/fuzz_$h"
  rm -f "$out/$h.profraw"
  LLVM_PROFILE_FILE="$out/$h.profraw" "$out/fuzz_$h" -runs=0 -timeout=60 -rss_limit_mb=4096 \
    "$fuzz/corpus-$h" >"$out/$h.replay.log" 2>&1
  "$profdata" merge -sparse "$out/$h.profraw" -o "$out/$h.profdata"
  echo "== $h"
  "$cov" report "$out/fuzz_$h" -instr-profile="$out/$h.profdata" "$top/engine/rsync" "$top/engine/delta" | tail -n 1
  bins+=("$out/fuzz_$h")
done
profiles=()
for h in "${harnesses[@]}"; do profiles+=("$out/$h.profdata"); done
"$profdata" merge -sparse "${profiles[@]}" -o "$out/all.profdata"
echo "== all harnesses"
objargs=("${bins[0]}")
for b in "${bins[@]:1}"; do objargs+=(-object "$b"); done
"$cov" report "${objargs[@]}" -instr-profile="$out/all.profdata" "$top/engine/rsync" "$top/engine/delta"
