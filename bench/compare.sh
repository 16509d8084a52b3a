#!/usr/bin/env bash
# Times ZTC against rdiff, xdelta3 and zstd on the same file pairs and prints
# time, peak memory and patch size side by side, then the aims of each pair.
#
#   bench/compare.sh [--ztc PATH] [--ref-ztc PATH] [--pairs a,b,c,d,e]
#                    [--runs N] [--large-runs N] [--size MIB]
#                    [--a-commits OLD,NEW] [--cpus LIST] [--tools LIST] [--best]
#                    [ORIGINAL MODIFIED]
#
# The pairs, all made on this machine (or the two given files instead):
#   a  this source tree at two commits (git archive, uncompressed tar): the
#      commit at 1/4 of the history and HEAD, or the two commits given by
#      --a-commits (the pair of an earlier run: the first pair moves with
#      every new commit)
#   b  the largest shared library under /usr/lib and a copy of it with a few
#      hundred seeded small edits, insertions and deletions
#   c  --size MiB (default 256) of random data with a few edits, one
#      insertion and one deletion, then the same data against independent
#      random data
#   d  1 GiB of random data against a copy with 500 small overwrites
#   e  256 MiB of random data against 256 MiB of unrelated random data
# Pairs d and e are made in /dev/shm (memory, so that the disk does not
# set the pace) and run only when --pairs names them.
# Every command runs once per round, --runs rounds (default 5) on pairs under
# 64 MiB and --large-runs rounds (default 1) on larger ones; times are
# medians, peak memory the largest. --ref-ztc runs a second ZTC build on the
# same pairs and prints its hash and patch sizes and times beside the first.
# --cpus LIST runs every command confined to those processors (taskset -c
# LIST; 0,1 for two). --tools LIST names the other tools to run (a comma
# list of rdiff, xdelta3 and zstd, or none; default all three): on the large
# pairs xdelta3 -e alone can take minutes a round. --best gives the fastest
# round instead of the median. Work files go to a temporary folder under
# ${TMPDIR:-/tmp} (pairs d and e: under /dev/shm) that is removed at the end.
set -euo pipefail
export LC_ALL=C
cmdline=bench/compare.sh
for a in "$@"; do
  if [[ $a =~ ^[A-Za-z0-9_./,=:+-]+$ ]]; then cmdline+=" $a"; else cmdline+=" $(printf '%q' "$a")"; fi
done
cd "$(dirname "$0")/.."
root=$(pwd -P)

ztc='' ref_ztc='' pairs=a,b,c runs=5 large_runs=1 size_mib=256 a_commits='' cpus='' tools=rdiff,xdelta3,zstd best=
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --ztc) ztc=$2; shift 2 ;;
    --ref-ztc) ref_ztc=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --large-runs) large_runs=$2; shift 2 ;;
    --size) size_mib=$2; shift 2 ;;
    --a-commits) a_commits=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --tools) tools=$2; shift 2 ;;
    --best) best=1; shift ;;
    -h|--help) sed -n "2,37p" "$0"; exit 0 ;;
    *) files+=("$1"); shift ;;
  esac
