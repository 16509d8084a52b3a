#!/usr/bin/env bash
# Prints the speed and memory aims of ZTC on large files as one table: a row
# per aim with the reference build's figure, the new build's, their ratio,
# the aim and whether it is met.
#
#   bench/aims.sh --ref-ztc PATH [--ztc PATH] [--exe PATH --ref-exe PATH]
#                 [--crc-bench PATH] [--rounds N] [--pairs-dir DIR]
#
# --ztc is the new native build (default build/native/ZTC), --ref-ztc the
# build to hold it against. The Wine rows run when --ref-exe is given, with
# --exe (default build/windows-x64/ZTC.exe) as the new one, in the Wine
# prefix $WINEPREFIX or else the folder wineprefix beside --exe. --crc-bench
# defaults to crc_bench beside --ztc. Every time is the best of --rounds
# (default 5) rounds, each of which runs the reference command and then the
# new one; it is the wall time of the command's own process and its peak
# memory (bench/timed.c). The pairs, all in /dev/shm:
#   orig.bin, mod.bin  1 GiB of random data and a copy with 500 small
#                      overwrites (bench/make_pair.py random 1024 2026, edit 500)
#   e1.bin, e2.bin     256 MiB each of unrelated random data (seeds 2027, 2028)
#   old.tar, new.tar   this source tree at the commit at 1/4 of its history
#                      and at HEAD (git archive), as compare.sh's pair a
# --pairs-dir DIR takes the first four from DIR instead of making them.
# The rows: -h and -c of the 1 GiB pair on all processors and on two
# (taskset -c 0,1), -c of the unrelated pair, -p of the 1 GiB patch against
# rdiff patch of the same change, -h and -c of ZTC.exe under Wine, CRC128
# throughput of the widest lanes the processor has (crc_bench), the peak
# memory of -c (with a side table of its growth with the original's size),
# -h, -c and -p of the small pair, and whether every output of the new build
# has the reference's bytes. Exits 0 when everything ran, met or not, 1 when
# a command failed and 2 on a wrong argument or a missing tool. Work files go
# to a folder under /dev/shm that is removed at the end.
set -euo pipefail
export LC_ALL=C
cmdline=bench/aims.sh
for a in "$@"; do
  if [[ $a =~ ^[A-Za-z0-9_./,=:+-]+$ ]]; then cmdline+=" $a"; else cmdline+=" $(printf '%q' "$a")"; fi
done
die() { echo "aims.sh: $*" >&2; exit 2; }
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }

ztc='' ref_ztc='' exe='' ref_exe='' crc_bench='' rounds=5 pairs_dir=''
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || [[ $1 == -h || $1 == --help ]] || die "$1 wants a value"
  case $1 in
    --ztc) ztc=$(absolute "$2"); shift 2 ;;
    --ref-ztc) ref_ztc=$(absolute "$2"); shift 2 ;;
    --exe) exe=$(absolute "$2"); shift 2 ;;
    --ref-exe) ref_exe=$(absolute "$2"); shift 2 ;;
    --crc-bench) crc_bench=$(absolute "$2"); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --pairs-dir) pairs_dir=$(absolute "$2"); shift 2 ;;
    -h|--help) sed -n "2,31p" "$0"; exit 0 ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
done
cd "$(dirname "$0")/.."
root=$(pwd -P)

[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "--rounds takes a positive number"
[ -n "$ref_ztc" ] || die "give the reference build with --ref-ztc PATH"
[ -n "$ztc" ] || ztc=$root/build/native/ZTC
[ -n "$crc_bench" ] || crc_bench=$(dirname "$ztc")/crc_bench
for p in "$ztc" "$ref_ztc" "$crc_bench"; do [ -x "$p" ] || die "$p is no program"; done
if [ -n "$ref_exe" ]; then
  [ -n "$exe" ] || exe=$root/build/windows-x64/ZTC.exe
  for p in "$exe" "$ref_exe"; do [ -f "$p" ] || die "$p not found"; done
  export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -d "$WINEPREFIX" ] || die "no Wine prefix $WINEPREFIX (set WINEPREFIX)"
  command -v wine >/dev/null || die "wine not found"
elif [ -n "$exe" ]; then
  die "--exe wants --ref-exe beside it"
fi
for c in gcc python3 rdiff taskset; do command -v "$c" >/dev/null || die "$c not found"; done
taskset -c 0,1 true 2>/dev/null || die "cannot confine commands to processors 0 and 1"
git -C "$root" rev-parse --verify -q HEAD >/dev/null || die "the small pair needs the git history of $root"
if [ -n "$pairs_dir" ]; then
  for f in orig.bin mod.bin e1.bin e2.bin; do [ -f "$pairs_dir/$f" ] || die "$pairs_dir/$f not found"; done
