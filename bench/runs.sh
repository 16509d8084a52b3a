#!/usr/bin/env bash
# Times the patch writer on runs of repeated bytes whose windows share the
# weak sum of a block of the original but not its strong sum, each case
# beside a control (the same job with nothing colliding) and, for pairs,
# beside rdiff signature + delta; prints one table with the aims.
#
#   bench/runs.sh [--ztc PATH] [--ref-ztc PATH] [--rounds N] [--size MIB] [--quick]
#
# --ztc is the build to time (default build/native/ZTC); --ref-ztc adds the
# reference build's time on each case as a column and checks that both
# builds write the same patch bytes for every case and control (cmp). Every
# time is the best of --rounds (default 5) rounds; a round runs the case, its
# control, rdiff and the reference by turns. --size MIB (default 64) is the
# size of every file, the run in a modified file being half of it; --quick is
# --size 8 --rounds 1, for a first look or a slow build (a build that sums
# every window of a run takes seconds a case at 64 MiB, nearly a minute for
# the one-record hash file).
# The pairs (ZTC -c original modified patch): an original of random data with
# the aligned 8 KiB block at half its size replaced by a fill, and a modified
# file of other random data with a run from a quarter of its size to three
# quarters. The control original has a block of 0x01 bytes there instead.
#   zeros / spaces        zeros / UTF-16 spaces ("20 00")
#   0x10 / zeros          zeros / "00 00 00 20"
#   16- and 64-byte pattern: a random pattern as the run; the original's
#     block is that pattern repeated with bytes i, i+1, i+2 changed by +d,
#     -2d, +d, which keeps the weak sum of the run's windows of phase 0
# The hash files (ZTC -a hash modified patch), written here in the format
# that ZTC -h writes, with zero strong sums (which no window here has):
#   one record of block size 32767 with the weak sum of 32767 zero bytes,
#     over a modified file of zeros
#   the weak sums of the 16 (64) phases of the 16-byte (64-byte) pattern at
#     block size 8192, over a modified file of that pattern
# Their controls have the same shape with weak sums that no window of the
# modified file has. Before timing, the weak sums computed here are checked
# against those of ZTC -h, and every collision and non-collision is checked;
# in the first round every patch of a pair is applied with ZTC -p and
# compared with the modified file, and the patches from the hash files,
# which have no original, are decoded here (literals only) and compared.
# The aims: each case within 2x of its control, and ZTC -c no slower than
# rdiff signature + delta. Exits 0 when everything ran, met or not, 1 when a
# command or a check failed and 2 on a wrong argument or a missing tool.
# Work files go to a folder under /dev/shm that is removed at the end.
set -euo pipefail
export LC_ALL=C
cmdline=bench/runs.sh
for a in "$@"; do
  if [[ $a =~ ^[A-Za-z0-9_./,=:+-]+$ ]]; then cmdline+=" $a"; else cmdline+=" $(printf '%q' "$a")"; fi
done
die() { echo "runs.sh: $*" >&2; exit 2; }
fail() { echo "runs.sh: $*" >&2; exit 1; }
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }

ztc='' ref_ztc='' rounds='' size_mib='' quick=
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) sed -n "2,42p" "$0"; exit 0 ;;
    --quick) quick=1; shift; continue ;;
    --ztc|--ref-ztc|--rounds|--size) [ $# -ge 2 ] || die "$1 wants a value" ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
  case $1 in
    --ztc) ztc=$(absolute "$2"); shift 2 ;;
    --ref-ztc) ref_ztc=$(absolute "$2"); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --size) size_mib=$2; shift 2 ;;
  esac
done
cd "$(dirname "$0")/.."
root=$(pwd -P)

[ -n "$rounds" ] || rounds=$(if [ -n "$quick" ]; then echo 1; else echo 5; fi)
[ -n "$size_mib" ] || size_mib=$(if [ -n "$quick" ]; then echo 8; else echo 64; fi)
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "--rounds takes a positive number"
[[ $size_mib =~ ^[1-9][0-9]*$ ]] || die "--size takes a positive number of MiB"
[ -n "$ztc" ] || ztc=$root/build/native/ZTC
for p in "$ztc" ${ref_ztc:+"$ref_ztc"}; do [ -x "$p" ] || die "$p is no program"; done
for c in gcc python3 rdiff cmp; do command -v "$c" >/dev/null || die "$c not found"; done