done
die() { echo "compare.sh: $*" >&2; exit 2; }
if [ ${#files[@]} -ne 0 ] && [ ${#files[@]} -ne 2 ]; then
  die "give two files (original and modified) or none"
fi
[[ $pairs =~ ^[a-e](,[a-e])*$ ]] || die "--pairs takes a comma list of a, b, c, d and e"
[[ $tools =~ ^(none|(rdiff|xdelta3|zstd)(,(rdiff|xdelta3|zstd))*)$ ]] ||
  die "--tools takes a comma list of rdiff, xdelta3 and zstd, or none"
uses() { [[ ,$tools, == *,$1,* ]]; }
for n in "$runs" "$large_runs" "$size_mib"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || die "--runs, --large-runs and --size take a positive number"
done
if [ -z "$ztc" ]; then
  for c in "$root/build/native/ZTC" "$root"/build/*/ZTC; do
    [ -x "$c" ] && { ztc=$c; break; }
  done
fi
[ -x "$ztc" ] || die "no ZTC program found (build it, or give --ztc)"
[ -z "$ref_ztc" ] || [ -x "$ref_ztc" ] || die "--ref-ztc $ref_ztc is no program"
if [ -n "$cpus" ]; then
  [[ $cpus =~ ^[0-9]+([,-][0-9]+)*$ ]] || die "--cpus takes a processor list such as 0,1"
  taskset -c "$cpus" true 2>/dev/null || die "cannot confine commands to processors $cpus"
fi

# The tools, installed from Debian when missing.
need=()
command -v gcc >/dev/null || need+=(gcc)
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

# The library of pair b: the largest regular file named *.so or *.so.N.
lib=
if [ ${#files[@]} -eq 0 ] && [[ $pairs == *b* ]]; then
  lib=$(find /usr/lib -type f \( -name '*.so' -o -name '*.so.*' \) -printf '%s %p\n' 2>/dev/null | sort -n |
    tail -1 | cut -d' ' -f2-)
  [ -n "$lib" ] || die "no shared library under /usr/lib"
fi

# Free space: a pair's two files, the patches and the rebuilt file are on
# disk at once; each pair's files go before the next pair is made.
biggest=$((8 << 20))
if [ ${#files[@]} -eq 2 ]; then
  for f in "${files[@]}"; do s=$(stat -c %s "$f"); [ "$s" -gt "$biggest" ] && biggest=$s; done
else
  [ -z "$lib" ] || { s=$(stat -c %s "$lib"); [ "$s" -gt "$biggest" ] && biggest=$s; }
  [[ $pairs != *c* ]] || [ $((size_mib << 20)) -le "$biggest" ] || biggest=$((size_mib << 20))
fi
tmp=${TMPDIR:-/tmp}
need_kib=$((biggest * 7 / 1024 + 65536))
free_kib=$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')
[ "$free_kib" -ge "$need_kib" ] || die "$tmp has $((free_kib / 1024)) MiB free, the run needs about $((need_kib / 1024)) MiB"

work=$(mktemp -d "$tmp/zen_compare.XXXXXX")
shm=
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT

# Pairs d and e in /dev/shm: the largest pair's two files, a patch, the
# rebuilt file and a hash file are there at once.
if [ ${#files[@]} -eq 0 ] && [[ $pairs == *[de]* ]]; then
  [ -d /dev/shm ] || die "pairs d and e need /dev/shm"
  shm_need_kib=$((4 * 1024 * 1024 + 65536))
  shm_free_kib=$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')
  [ "$shm_free_kib" -ge "$shm_need_kib" ] ||
    die "/dev/shm has $((shm_free_kib / 1024)) MiB free, pairs d and e need about $((shm_need_kib / 1024)) MiB"
  shm=$(mktemp -d /dev/shm/zen_compare.XXXXXX)
fi

# Runs a command once under bench/timed.c (built into the work folder),
# removing OUT first; sets T (wall seconds of the command's own process) and
# M (its peak KiB). With --cpus the launcher runs under taskset, and the
# command inherits its processors.
T=0 M=0
gcc -O2 -o "$work/timed" "$root/bench/timed.c" || die "cannot build bench/timed.c"
confine=()
[ -z "$cpus" ] || confine=(taskset -c "$cpus")
measure() { # OUT command...
  local out=$1
  shift
  rm -f "$out"
  if ! "${confine[@]}" "$work/timed" "$work/time.log" "$@" >/dev/null 2>"$work/err.log"; then
    echo "compare.sh: failed: $*" >&2
    cat "$work/err.log" >&2
    exit 1
  fi
  read -r T M <"$work/time.log"
}

check_same() {
  cmp -s "$1" "$2" || { echo "compare.sh: $3 rebuilt a different file" >&2; exit 1; }
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else print "-" }'; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
fastest() { printf '%s\n' "$@" | sort -g | head -n 1; }

# The results of one pair, by command: the times of all rounds and then
# their median, the largest peak KiB, the patch bytes.
declare -A times sec peak size
keep() { # key [patch file]: adds T and M to the command's results
  times[$1]="${times[$1]:-} $T"
  [ "${peak[$1]:-0}" -ge "$M" ] || peak[$1]=$M
  if [ $# -gt 1 ]; then size[$1]=$(stat -c %s "$2"); else size[$1]=; fi
}
row() { # key tool step (nothing for a tool that did not run)
  local mibs
  [ -n "${sec[$1]:-}" ] || return 0
  mibs=$(awk -v b="$mod_bytes" -v t="${sec[$1]}" 'BEGIN { if (t > 0) printf "%.0f", b / 1048576 / t; else print "-" }')
  printf '%-24s %-8s %9.3f %10s %9s %14s\n' "$2" "$3" "${sec[$1]}" "$(mib "${peak[$1]}")" "$mibs" "${size[$1]:--}"
}

levels=("" 1 3 0) # "" is the default level
lvname() { if [ -n "$1" ]; then echo "-z $1 -c"; else echo "-c"; fi; }

# ZTC -h and -c at each level, then ZTC -p of the default patch, timed; the
# patch of every level is applied once more and its rebuilt file compared.
# The hash file of each program is kept (k.ztch) for the comparison of the
# two builds.
run_ztc() { # key-prefix program original modified
  local k=$1 prog=$2 orig=$3 mod=$4 z zarg
  measure "$out_dir/$k.ztch" "$prog" -h "$orig" "$out_dir/$k.ztch"
  keep "$k h" "$out_dir/$k.ztch"
  for z in "${levels[@]}"; do
    zarg=()
    [ -z "$z" ] || zarg=(-z "$z")
    measure "$out_dir/p$z.ztc" "$prog" "${zarg[@]}" -c "$orig" "$mod" "$out_dir/p$z.ztc"
    keep "$k c$z" "$out_dir/p$z.ztc"
    if [ -n "$z" ]; then
      measure "$out_dir/out" "$prog" -p "$orig" "$out_dir/p$z.ztc" "$out_dir/out"
      check_same "$mod" "$out_dir/out" "$prog $(lvname "$z")"
      rm -f "$out_dir/p$z.ztc"
    fi
  done
  measure "$out_dir/out" "$prog" -p "$orig" "$out_dir/p.ztc" "$out_dir/out"
  keep "$k p"
  check_same "$mod" "$out_dir/out" "$prog -p"
  rm -f "$out_dir/p.ztc" "$out_dir/out"
}

# One round: every command once on the pair.
run_tools() { # original modified
  local orig=$1 mod=$2 t1 m1
  run_ztc ztc "$ztc" "$orig" "$mod"

  if uses rdiff; then
  measure "$out_dir/sig" rdiff signature "$orig" "$out_dir/sig"
  t1=$T m1=$M
  measure "$out_dir/delta" rdiff delta "$out_dir/sig" "$mod" "$out_dir/delta"
  T=$(awk -v a="$t1" -v b="$T" 'BEGIN { printf "%.4f", a + b }')
  [ "$m1" -le "$M" ] || M=$m1
  keep rdiff "$out_dir/delta"
  measure "$out_dir/out" rdiff patch "$orig" "$out_dir/delta" "$out_dir/out"
  keep "rdiff p"
  check_same "$mod" "$out_dir/out" rdiff
  rm -f "$out_dir/sig" "$out_dir/delta"
  fi

  if uses xdelta3; then
  measure "$out_dir/p.xd3" xdelta3 -e -f -s "$orig" "$mod" "$out_dir/p.xd3"
  keep xd "$out_dir/p.xd3"
  measure "$out_dir/out" xdelta3 -d -f -s "$orig" "$out_dir/p.xd3" "$out_dir/out"
  keep "xd p"
  check_same "$mod" "$out_dir/out" xdelta3
  rm -f "$out_dir/p.xd3"
  fi

  if uses zstd; then
  measure "$out_dir/p.zst" zstd -q -f --long=31 --patch-from="$orig" "$mod" -o "$out_dir/p.zst"
  keep zstd "$out_dir/p.zst"
  measure "$out_dir/out" zstd -q -f -d --long=31 --patch-from="$orig" "$out_dir/p.zst" -o "$out_dir/out"
  keep "zstd p"
  check_same "$mod" "$out_dir/out" zstd
  rm -f "$out_dir/p.zst" "$out_dir/out"
  fi

  if [ -n "$ref_ztc" ]; then
    run_ztc ref "$ref_ztc" "$orig" "$mod"
    cmp -s "$out_dir/ztc.ztch" "$out_dir/ref.ztch" || hash_same=NO
  fi
  rm -f "$out_dir/ztc.ztch" "$out_dir/ref.ztch"
}

# The rounds go one after the other, not each command n times in a row, so
# that a change of the machine's load falls on every tool alike.
# The outputs of a pair go to OUT_DIR (default the work folder); the peak
# memory of every ZTC command is held against AIM_MIB (default 16).
compare_pair() { # label original modified [out-dir [aim-mib]]
  local label=$1 orig=$2 mod=$3 n r k z ok aim=${5:-16}
  out_dir=${4:-$work}
  mod_bytes=$(stat -c %s "$mod")
  n=$runs
  [ "$mod_bytes" -lt $((64 << 20)) ] || n=$large_runs
  times=() sec=() peak=() size=() hash_same=yes
  for ((r = 0; r < n; r++)); do run_tools "$orig" "$mod"; done
  for k in "${!times[@]}"; do
    # shellcheck disable=SC2086 # the times are a list of words
    if [ -n "$best" ]; then sec[$k]=$(fastest ${times[$k]}); else sec[$k]=$(median ${times[$k]}); fi
  done

  echo
  echo "== $label"
  echo "original $(stat -c %s "$orig") bytes, modified $mod_bytes bytes; $(if [ -n "$best" ]; then echo fastest; else echo median; fi) of $n round(s)${cpus:+; every command on processors $cpus}"
  printf '%-24s %-8s %9s %10s %9s %14s\n' tool step seconds "peak MiB" "MiB/s" "patch bytes"
  row "ztc h" "ZTC -h" hash
  for z in "${levels[@]}"; do row "ztc c$z" "ZTC $(lvname "$z")" create; done
  row "ztc p" "ZTC -p" apply
  row rdiff "rdiff signature+delta" create
  row "rdiff p" "rdiff patch" apply
  row xd "xdelta3 -e" create
  row "xd p" "xdelta3 -d" apply
  row zstd "zstd --patch-from" create
  row "zstd p" "zstd -d --patch-from" apply

  echo "-- aims (throughput ratio = other tool's time / ZTC's time)"
  printf '%-44s %s\n' "ZTC -c vs rdiff signature+delta" "$(ratio "${sec[rdiff]:-}" "${sec[ztc c]}")" \
    "ZTC -z 1 -c vs rdiff signature+delta" "$(ratio "${sec[rdiff]:-}" "${sec[ztc c1]}")" \
    "ZTC -p vs xdelta3 -d" "$(ratio "${sec[xd p]:-}" "${sec[ztc p]}")" \
    "ZTC -p vs rdiff patch" "$(ratio "${sec[rdiff p]:-}" "${sec[ztc p]}")"
  ok=yes
  for k in "ztc h" "ztc c" "ztc c1" "ztc c3" "ztc c0" "ztc p"; do [ "${peak[$k]}" -lt $((aim << 10)) ] || ok=NO; done
  echo "-- ZTC peak MiB (aim: under $aim): -h $(mib "${peak[ztc h]}"), -c $(mib "${peak[ztc c]}")," \
    "-z 1 -c $(mib "${peak[ztc c1]}"), -z 3 -c $(mib "${peak[ztc c3]}"), -z 0 -c $(mib "${peak[ztc c0]}")," \
    "-p $(mib "${peak[ztc p]}"): all under $aim: $ok"

  [ -n "$ref_ztc" ] || return 0
  echo "-- reference ZTC beside ZTC (size ratio = ZTC's output / reference's, aim: at most 1.01; speed-up = reference's time / ZTC's)"
  printf '%-12s %14s %14s %7s %9s %9s %9s %9s %9s\n' command "output bytes" "ref bytes" ratio seconds "ref s" \
    "speed-up" "peak MiB" "ref MiB"
  ok=yes
  for z in h "${levels[@]}" p; do
    local k=c$z name a b r=-
    name=$(lvname "$z")
    [ "$z" != p ] || { k=p name=-p; }
    [ "$z" != h ] || { k=h name=-h; }
    a=${size[ztc $k]} b=${size[ref $k]}
    if [ -n "$a" ]; then
      r=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')
      [ $((a * 100)) -le $((b * 101)) ] || ok=NO
    fi
    printf '%-12s %14s %14s %7s %9.3f %9.3f %9s %9s %9s\n' "$name" "${a:--}" "${b:--}" "$r" "${sec[ztc $k]}" \
      "${sec[ref $k]}" "$(ratio "${sec[ref $k]}" "${sec[ztc $k]}")" "$(mib "${peak[ztc $k]}")" "$(mib "${peak[ref $k]}")"
  done
  echo "-- patch sizes at most 1% above the reference's at every level: $ok"
  echo "-- hash files (-h) the same bytes as the reference's in every round: $hash_same"
}

echo "command: $cmdline"
echo "ZTC: $ztc"
[ -z "$ref_ztc" ] || echo "reference ZTC: $ref_ztc"
echo "tools: $(rdiff --version 2>&1 | head -1); $(xdelta3 -V 2>&1 | head -1 | cut -d, -f1); $(zstd --version 2>&1 | head -1 | tr -d "*" | xargs)"
echo "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# What a process start costs here: every time below includes it once (twice
# for rdiff signature+delta). The clock starts when the command's process is
# made and stops when it has ended, so no shell or timing program is in it.
ts=()
for ((r = 0; r < runs; r++)); do measure "$work/none" /bin/true; ts+=("$T"); done
echo "process start (/bin/true): $(median "${ts[@]}") s, median of $runs run(s)"
if [ ${#files[@]} -eq 2 ]; then
  compare_pair "given pair: ${files[0]} -> ${files[1]}" "${files[0]}" "${files[1]}"
  exit 0
fi

if [[ $pairs == *a* ]]; then
  git -C "$root" rev-parse --verify -q HEAD >/dev/null || die "pair a needs the git history of $root"
  if [ -n "$a_commits" ]; then
    [[ $a_commits =~ ^[^,]+,[^,]+$ ]] || die "--a-commits takes OLD,NEW"
    early=${a_commits%,*} late=${a_commits#*,}
    for c in "$early" "$late"; do
      git -C "$root" rev-parse --verify -q "$c^{commit}" >/dev/null || die "no commit $c here"
    done
    what="the given commits"
  else
    count=$(git -C "$root" rev-list --count HEAD)
    early=$(git -C "$root" rev-list --reverse HEAD | sed -n "$((count / 4 + 1))p") late=HEAD
    what="commit $((count / 4 + 1)) of $count and HEAD"
  fi
  git -C "$root" archive --format=tar "$early" >"$work/old.tar"
  git -C "$root" archive --format=tar "$late" >"$work/new.tar"
  compare_pair "a) source tree, git archive of $what (--a-commits $(git -C "$root" rev-parse --short "$early"),$(git -C "$root" rev-parse --short "$late")):
$(git -C "$root" log -1 --format='%h %cs %s' "$early")
$(git -C "$root" log -1 --format='%h %cs %s' "$late")" "$work/old.tar" "$work/new.tar"
  rm -f "$work"/*.tar
fi

if [[ $pairs == *b* ]]; then
  edits=$(python3 "$root/bench/make_pair.py" edit "$lib" "$work/lib.mod")
  lib_mib=$(($(stat -c %s "$lib") >> 20))
  note=
  [ "$lib_mib" -ge 50 ] || note=" (no library of 50 MiB or more here)"
  compare_pair "b) $lib ($lib_mib MiB$note) against a copy with $edits" "$lib" "$work/lib.mod"
  rm -f "$work/lib.mod"
fi

if [[ $pairs == *c* ]]; then
  python3 "$root/bench/make_pair.py" near "$work" "$size_mib"
  compare_pair "c) nearly identical, ${size_mib} MiB" "$work/orig.bin" "$work/mod.bin"
  # A dissimilar pair: independent random data.
  head -c $((size_mib << 20)) /dev/urandom >"$work/mod.bin"
  compare_pair "c) dissimilar, ${size_mib} MiB" "$work/orig.bin" "$work/mod.bin"
  rm -f "$work/orig.bin" "$work/mod.bin"
fi

if [[ $pairs == *d* ]]; then
  python3 "$root/bench/make_pair.py" random "$shm/orig.bin" 1024 2026
  edits=$(python3 "$root/bench/make_pair.py" edit "$shm/orig.bin" "$shm/mod.bin" 500)
  compare_pair "d) nearly identical, 1 GiB in /dev/shm: ${edits%%,*}" "$shm/orig.bin" "$shm/mod.bin" "$shm" 24
  rm -f "$shm/orig.bin" "$shm/mod.bin"
fi

if [[ $pairs == *e* ]]; then
  python3 "$root/bench/make_pair.py" random "$shm/orig.bin" 256 2027
  python3 "$root/bench/make_pair.py" random "$shm/mod.bin" 256 2028
  compare_pair "e) unrelated, 256 MiB in /dev/shm" "$shm/orig.bin" "$shm/mod.bin" "$shm"
  rm -f "$shm/orig.bin" "$shm/mod.bin"
fi