fi

# Room in /dev/shm: the pairs when they are made here (2.5 GiB), then at
# once a rebuilt 1 GiB file or the two 256 MiB patches of the unrelated pair
# or the prefixes of the growth table, and small files.
need_mib=1280
[ -n "$pairs_dir" ] || need_mib=$((need_mib + 2560))
free_mib=$(($(df -Pk /dev/shm | awk 'NR == 2 { print $4 }') / 1024))
[ "$free_mib" -ge "$need_mib" ] || die "/dev/shm has $free_mib MiB free, the run needs about $need_mib MiB"
work=$(mktemp -d /dev/shm/zen_aims.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/ref" "$work/new"
timed=$work/timed
gcc -O2 -o "$timed" "$root/bench/timed.c" || die "cannot build bench/timed.c"

echo "command: $cmdline"
echo "machine: $(nproc) CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)), load average $(cut -d' ' -f1-3 /proc/loadavg), $(date '+%F %T %z')"
echo "new ZTC: $ztc; reference: $ref_ztc"
[ -z "$ref_exe" ] || echo "new ZTC.exe: $exe; reference: $ref_exe (Wine prefix $WINEPREFIX)"

if [ -z "$pairs_dir" ]; then
  pairs_dir=$work
  echo "making the pairs in $work ..." >&2
  python3 "$root/bench/make_pair.py" random "$work/orig.bin" 1024 2026
  python3 "$root/bench/make_pair.py" edit "$work/orig.bin" "$work/mod.bin" 500 >/dev/null
  python3 "$root/bench/make_pair.py" random "$work/e1.bin" 256 2027
  python3 "$root/bench/make_pair.py" random "$work/e2.bin" 256 2028
fi
orig=$pairs_dir/orig.bin mod=$pairs_dir/mod.bin
count=$(git -C "$root" rev-list --count HEAD)
early=$(git -C "$root" rev-list --reverse HEAD | sed -n "$((count / 4 + 1))p")
git -C "$root" archive --format=tar "$early" >"$work/old.tar"
git -C "$root" archive --format=tar HEAD >"$work/new.tar"
echo "small pair: git archive of $(git -C "$root" rev-parse --short "$early") (commit $((count / 4 + 1)) of $count) and HEAD $(git -C "$root" rev-parse --short HEAD)"

# Runs a command once, removing OUT first (- for none): sets T (seconds) and
# M (peak KiB). The command runs under the launcher "${confine[@]}" (taskset
# for the rows on two processors), whose processors it inherits.
T=0 M=0
confine=()
measure() { # OUT command...
  local out=$1
  shift
  [ "$out" = - ] || rm -f "$out"
  if ! "${confine[@]}" "$timed" "$work/time.log" "$@" >"$work/err.log" 2>&1; then
    echo "aims.sh: failed: ${confine[*]:+${confine[*]} }$*" >&2
    cat "$work/err.log" >&2
    exit 1
  fi
  read -r T M <"$work/time.log"
}

# The results by "side key" (side ref or new): the best time and the
# largest peak; and by key what differed between the outputs.
declare -A best peak differs
run_side() { # SIDE KEY OUT AGAINST command...
  local side=$1 key=$2 out=$3 against=$4
  shift 4
  measure "$out" "$@"
  best[$side $key]=$(awk -v a="${best[$side $key]:-}" -v t="$T" 'BEGIN { print (a == "" || t < a) ? t : a }')
  [ "${peak[$side $key]:-0}" -ge "$M" ] || peak[$side $key]=$M
  if [ -n "$against" ]; then
    cmp -s "$out" "$against" || differs[$key]="the $side command rebuilt a file other than $(basename "$against")"
    rm -f "$out"
  fi
}

# Runs the two commands by turns, the reference first, --rounds times. With
# AGAINST empty the two outputs are compared after every round; else each
# output is compared with the file AGAINST after its run, and removed.
duel() { # KEY AGAINST OUT_REF OUT_NEW REFERENCE-COMMAND... :: NEW-COMMAND...
  local key=$1 against=$2 out_ref=$3 out_new=$4 r
  shift 4
  local ref_cmd=()
  while [ "$1" != :: ]; do ref_cmd+=("$1"); shift; done
  shift
  echo "timing $key ..." >&2
  for ((r = 0; r < rounds; r++)); do
    run_side ref "$key" "$out_ref" "$against" "${ref_cmd[@]}"
    run_side new "$key" "$out_new" "$against" "$@"
    [ -n "$against" ] || cmp -s "$out_ref" "$out_new" ||
      differs[$key]=$({ cmp "$out_ref" "$out_new" 2>&1 || true; } | head -1 | sed "s|$work/||g")
  done
}

# Fills the array NAME with the command PROGRAM ARG...: an ARG @/FILE is FILE
# in the folder DIR; a program *.exe runs under Wine, its paths given as Z:
# paths.
command_of() { # NAME PROGRAM DIR ARG...
  local -n cmd=$1
  local prog=$2 dir=$3 a
  shift 3
  cmd=()
  [[ $prog != *.exe ]] || cmd=(wine)
  cmd+=("$prog")
  for a in "$@"; do
    [[ $a != @/* ]] || a=$dir/${a#@/}
    [[ $prog != *.exe || $a != /* ]] || a="Z:${a//\//\\}"
    cmd+=("$a")
  done
}

# The same ZTC command of both builds, writing @/KEY in its side's folder.
ztc_duel() { # KEY AGAINST REF_PROGRAM NEW_PROGRAM ARG...
  local key=$1 against=$2 ref=$3 new=$4 ref_cmd new_cmd
  shift 4
  command_of ref_cmd "$ref" "$work/ref" "$@" "@/$key"
  command_of new_cmd "$new" "$work/new" "$@" "@/$key"
  duel "$key" "$against" "$work/ref/$key" "$work/new/$key" "${ref_cmd[@]}" :: "${new_cmd[@]}"
}

ztc_duel h1 '' "$ref_ztc" "$ztc" -h "$orig"
ztc_duel c3 '' "$ref_ztc" "$ztc" -c "$orig" "$mod"
confine=(taskset -c "0,1")
ztc_duel h2 '' "$ref_ztc" "$ztc" -h "$orig"
ztc_duel c4 '' "$ref_ztc" "$ztc" -c "$orig" "$mod"
confine=()
ztc_duel c5 '' "$ref_ztc" "$ztc" -c "$pairs_dir/e1.bin" "$pairs_dir/e2.bin"
rm -f "$work"/*/c5

# rdiff's patch of the same change, made once.
rdiff signature "$orig" "$work/sig"
rdiff delta "$work/sig" "$mod" "$work/delta"
duel p6 "$mod" "$work/ref/p6" "$work/new/p6" rdiff patch "$orig" "$work/delta" "$work/ref/p6" :: \
  "$ztc" -p "$orig" "$work/new/c3" "$work/new/p6"

if [ -n "$ref_exe" ]; then
  wine "$exe" >/dev/null 2>&1 || true # starts the Wine server, untimed
  ztc_duel h7 '' "$ref_exe" "$exe" -h "$orig"
  ztc_duel c8 '' "$ref_exe" "$exe" -c "$orig" "$mod"
fi

ztc_duel h11 '' "$ref_ztc" "$ztc" -h "$work/old.tar"
ztc_duel c11 '' "$ref_ztc" "$ztc" -c "$work/old.tar" "$work/new.tar"
ztc_duel p11 "$work/new.tar" "$ref_ztc" "$ztc" -p "$work/old.tar" @/c11

# CRC128 of the widest lanes the processor has, best of --rounds repetitions:
# the bytes per second of each input size.
lanes=$("$crc_bench" --benchmark_list_tests | sed -En 's:^BM_CRC128_OneShot/(Table|Clmul|Clmul512)/.*:\1:p' | tail -1)
[ -n "$lanes" ] || die "$crc_bench lists no CRC128 one-shot benchmark"
echo "timing crc_bench ($lanes) ..." >&2
declare -A crc
while read -r size rate; do crc[$size]=$rate; done < <(
  "$crc_bench" --benchmark_filter="^BM_CRC128_OneShot/$lanes/" --benchmark_repetitions="$rounds" \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /^"BM_/ && $1 !~ /_(mean|median|stddev|cv)"$/ {
      n = split($1, p, "/"); s = p[n]; gsub(/"/, "", s)
      if ($6 + 0 > r[s]) r[s] = $6 + 0 }
      END { for (s in r) printf "%s %.2f\n", s, r[s] / 1e9 }')
if [ -z "${crc[8192]:-}" ] || [ -z "${crc[1048576]:-}" ]; then die "crc_bench gave no figures"; fi

# The growth of the new build's peak with the original's size: prefixes of
# the 1 GiB pair, one run each.
growth=()
for mib in 64 256 1024; do
  o=$orig m=$mod
  if [ "$mib" -lt 1024 ]; then
    o=$work/o$mib m=$work/m$mib
    head -c $((mib << 20)) "$orig" >"$o"
    head -c $((mib << 20)) "$mod" >"$m"
  fi
  measure "$work/g.ztch" "$ztc" -h "$o" "$work/g.ztch"
  hm=$M
  measure "$work/g.ztc" "$ztc" -c "$o" "$m" "$work/g.ztc"
  growth+=("$mib $hm $M")
  rm -f "$work/o$mib" "$work/m$mib"
done

# The table. meets VALUE OP AIM prints met or NOT met; a ratio is held
# against its aim unrounded.
meets() { awk -v v="$1" -v a="$3" -v op="$2" 'BEGIN { ok = op == ">=" ? v >= a : v <= a; print ok ? "met" : "NOT met" }'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
fix() { awk -v v="$2" "BEGIN { printf \"%.$1f\", v }"; }
mib() { fix 1 "$(div "$1" 1024)"; }
line() { printf '%-4s %-48s %10s %10s %7s %-16s %s\n' "$@"; }
# A row of two figures, their ratio A/B (ref/new or new/ref) and its aim.
ratio_row() { # NUMBER WHAT REF NEW A/B OP AIM
  local r
  if [ "$5" = ref/new ]; then r=$(div "$3" "$4"); else r=$(div "$4" "$3"); fi
  line "$1" "$2" "$3" "$4" "$(fix 2 "$r")" "$5 $6 $7" "$(meets "$r" "$6" "$7")"
}
speed_row() { # NUMBER KEY WHAT AIM: times, reference / new at least AIM
  ratio_row "$1" "$3" "$(fix 3 "${best[ref $2]}")" "$(fix 3 "${best[new $2]}")" ref/new '>=' "$4"
}

echo
echo "Times are seconds, best of $rounds round(s); ratio = reference / new unless the aim says otherwise."
line '#' measured reference new ratio aim result
speed_row 1 h1 "ZTC -h, 1 GiB original" 3
speed_row 2 h2 "ZTC -h, 1 GiB original, taskset -c 0,1" 1.8
speed_row 3 c3 "ZTC -c, 1 GiB pair" 2.5
speed_row 4 c4 "ZTC -c, 1 GiB pair, taskset -c 0,1" 1.6
speed_row 5 c5 "ZTC -c, 256 MiB unrelated pair" 1.25
ratio_row 6 "ZTC -p, 1 GiB pair (reference: rdiff patch)" "$(fix 3 "${best[ref p6]}")" "$(fix 3 "${best[new p6]}")" \
  new/ref '<=' 1.15
if [ -n "$ref_exe" ]; then
  speed_row 7 h7 "wine ZTC.exe -h, 1 GiB original" 2
  speed_row 8 c8 "wine ZTC.exe -c, 1 GiB pair" 2
else
  line 7 "wine ZTC.exe -h, 1 GiB original" - - - "ref/new >= 2" "not run (no --ref-exe)"
  line 8 "wine ZTC.exe -c, 1 GiB pair" - - - "ref/new >= 2" "not run (no --ref-exe)"
fi
for size in 8192 1048576; do
  line 9 "CRC128 GB/s, $lanes lanes, $((size >> 10)) KiB input" - "${crc[$size]}" - ">= 10 GB/s" \
    "$(meets "${crc[$size]}" '>=' 10)"
done
line 10 "peak MiB of ZTC -c, 1 GiB pair" "$(mib "${peak[ref c3]}")" "$(mib "${peak[new c3]}")" \
  "$(fix 2 "$(div "${peak[ref c3]}" "${peak[new c3]}")")" "new <= 24 MiB" "$(meets "${peak[new c3]}" '<=' $((24 << 10)))"
speed_row 11 h11 "ZTC -h, small pair (old.tar)" 0.9
speed_row 11 c11 "ZTC -c, small pair" 0.9
speed_row 11 p11 "ZTC -p, small pair" 0.9
keys=(h1 h2 c3 c4 c5 p6)
[ -z "$ref_exe" ] || keys+=(h7 c8)
keys+=(h11 c11 p11)
same=identical
for k in "${keys[@]}"; do [ -z "${differs[$k]:-}" ] || same=differs; done
line 12 "outputs: hash files, patches, rebuilt files" - "$same" - "identical" \
  "$(if [ "$same" = identical ]; then echo met; else echo "NOT met"; fi)"
for k in "${keys[@]}"; do [ -z "${differs[$k]:-}" ] || echo "     $k: ${differs[$k]}"; done
echo "     compared in every round: the two builds' outputs of $(printf '%s ' "${keys[@]}" | sed 's/p[0-9]* //g')and" \
  "the rebuilt files of p6 (rdiff's and ZTC's) and p11 with the modified file"

echo
echo "Peak MiB of the new build by the original's size (prefixes of the 1 GiB pair, one run each):"
printf '%-14s %8s %8s\n' original -h -c
for g in "${growth[@]}"; do
  read -r size hm cm <<<"$g"
  printf '%-14s %8s %8s\n' "$size MiB" "$(mib "$hm")" "$(mib "$cm")"
done
