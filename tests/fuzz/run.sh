#!/usr/bin/env bash
# Builds the two reader fuzzers with clang's libFuzzer, ASan and UBSan and runs
# each for the given number of seconds (default 60).
#   tests/fuzz/run.sh [seconds] [jobs]
# Corpora are kept in build/fuzz/corpus-*; seeds are made by the fuzz_seeds
# program from real hash and patch files.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-60}
jobs=${2:-1}
out=$top/build/fuzz
mkdir -p "$out"
command -v clang++ >/dev/null || { echo "clang++ is missing (apt-get install clang)" >&2; exit 1; }

srcs=$(cd "$top" && find classlib engine support -name '*.cpp' ! -name '*_win.cpp' | sort)
flags="-std=c++20 -O1 -g -I$top -fsanitize=address,undefined -fno-sanitize-recover=undefined"
objs=()
for s in $srcs; do
  o=$out/obj/${s//\//_}.o
  mkdir -p "$out/obj"
  if [ ! -f "$o" ] || [ "$top/$s" -nt "$o" ]; then
    clang++ $flags -fsanitize=fuzzer-no-link -c "$top/$s" -o "$o"
  fi
  objs+=("$o")
done
for h in hash_reader patch_reader; do
  clang++ $flags -fsanitize=fuzzer "$top/tests/fuzz/fuzz_$h.cpp" "${objs[@]}" -lz -o "$out/fuzz_$h"
done
clang++ $flags "$top/tests/fuzz/fuzz_seeds.cpp" "${objs[@]}" -lz -o "$out/fuzz_seeds"

mkdir -p "$out/corpus-hash_reader" "$out/corpus-patch_reader" "$out/tmp"
"$out/fuzz_seeds" "$out/corpus-hash_reader" "$out/corpus-patch_reader"
# The engines make a temporary file per run: keep them in memory when we can.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=$(mktemp -d /dev/shm/zentor-fuzz.XXXXXX)
  trap 'rm -rf "$TMPDIR"' EXIT
else
  export TMPDIR=$out/tmp
fi
status=0
for h in hash_reader patch_reader; do
  echo "== fuzz_$h for ${secs}s"
  par=()
  [ "$jobs" -gt 1 ] && par=(-jobs="$jobs" -workers="$jobs")
  (cd "$out" && "$out/fuzz_$h" -max_total_time="$secs" -max_len=300000 -rss_limit_mb=2048 -timeout=10 \
    "${par[@]}" -print_final_stats=1 "$out/corpus-$h" 2>&1 | tail -n 12) || status=1
done
exit $status