# Room in /dev/shm: a case's two originals and modified file, the patches
# of both builds, rdiff's delta and a rebuilt file, each up to a file's size.
need_mib=$((size_mib * 8 + 64))
free_mib=$(($(df -Pk /dev/shm | awk 'NR == 2 { print $4 }') / 1024))
[ "$free_mib" -ge "$need_mib" ] || die "/dev/shm has $free_mib MiB free, the run needs about $need_mib MiB"
work=$(mktemp -d /dev/shm/zen_runs.XXXXXX)
trap 'rm -rf "$work"' EXIT
timed=$work/timed
gcc -O2 -o "$timed" "$root/bench/timed.c" || die "cannot build bench/timed.c"

# The files and the checks. The weak sum is that of the engine: a = the sum
# of the bytes, b = the sum of the running values of a, i.e. of (B - k) x_k,
# both modulo 2^16, the sum being b << 16 | a.
cat >"$work/runs.py" <<'EOF'
import random, struct, sys, zlib
from itertools import accumulate

MIB = 1 << 20
B = 8192

def weak_sum(data):
    a = sum(data) & 0xFFFF
    b = sum(accumulate(data)) & 0xFFFF
    return (b << 16) | a

def window(pattern, phase, size):
    """The bytes of a run of PATTERN from phase PHASE, SIZE of them."""
    reps = (phase + size) // len(pattern) + 1
    return (pattern * reps)[phase:phase + size]

def phase_sums(pattern, size):
    return [weak_sum(window(pattern, f, size)) for f in range(len(pattern))]

PAT = {16: random.Random(3316).randbytes(16), 64: random.Random(3364).randbytes(64)}
OTHER = {16: random.Random(4416).randbytes(16), 64: random.Random(4464).randbytes(64)}

