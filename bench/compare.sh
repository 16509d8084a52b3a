#!/usr/bin/env bash
# Times ZTC against rdiff, xdelta3 and zstd on the same file pairs and prints
# time, peak memory and patch size side by side.
#
#   bench/compare.sh [--ztc PATH] [--size MIB] [ORIGINAL MODIFIED]
#
# Without files it makes two pairs of --size MiB (default 256): a nearly
# identical pair (a few edits, an insertion and a deletion) and a
# dissimilar pair (independent random data). Work files go to a temporary
# folder under ${TMPDIR:-/tmp} that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

ztc=
size_mib=256
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --ztc) ztc=$2; shift 2 ;;
    --size) size_mib=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) files+=("$1"); shift ;;
  esac
done
if [ ${#files[@]} -ne 0 ] && [ ${#files[@]} -ne 2 ]; then
  echo "compare.sh: give two files (original and modified) or none" >&2
  exit 2
fi
if [ -z "$ztc" ]; then
  for c in "$root/build/native/ZTC" "$root"/build/*/ZTC; do
    [ -x "$c" ] && { ztc=$c; break; }
  done
fi
[ -x "$ztc" ] || { echo "compare.sh: no ZTC program found (build it, or give --ztc)" >&2; exit 2; }

# The tools, installed from Debian when missing.
need=()
[ -x /usr/bin/time ] || need+=(time)
command -v rdiff >/dev/null || need+=(rdiff)
command -v xdelta3 >/dev/null || need+=(xdelta3)
command -v zstd >/dev/null || need+=(zstd)
if [ ${#need[@]} -gt 0 ]; then
  echo "compare.sh: installing ${need[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zen_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs a command under /usr/bin/time; sets T (seconds) and M (peak KiB).
T=0 M=0
measure() {
  local log=$work/time.log
  if ! /usr/bin/time -f '%e %M' -o "$log" "$@" >/dev/null 2>"$work/err.log"; then
    echo "compare.sh: failed: $*" >&2
    cat "$work/err.log" >&2
    exit 1
  fi
  read -r T M <"$log"
}

row() { # tool step seconds peak-KiB patch-bytes input-bytes
  local mibs
  mibs=$(awk -v b="$6" -v t="$3" 'BEGIN { if (t > 0) printf "%.0f", b / 1048576 / t; else print "-" }')
  printf '%-24s %-8s %9s %10s %9s %14s\n' "$1" "$2" "$3" "$(awk -v k="$4" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$mibs" "$5"
}

check_same() {
  cmp -s "$1" "$2" || { echo "compare.sh: $3 rebuilt a different file" >&2; exit 1; }
}

compare_pair() {
  local label=$1 orig=$2 mod=$3 n t1 m1
  n=$(stat -c %s "$mod")
  echo
  echo "== $label: original $(stat -c %s "$orig") bytes, modified $n bytes"
  printf '%-24s %-8s %9s %10s %9s %14s\n' tool step seconds "peak MiB" "MiB/s" "patch bytes"

  measure "$ztc" -c "$orig" "$mod" "$work/p.ztc"
  row "ZTC -c" create "$T" "$M" "$(stat -c %s "$work/p.ztc")" "$n"
  measure "$ztc" -p "$orig" "$work/p.ztc" "$work/out"
  row "ZTC -p" apply "$T" "$M" "-" "$n"
  check_same "$mod" "$work/out" ZTC

  measure rdiff signature "$orig" "$work/sig"
  t1=$T m1=$M
  measure rdiff delta "$work/sig" "$mod" "$work/delta"
  T=$(awk -v a="$t1" -v b="$T" 'BEGIN { printf "%.2f", a + b }')
  [ "$m1" -gt "$M" ] && M=$m1
  row "rdiff signature+delta" create "$T" "$M" "$(stat -c %s "$work/delta")" "$n"
  rm -f "$work/out"
  measure rdiff patch "$orig" "$work/delta" "$work/out"
  row "rdiff patch" apply "$T" "$M" "-" "$n"
  check_same "$mod" "$work/out" rdiff

  measure xdelta3 -e -f -s "$orig" "$mod" "$work/p.xd3"
  row "xdelta3 -e" create "$T" "$M" "$(stat -c %s "$work/p.xd3")" "$n"
  rm -f "$work/out"
  measure xdelta3 -d -f -s "$orig" "$work/p.xd3" "$work/out"
  row "xdelta3 -d" apply "$T" "$M" "-" "$n"
  check_same "$mod" "$work/out" xdelta3

  measure zstd -q -f --long=31 --patch-from="$orig" "$mod" -o "$work/p.zst"
  row "zstd --patch-from" create "$T" "$M" "$(stat -c %s "$work/p.zst")" "$n"
  rm -f "$work/out"
  measure zstd -q -f -d --long=31 --patch-from="$orig" "$work/p.zst" -o "$work/out"
  row "zstd -d --patch-from" apply "$T" "$M" "-" "$n"
  check_same "$mod" "$work/out" zstd
  rm -f "$work"/p.* "$work/sig" "$work/delta" "$work/out"
}

echo "ZTC: $ztc"
if [ ${#files[@]} -eq 2 ]; then
  compare_pair "given pair" "${files[0]}" "${files[1]}"
  exit 0
fi

# A nearly identical pair: the same random data with scattered byte edits,
# one inserted and one deleted stretch.
bench/make_pair.py "$work/orig.bin" "$work/mod.bin" "$size_mib"
compare_pair "nearly identical, ${size_mib} MiB" "$work/orig.bin" "$work/mod.bin"

# A dissimilar pair: independent random data.
head -c $((size_mib << 20)) /dev/urandom >"$work/mod.bin"
compare_pair "dissimilar, ${size_mib} MiB" "$work/orig.bin" "$work/mod.bin"