def tweaked(pattern):
    """PATTERN repeated over a block, bytes i, i+1, i+2 changed by +d, -2d,
    +d: both halves of the weak sum stay, the bytes differ."""
    blk = bytearray(window(pattern, 0, B))
    for i in range(B // 2, B - 2):
        d = min(255 - blk[i], blk[i + 1] // 2, 255 - blk[i + 2])
        if d >= 1:
            blk[i] += d
            blk[i + 1] -= 2 * d
            blk[i + 2] += d
            return bytes(blk)
    raise SystemExit("runs.py: no byte of the pattern takes a tweak")

# Pair cases: the original's block and the modified file's run.
PAIRS = {
    "zs": (bytes(B), b"\x20"),
    "tz": (b"\x10" * B, b"\x00"),
    "zu": (bytes(B), b"\x20\x00"),
    "zq": (bytes(B), b"\x00\x00\x00\x20"),
    "p16": (None, PAT[16]),
    "p64": (None, PAT[64]),
}
CONTROL_BLOCK = b"\x01" * B

def pair_parts(case):
    block, run = PAIRS[case]
    if block is None:
        block = tweaked(run)
    return block, run

def check(ok, what):
    if not ok:
        raise SystemExit("runs.py: check failed: " + what)

def pair(case, folder, size_mib):
    size = size_mib * MIB
    block, run = pair_parts(case)
    sums = phase_sums(run, B)
    w, c = weak_sum(block), weak_sum(CONTROL_BLOCK)
    hits = sum(s == w for s in sums)
    check(hits > 0, "%s: the block's weak sum is in the run" % case)
    check(block not in {window(run, f, B) for f in range(len(run))}, "%s: the block differs from every window" % case)
    check(c not in sums, "%s: the control block's weak sum is not in the run" % case)
    base = bytearray(random.Random(1).randbytes(size))
    at = size // 2
    base[at:at + B] = block
    open(folder + "/orig.bin", "wb").write(base)
    base[at:at + B] = CONTROL_BLOCK
    open(folder + "/ctrl.bin", "wb").write(base)
    mod = bytearray(random.Random(2).randbytes(size))
    mod[size // 4:size // 4 + size // 2] = window(run, 0, size // 2)
    open(folder + "/mod.bin", "wb").write(mod)
    print("weak sum %08x: %d of the run's %d phase(s); control block %08x: none" % (w, hits, len(run), c))

def hash_file(block_size, sums):
    """A hash file as ZTC -h writes it (CRC128, zlib blocks): the records
    in groups of 16 as chunks of 128 KiB give them, zero strong sums."""
    per = max(1, 131072 // block_size)
    body = struct.pack("<h", block_size)
    for g in range(0, len(sums), per):
        part = sums[g:g + per]
        body += bytes([len(part)]) + b"".join(struct.pack("<I", s) + bytes(16) for s in part)
    body += b"\x00" + struct.pack("<q", len(sums) * block_size) + random.Random(len(sums)).randbytes(16)
    packed = zlib.compress(body, 9)
    frame = struct.pack("<II", len(body), len(packed)) + packed
    if len(packed) > len(body):
        frame = struct.pack("<II", len(body), len(body) + 1) + body
    return struct.pack("<IBB", 2092011, 0, 1) + frame

def hashes(case, folder, size_mib):
    size = size_mib * MIB
    if case == "h1":
        run, block_size, other = b"\x00", 32767, [weak_sum(b"\x01" * 32767)]
    else:
        n = int(case[1:])
        run, block_size, other = PAT[n], B, phase_sums(OTHER[n], B)
    sums = phase_sums(run, block_size)
    check(not set(other) & set(sums), "%s: the control's weak sums are not in the run" % case)
    open(folder + "/h.ztch", "wb").write(hash_file(block_size, sums))
    open(folder + "/hc.ztch", "wb").write(hash_file(block_size, other))
    open(folder + "/mod.bin", "wb").write(window(run, 0, size))
    print("%d record(s), %d distinct weak sum(s) of the run's %d phase(s); control: %d record(s), none in the run"
          % (len(sums), len(set(sums)), len(run), len(other)))

def sample(path):
    """Every fill block and the first windows of every run, then random
    blocks up to a chunk: ZTC -h of it gives the engine's weak sums."""
    blocks = [CONTROL_BLOCK]
    for case in PAIRS:
        block, run = pair_parts(case)
        blocks += [block] + [window(run, f, B) for f in range(min(3, len(run)))]
    rng = random.Random(3)
    while len(blocks) < 16:
        blocks.append(rng.randbytes(B))
    open(path, "wb").write(b"".join(blocks))

def unframe(data, pos, zlib_blocks):
    """The raw bytes of the framed blocks from POS to the end."""
    out = bytearray()
    while pos < len(data):
        r, s = struct.unpack_from("<II", data, pos)
        pos += 8
        if s > r:
            out += data[pos:pos + r]
            pos += r
        else:
            out += zlib.decompress(data[pos:pos + s], 15 if zlib_blocks else -15)
            pos += s
    return bytes(out)

def verify(path, hash_path):
    data = open(hash_path, "rb").read()
    v3 = struct.unpack_from("<I", data)[0] == 2092011
    sig = unframe(data, 6 if v3 else 0, v3 and data[5] == 1)
    check(struct.unpack_from("<h", sig)[0] == B, "ZTC -h chose block size %d" % B)
    got, pos = [], 2
    while sig[pos]:
        n = sig[pos]
        got += [struct.unpack_from("<I", sig, pos + 1 + 20 * k)[0] for k in range(n)]
        pos += 1 + 20 * n
    blob = open(path, "rb").read()
    want = [weak_sum(blob[k:k + B]) for k in range(0, len(blob), B)]
    check(got == want, "the weak sums of ZTC -h are those computed here")
    print("%d blocks" % len(want))

def literals(patch_path, mod_path):
    """A patch of literal records only, whose bytes are the modified file."""
    data = open(patch_path, "rb").read()
    v3 = struct.unpack_from("<I", data)[0] == 2092011
    pos = 6 if v3 else 4
    size = struct.unpack_from("<q", data, pos)[0]
    packed = data[pos + 8]
    delta = unframe(data, pos + 9, v3 and data[5] == 1) if packed else data[pos + 9:]
    out, pos = bytearray(), 0
    while True:
        n = struct.unpack_from("<q", delta, pos)[0]
        pos += 8
        check(n >= 0, patch_path + " has no copy record")
        if n == 0:
            break
        out += delta[pos:pos + n]
        pos += n
    check(size == len(out) and out == open(mod_path, "rb").read(), patch_path + " rebuilds the modified file")

cmd = sys.argv[1]
if cmd == "pair":
    pair(sys.argv[2], sys.argv[3], int(sys.argv[4]))
elif cmd == "hash":
    hashes(sys.argv[2], sys.argv[3], int(sys.argv[4]))
elif cmd == "sample":
    sample(sys.argv[2])
elif cmd == "verify":
    verify(sys.argv[2], sys.argv[3])
elif cmd == "literals":
    literals(sys.argv[2], sys.argv[3])
EOF
py() { python3 "$work/runs.py" "$@" || fail "the check above failed"; }

echo "command: $cmdline"
echo "machine: $(nproc) CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)), load average $(cut -d' ' -f1-3 /proc/loadavg), $(date '+%F %T %z')"
echo "ZTC: $ztc${ref_ztc:+; reference: $ref_ztc}; $(rdiff --version 2>&1 | head -1)"
echo "files of $size_mib MiB, runs of $((size_mib / 2)) MiB; best of $rounds round(s)"

mkdir "$work/c" "$work/new" "$work/ref"
py sample "$work/sample.bin"
"$ztc" -h "$work/sample.bin" "$work/sample.ztch" >/dev/null || fail "ZTC -h of the sample failed"
echo "weak sums computed here = those of ZTC -h on $(py verify "$work/sample.bin" "$work/sample.ztch")"

# Runs a command once, removing OUT first: sets T (seconds).
T=0
measure() { # OUT command...
  local out=$1
  shift
  rm -f "$out"
  if ! "$timed" "$work/time.log" "$@" >"$work/err.log" 2>&1; then
    echo "runs.sh: failed: $*" >&2
    cat "$work/err.log" >&2
    exit 1
  fi
  read -r T _ <"$work/time.log"
}
declare -A best differs
keep() { best[$1]=$(awk -v a="${best[$1]:-}" -v t="$2" 'BEGIN { print (a == "" || t < a) ? t : a }'); }
same() { # KEY NEW REF: the builds' outputs
  cmp -s "$2" "$3" || differs[$1]=1
}

# A case: the rounds, then the checks of the first round's outputs. The
# case's command and its control's differ in their first input.
keys=() labels=()
run_case() { # KEY LABEL MODE(c|a) INPUT CONTROL-INPUT
  local key=$1 mode=$3 in=$4 ctrl=$5 r t1 c=$work/c
  keys+=("$key") labels+=("$2")
  for ((r = 0; r < rounds; r++)); do
    echo "timing $key, round $((r + 1)) ..." >&2
    measure "$work/new/p.ztc" "$ztc" "-$mode" "$in" "$c/mod.bin" "$work/new/p.ztc"
    keep "$key ztc" "$T"
    measure "$work/new/pc.ztc" "$ztc" "-$mode" "$ctrl" "$c/mod.bin" "$work/new/pc.ztc"
    keep "$key control" "$T"
    if [ "$mode" = c ]; then
      measure "$c/sig" rdiff signature "$in" "$c/sig"
      t1=$T
      measure "$c/delta" rdiff delta "$c/sig" "$c/mod.bin" "$c/delta"
      keep "$key rdiff" "$(awk -v a="$t1" -v b="$T" 'BEGIN { print a + b }')"
      rm -f "$c/sig" "$c/delta"
    fi
    if [ -n "$ref_ztc" ]; then
      measure "$work/ref/p.ztc" "$ref_ztc" "-$mode" "$in" "$c/mod.bin" "$work/ref/p.ztc"
      keep "$key ref" "$T"
      same "$key" "$work/new/p.ztc" "$work/ref/p.ztc"
      if [ "$r" -eq 0 ]; then
        measure "$work/ref/pc.ztc" "$ref_ztc" "-$mode" "$ctrl" "$c/mod.bin" "$work/ref/pc.ztc"
        same "$key" "$work/new/pc.ztc" "$work/ref/pc.ztc"
      fi
    fi
    [ "$r" -eq 0 ] || continue
    if [ "$mode" = c ]; then
      measure "$c/out" "$ztc" -p "$in" "$work/new/p.ztc" "$c/out"
      cmp -s "$c/out" "$c/mod.bin" || fail "$key: ZTC -p of the case's patch rebuilt another file"
      measure "$c/out" "$ztc" -p "$ctrl" "$work/new/pc.ztc" "$c/out"
      cmp -s "$c/out" "$c/mod.bin" || fail "$key: ZTC -p of the control's patch rebuilt another file"
      rm -f "$c/out"
    else
      py literals "$work/new/p.ztc" "$c/mod.bin"
      py literals "$work/new/pc.ztc" "$c/mod.bin"
    fi
  done
  rm -f "$c"/* "$work"/new/* "$work"/ref/*
}

notes=()
pair_case() { # KEY LABEL
  notes+=("$2: $(py pair "$1" "$work/c" "$size_mib")")
  run_case "$1" "$2" c "$work/c/orig.bin" "$work/c/ctrl.bin"
}
hash_case() { # KEY LABEL
  local note
  note=$(py hash "$1" "$work/c" "$size_mib")
  notes+=("$2: $(stat -c %s "$work/c/h.ztch") bytes (control $(stat -c %s "$work/c/hc.ztch")), $note")
  run_case "$1" "$2" a "$work/c/h.ztch" "$work/c/hc.ztch"
}
pair_case zs "-c zeros / spaces"
pair_case tz "-c 0x10 / zeros"
pair_case zu "-c zeros / UTF-16 spaces"
pair_case zq "-c zeros / 00 00 00 20"
pair_case p16 "-c 16-byte pattern"
pair_case p64 "-c 64-byte pattern"
hash_case h1 "-a 1 record B=32767, zeros"
hash_case h16 "-a 16 phases, 16-byte pattern"
hash_case h64 "-a 64 phases, 64-byte pattern"

echo
echo "The cases (weak sums as written in a hash file):"
printf '  %s\n' "${notes[@]}"
echo
echo "Seconds, best of $rounds round(s); ratio = ZTC / control; aims: ratio <= 2, and ZTC -c <= rdiff signature + delta."
fix() { awk -v v="$1" 'BEGIN { printf "%.3f", v }'; }
if [ -n "$ref_ztc" ]; then
  line() { printf '%-32s %9s %9s %7s %9s %9s  %s\n' "$@"; }
  line case ZTC control ratio rdiff reference "aims"
else
  line() { printf '%-32s %9s %9s %7s %9s  %s\n' "$@"; }
  line case ZTC control ratio rdiff "aims"
fi
all=met
for k in "${!keys[@]}"; do
  key=${keys[$k]}
  t=${best[$key ztc]} tc=${best[$key control]} tr=${best[$key rdiff]:-}
  ratio=$(awk -v a="$t" -v b="$tc" 'BEGIN { printf "%.2f", a / b }')
  missed=()
  awk -v a="$t" -v b="$tc" 'BEGIN { exit !(a <= 2 * b) }' || missed+=(control)
  [ -z "$tr" ] || awk -v a="$t" -v b="$tr" 'BEGIN { exit !(a <= b) }' || missed+=(rdiff)
  aims=met
  if [ ${#missed[@]} -gt 0 ]; then aims="NOT met (${missed[*]})" all="NOT met"; fi
  row=("${labels[$k]}" "$(fix "$t")" "$(fix "$tc")" "$ratio" "$([ -n "$tr" ] && fix "$tr" || echo -)")
  [ -z "$ref_ztc" ] || row+=("$(fix "${best[$key ref]}")")
  line "${row[@]}" "$aims"
done
echo "aims: all $all"
if [ -n "$ref_ztc" ]; then
  d=()
  for key in "${keys[@]}"; do [ -z "${differs[$key]:-}" ] || d+=("$key"); done
  if [ ${#d[@]} -eq 0 ]; then
    echo "patches of both builds: identical in every case and control"
  else
    echo "patches of both builds: DIFFER in ${d[*]}"
  fi
fi
