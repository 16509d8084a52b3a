#!/usr/bin/env bash
# Times the patch writer on runs of repeated bytes whose windows share the
# weak sum of a block of the original but not its strong sum, each case
# beside a control (the same job with nothing colliding), for pairs beside
# rdiff signature + delta, and beside up to two reference builds; prints one
# table with the aims.
#
#   bench/runs.sh [--ztc PATH] [--ref-ztc PATH] [--base-ztc PATH] [--rounds N]
#                 [--size MIB] [--period-size MIB] [--quick] [--instructions]
#
# --ztc is the build to time (default build/native/ZTC). --ref-ztc adds a
# reference build (the build before a change) and --base-ztc a second one
# (the build before the run logic existed): each gets a column of its times,
# and every patch of a case and of its control is compared with ZTC's (cmp).
# Every time is the best of --rounds (default 5) rounds; a round runs the
# case, its control, rdiff and the references by turns. --size MIB (default
# 64) is the size of every file of the first rows, the run in a modified file
# being half of it; --period-size MIB (default 4) is that of the modified
# files of the period rows, whose run is the middle half, the rest random.
# --quick is --size 8 --rounds 1 (the period rows keep their size) and runs
# no reference on the MD5 row, for a first look or a slow build: a build that
# sums every window of a run takes seconds a case at 64 MiB, nearly a minute
# for the one-record hash file, and about 30 s on the MD5 row.
# The first rows. The pairs (ZTC -c original modified patch): an original of
# random data with the aligned 8 KiB block at half its size replaced by a
# fill, and a modified file of other random data with a run from a quarter
# of its size to three quarters. The control original has a block of 0x01
# bytes there instead.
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
# The period rows, on modified files of --period-size with a run in their
# middle half, block size 8192 unless said:
#   -c period 65, 128, 1000, 4096 (random patterns) and 132 (130 zero bytes
#     and two others: a head of 128 bytes can look like period 1): the
#     original holds, from its middle on, one block per phase of the run
#     with that phase's weak sum and other bytes (the tweak above on the
#     phase's window); it grows past the modified file's size where they do
#     not fit (34 MiB for period 4096). The control has random blocks there.
#   -c zeros / spaces with the tweak once every 300 bytes (period 300): every
#     window that holds whole tweaks keeps the weak sum of a block of zeros,
#     which the original holds; its block is 0x01 bytes in the control.
#   -a the weak sums of the phases of a period 65 (CRC128 and MD5 strong
#     sums, the hash file's header naming the method), 128, 1000, 4096
#   -a the weak sums of the 128 phases of 127 bytes 0x80 and one 0x81, at
#     block size 512 and 8192
#   -a the weak sums of the 8192 phases of a random pattern of period 8192,
#     the block size
#   -a the one weak sum of a run of period 1024 whose bytes are multiples of
#     8 summing to a multiple of 8192: in every window a is 0 modulo 2^16,
#     and rolling leaves b as it is, so that every phase has that sum
#   Their controls list the phases of another pattern of the same period.
# Then spaces with changes of +5, -10, +5 on three neighbouring bytes at
# irregular offsets of each period, which keep the weak sum of spaces in
# every window that holds whole changes: -c period 1000 with 16 changes, the
# original holding a block of spaces (control: 0x01 bytes); -a one record,
# the weak sum of spaces, with CRC128, MD5 and MD4 strong sums at period
# 1000 and 16 changes, and with CRC128 at period 3000 (4 changes), 777 at
# block size 2048 (8), 1500 at 4096 (12) (control: the weak sum of 0x01s),
# and crowded: 100 changes a period of 450 at block size 512, 250 a period of
# 900 at 1024, where the windows that keep the sum come now a byte apart and
# now tens of bytes; and slotted: a change in every slot of 5 (6) bytes, of
# another size in each, a period of 400 (480) at block size 512, where those
# windows come exactly a slot apart.
# Three more guards of that shape, whose period exceeds the block size:
# period 700 (8 changes) and 600 (16) at block size 512, 1300 (16) at 1024.
# Then two guards, which no run logic can pass, judged by the base build
# alone (their ratio is shown, not aimed at): -a the 1024 phases of a random
# pattern of period 1024 at block size 512, and -a at block size 512 of a
# modified file of random data with the weak sums of every window of 512 KiB
# from a quarter of it on (a hash file of 10 MB, control: other random
# windows). The checks of these last four rows go over every window of the
# modified file: every weak sum listed is that of a window, and the control
# (the first seeded pattern that qualifies) has none of them.
# Before timing, the weak sums computed here are checked against those of
# ZTC -h (block sizes 8192 and 512), and every collision and non-collision is
# checked; in the first round every patch of a pair is applied with ZTC -p
# and compared with the modified file, and the patches from the hash files,
# which have no original, are decoded here (literals only) and compared,
# with the MD5 of the modified file at their end where they name MD5.
# The aims: each case but a guard within 2x of its control, ZTC -c no
# slower than rdiff signature + delta, no slower than the build before the
# run logic (beyond the noise of 1.25x), and the same patch bytes as each
# reference. Exits 0 when everything ran, met or not, 1 when a command or a
# check failed and 2 on a wrong argument or a missing tool.
# --instructions adds a table of the guards' instruction totals (valgrind
# --tool=callgrind, which counts the same on a noisy machine), ZTC's beside
# --base-ztc's, on modified files of 1 MiB; aim: at most 1.25 times base.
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

ztc='' ref_ztc='' base_ztc='' rounds='' size_mib='' period_mib=4 quick= instructions=
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) sed -n "2,92p" "$0"; exit 0 ;;
    --quick) quick=1; shift; continue ;;
    --instructions) instructions=1; shift; continue ;;
    --ztc|--ref-ztc|--base-ztc|--rounds|--size|--period-size) [ $# -ge 2 ] || die "$1 wants a value" ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
  case $1 in
    --ztc) ztc=$(absolute "$2"); shift 2 ;;
    --ref-ztc) ref_ztc=$(absolute "$2"); shift 2 ;;
    --base-ztc) base_ztc=$(absolute "$2"); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --size) size_mib=$2; shift 2 ;;
    --period-size) period_mib=$2; shift 2 ;;
  esac
done
cd "$(dirname "$0")/.."
root=$(pwd -P)

[ -n "$rounds" ] || rounds=$(if [ -n "$quick" ]; then echo 1; else echo 5; fi)
[ -n "$size_mib" ] || size_mib=$(if [ -n "$quick" ]; then echo 8; else echo 64; fi)
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "--rounds takes a positive number"
[[ $size_mib =~ ^[1-9][0-9]*$ ]] || die "--size takes a positive number of MiB"
[[ $period_mib =~ ^[1-9][0-9]*$ ]] || die "--period-size takes a positive number of MiB"
[ -n "$ztc" ] || ztc=$root/build/native/ZTC
for p in "$ztc" ${ref_ztc:+"$ref_ztc"} ${base_ztc:+"$base_ztc"}; do [ -x "$p" ] || die "$p is no program"; done
# The references by the names of their columns; an empty path is no column.
declare -A progs=([reference]=$ref_ztc [base]=$base_ztc)
refs=()
for name in reference base; do [ -z "${progs[$name]}" ] || refs+=("$name"); done
# How much slower than the base build a row may be before it counts: the
# same build against itself moves by about this much from round to round.
noise=1.25
for c in gcc python3 rdiff cmp; do command -v "$c" >/dev/null || die "$c not found"; done
if [ -n "$instructions" ]; then
  [ -n "$base_ztc" ] || die "--instructions wants --base-ztc"
  command -v valgrind >/dev/null || die "valgrind not found"
fi

# Room in /dev/shm: a case's two originals and modified file, the patches
# of the builds, rdiff's delta and a rebuilt file, each up to a file's size;
# a period row's originals may hold 32 MiB of blocks more.
need_mib=$((size_mib * 8 + 64))
period_need=$(((period_mib + 32) * 2 + period_mib * 6 + 64))
[ "$need_mib" -ge "$period_need" ] || need_mib=$period_need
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
import hashlib, random, struct, sys, zlib
from itertools import accumulate

MIB = 1 << 20
B = 8192
CRC128, MD5, MD4 = 0, 1, 2

def weak_sum(data):
    a = sum(data) & 0xFFFF
    b = sum(accumulate(data)) & 0xFFFF
    return (b << 16) | a

def rolling_sums(data, size):
    """The weak sums of every window of SIZE bytes of DATA, rolled: moving
    out byte x and in byte y, a gains y - x and b loses SIZE x and gains the
    new a."""
    a = sum(data[:size]) & 0xFFFF
    b = sum(accumulate(data[:size])) & 0xFFFF
    out = [(b << 16) | a]
    for x, y in zip(data, data[size:]):
        a = (a - x + y) & 0xFFFF
        b = (b - size * x + a) & 0xFFFF
        out.append((b << 16) | a)
    return out

def window(pattern, phase, size):
    """The bytes of a run of PATTERN from phase PHASE, SIZE of them."""
    reps = (phase + size) // len(pattern) + 1
    return (pattern * reps)[phase:phase + size]

def phase_sums(pattern, size):
    sums = rolling_sums(window(pattern, 0, len(pattern) + size - 1), size)
    check(sums[-1] == weak_sum(window(pattern, len(pattern) - 1, size)), "the rolled weak sums are those of the windows")
    return sums

PAT = {16: random.Random(3316).randbytes(16), 64: random.Random(3364).randbytes(64)}
OTHER = {16: random.Random(4416).randbytes(16), 64: random.Random(4464).randbytes(64)}
LONG = {n: random.Random(5500 + n).randbytes(n) for n in (65, 128, 1000, 1024, 4096, 8192)}
LONG_OTHER = {n: random.Random(6600 + n).randbytes(n) for n in (65, 128, 1000, 4096)}

def tweak(blk, start):
    """BLK with bytes i, i+1, i+2 changed by +d, -2d, +d at the first i from
    START that takes it: both halves of the weak sum stay, the bytes differ."""
    blk = bytearray(blk)
    for i in range(start, len(blk) - 2):
        d = min(255 - blk[i], blk[i + 1] // 2, 255 - blk[i + 2])
        if d >= 1:
            blk[i] += d
            blk[i + 1] -= 2 * d
            blk[i + 2] += d
            return bytes(blk)
    raise SystemExit("runs.py: no byte of the pattern takes a tweak")

def tweaked(pattern, phase=0):
    """The block of PATTERN's run at PHASE, tweaked in its second half."""
    return tweak(window(pattern, phase, B), B // 2)

# A head of 128 bytes of this run is all zeros at most phases.
PERIOD132 = bytes(130) + b"\x55\xaa"
# Every head of 128 bytes holds the 0x81 once: no period up to 64 in it.
STEP128 = b"\x80" * 127 + b"\x81"
# Spaces broken every 300 bytes by a tweak: a window holding whole tweaks
# keeps the weak sum of 8192 spaces, which is that of 8192 zeros.
SPACES300 = tweak(b"\x20" * 300, 0)

def one_sum_pattern(seed):
    """1024 bytes, each a multiple of 8, whose sum is a multiple of 8192. A
    window of 8192 bytes of its run sums to 8 times that, 0 modulo 2^16, and
    rolling it by a byte x moves b by a - 8192 x, also 0 modulo 2^16: every
    phase has the same weak sum."""
    units = [x >> 3 for x in random.Random(seed).randbytes(1024)]
    short = -sum(units) % 1024
    for k in range(len(units)):
        add = min(31 - units[k], short)
        units[k] += add
        short -= add
    return bytes(u << 3 for u in units)

ONE_SUM = one_sum_pattern(8800)

def spaces_changed(period, changes, seed):
    """Spaces with CHANGES changes of +5, -10, +5 on three neighbouring
    bytes at irregular offsets, a period of PERIOD: a window holding whole
    changes keeps the weak sum of spaces, so nearly every phase has it."""
    rng = random.Random(seed)
    while True:
        offs = sorted(rng.sample(range(period - 2), changes))
        if all(b - a >= 3 for a, b in zip(offs, offs[1:])):
            break
    p = bytearray(b"\x20" * period)
    for o in offs:
        p[o] += 5
        p[o + 1] -= 10
        p[o + 2] += 5
    return bytes(p)

def spaces_crowded(period, changes, seed):
    """As spaces_changed, with as many changes as fit at least 3 bytes
    apart: the room left over is shared out at random."""
    rng = random.Random(seed)
    room = period - 2 - 3 * changes
    cuts = sorted(rng.randrange(room + 1) for _ in range(changes))
    p = bytearray(b"\x20" * period)
    for k, c in enumerate(cuts):
        o = 3 * k + c
        p[o] += 5
        p[o + 1] -= 10
        p[o + 2] += 5
    return bytes(p)

def spaces_slotted(slot, period, seed):
    """Spaces with a change of +d, -2d, +d at the start of every slot of
    SLOT bytes, d from 1 to 5 at random: the windows that hold whole changes
    come exactly a slot apart."""
    rng = random.Random(seed)
    p = bytearray(b"\x20" * period)
    for o in range(0, period - 2, slot):
        d = rng.randrange(1, 6)
        p[o] += d
        p[o + 1] -= 2 * d
        p[o + 2] += d
    return bytes(p)

# One-record hash files of the weak sum of spaces over such runs: the run,
# the block size and the strong-sum method.
ONE_RECORD = {
    "k1000": (spaces_changed(1000, 16, 2), B, CRC128),
    "k1000m": (spaces_changed(1000, 16, 2), B, MD5),
    "k1000d": (spaces_changed(1000, 16, 2), B, MD4),
    "k3000": (spaces_changed(3000, 4, 3), B, CRC128),
    "k777": (spaces_changed(777, 8, 4), 2048, CRC128),
    "k1500": (spaces_changed(1500, 12, 5), 4096, CRC128),
    "k450": (spaces_crowded(450, 100, 6), 512, CRC128),
    "k900": (spaces_crowded(900, 250, 7), 1024, CRC128),
    "k400s": (spaces_slotted(5, 400, 8), 512, CRC128),
    "k480s": (spaces_slotted(6, 480, 9), 512, CRC128),
    "n700": (spaces_changed(700, 8, 1), 512, CRC128),
    "n600": (spaces_changed(600, 16, 2), 512, CRC128),
    "n1300": (spaces_changed(1300, 16, 3), 1024, CRC128),
}

# Pair cases: the original's block and the modified file's run.
PAIRS = {
    "zs": (bytes(B), b"\x20"),
    "tz": (b"\x10" * B, b"\x00"),
    "zu": (bytes(B), b"\x20\x00"),
    "zq": (bytes(B), b"\x00\x00\x00\x20"),
    "p16": (None, PAT[16]),
    "p64": (None, PAT[64]),
    "c1000": (b"\x20" * B, spaces_changed(1000, 16, 2)),
}
# Period rows whose original holds a block for each phase of the run.
PHASE_PAIRS = {"q65": LONG[65], "q128": LONG[128], "q1000": LONG[1000], "q4096": LONG[4096], "q132": PERIOD132}
CONTROL_BLOCK = b"\x01" * B

def pair_parts(case):
    """The original's blocks, the control's there and the run."""
    if case in PHASE_PAIRS:
        run = PHASE_PAIRS[case]
        rng = random.Random(7000 + len(run))
        return [tweaked(run, f) for f in range(len(run))], [rng.randbytes(B) for _ in run], run
    if case == "s300":
        return [bytes(B)], [CONTROL_BLOCK], SPACES300
    block, run = PAIRS[case]
    return [tweaked(run) if block is None else block], [CONTROL_BLOCK], run

def check(ok, what):
    if not ok:
        raise SystemExit("runs.py: check failed: " + what)

def modified(run, size):
    """Random data with a run from a quarter of SIZE to three quarters."""
    mod = bytearray(random.Random(2).randbytes(size))
    mod[size // 4:size // 4 + size // 2] = window(run, 0, size // 2)
    return mod

def pair(case, folder, size_mib):
    size = size_mib * MIB
    blocks, controls, run = pair_parts(case)
    sums = phase_sums(run, B)
    have = {weak_sum(b) for b in blocks}
    hits = sum(s in have for s in sums)
    check(hits > 0, "%s: the blocks' weak sums are in the run" % case)
    if case in PHASE_PAIRS:
        check(hits == len(run), "%s: every phase's weak sum is in the original" % case)
    windows = {window(run, f, B) for f in range(len(run))}
    check(not any(b in windows for b in blocks), "%s: every block differs from every window" % case)
    check(not {weak_sum(b) for b in controls} & set(sums), "%s: the control's weak sums are not in the run" % case)
    at = size // 2
    end = at + len(blocks) * B
    base = bytearray(random.Random(1).randbytes(max(size, end)))
    base[at:end] = b"".join(blocks)
    open(folder + "/orig.bin", "wb").write(base)
    base[at:end] = b"".join(controls)
    open(folder + "/ctrl.bin", "wb").write(base)
    open(folder + "/mod.bin", "wb").write(modified(run, size))
    if len(blocks) == 1:
        print("weak sum %08x: %d of the run's %d phase(s); control block %08x: none"
              % (weak_sum(blocks[0]), hits, len(run), weak_sum(controls[0])))
    else:
        print("%d blocks in an original of %.1f MiB, one with each phase's weak sum; control: %d random blocks, none"
              % (len(blocks), len(base) / MIB, len(controls)))

def hash_file(block_size, sums, method=CRC128):
    """A hash file as ZTC -h writes it (zlib blocks, METHOD named in the
    header): the records in groups as chunks of 128 KiB give them (at most
    127, as a count byte over 127 stands for no records), zero strong sums,
    framed in blocks of at most 0x40000 raw bytes as the reader takes them."""
    per = min(127, max(1, 131072 // block_size))
    body = [struct.pack("<h", block_size)]
    for g in range(0, len(sums), per):
        part = sums[g:g + per]
        body += [bytes([len(part)])] + [struct.pack("<I", s) + bytes(16) for s in part]
    body += [b"\x00", struct.pack("<q", len(sums) * block_size), random.Random(len(sums)).randbytes(16)]
    body = b"".join(body)
    frames = [struct.pack("<IBB", 2092011, method, 1)]
    for at in range(0, len(body), 0x40000):
        raw = body[at:at + 0x40000]
        packed = zlib.compress(raw, 9)
        if len(packed) > len(raw):
            frames += [struct.pack("<II", len(raw), len(raw) + 1), raw]
        else:
            frames += [struct.pack("<II", len(raw), len(packed)), packed]
    return b"".join(frames)

# Hash cases: the run, the block size, the control's pattern, the strong-sum
# method, and whether the run is the whole modified file or its middle half.
HASHES = {
    "h1": (b"\x00", 32767, None, CRC128, True),
    "h16": (PAT[16], B, OTHER[16], CRC128, True),
    "h64": (PAT[64], B, OTHER[64], CRC128, True),
    "a65": (LONG[65], B, LONG_OTHER[65], CRC128, False),
    "a65m": (LONG[65], B, LONG_OTHER[65], MD5, False),
    "a128": (LONG[128], B, LONG_OTHER[128], CRC128, False),
    "a1000": (LONG[1000], B, LONG_OTHER[1000], CRC128, False),
    "a4096": (LONG[4096], B, LONG_OTHER[4096], CRC128, False),
    "e512": (STEP128, 512, LONG_OTHER[128], CRC128, False),
    "e8192": (STEP128, B, LONG_OTHER[128], CRC128, False),
}
# Rows built against the run logic, whose checks go over every window of
# the modified file (the other rows' over the run): the run (none for w512,
# whose modified file is random and which lists the weak sums of every
# window of WINDOWS bytes from a quarter of it on), the block size and the
# first seed of the control's pattern.
HOSTILE = {
    "a8192": (LONG[8192], B, 6600 + 8192),
    "u1024": (ONE_SUM, B, 8801),
    "g1024": (LONG[1024], 512, 6600 + 1024),
    "w512": (None, 512, 8512),
}
WINDOWS = 512 * 1024

def one_sum(pattern):
    sums = set(phase_sums(pattern, B))
    check(len(sums) == 1, "every phase of a pattern of multiples of 8 has one weak sum")
    return list(sums)

def hostile_parts(case, size):
    """The modified file, the block size, the case's weak sums and the
    control's: those of the first seeded pattern none of whose weak sums a
    window of the modified file has (of random windows less those, for
    w512), as its random part can have some by chance."""
    run, block_size, first = HOSTILE[case]
    if run is None:
        mod = random.Random(2).randbytes(size)
        sums = rolling_sums(mod[size // 4:size // 4 + WINDOWS + 511], block_size)
    else:
        mod = modified(run, size)
        sums = one_sum(run) if case == "u1024" else phase_sums(run, block_size)
    all_sums = rolling_sums(mod, block_size)
    for k in (0, 1, len(all_sums) // 2, len(all_sums) - 1):
        check(all_sums[k] == weak_sum(mod[k:k + block_size]), "the rolled weak sums are those of the windows")
    taken = set(all_sums)
    check(taken.issuperset(sums), "%s: every weak sum listed is that of a window of the modified file" % case)
    if run is None:
        more = rolling_sums(random.Random(first).randbytes(WINDOWS + 65536), block_size)
        others = [s for s in more if s not in taken][:len(sums)]
        seed = first
    else:
        for seed in range(first, first + 1000):
            pattern = one_sum_pattern(seed) if case == "u1024" else random.Random(seed).randbytes(len(run))
            others = one_sum(pattern) if case == "u1024" else phase_sums(pattern, block_size)
            if taken.isdisjoint(others):
                break
    check(len(others) == len(sums), "%s: the control has as many records" % case)
    check(taken.isdisjoint(others), "%s: the control's weak sums are in no window of the modified file" % case)
    listed = set(sums)
    hits = sum(s in listed for s in all_sums)
    return (mod, block_size, sums, others, "in %d window(s) of the modified file" % hits,
            "seed %d, in no window of the modified file" % seed)

def hashes(case, folder, size_mib):
    size = size_mib * MIB
    method = CRC128
    if case in HOSTILE:
        mod, block_size, sums, others, where, none = hostile_parts(case, size)
    elif case in ONE_RECORD:
        run, block_size, method = ONE_RECORD[case]
        sums, others = [weak_sum(b"\x20" * block_size)], [weak_sum(b"\x01" * block_size)]
        phases = phase_sums(run, block_size)
        check(not set(others) & set(phases), "%s: the control's weak sum is not in the run" % case)
        mod = modified(run, size)
        where = "that of %d of the run's %d phases" % (sum(s == sums[0] for s in phases), len(run))
        none = "in none of its phases"
    else:
        run, block_size, other, method, whole = HASHES[case]
        sums = phase_sums(run, block_size)
        others = [weak_sum(b"\x01" * block_size)] if other is None else phase_sums(other, block_size)
        check(not set(others) & set(sums), "%s: the control's weak sums are not in the run" % case)
        mod = window(run, 0, size) if whole else modified(run, size)
        where = "of the run's %d phase(s)" % len(run)
        none = "none in the run"
    open(folder + "/h.ztch", "wb").write(hash_file(block_size, sums, method))
    open(folder + "/hc.ztch", "wb").write(hash_file(block_size, others, method))
    open(folder + "/mod.bin", "wb").write(mod)
    print("%s, B=%d, %d record(s), %d distinct weak sum(s) %s; control: %d record(s), %s"
          % (["CRC128", "MD5", "MD4"][method], block_size, len(sums), len(set(sums)), where, len(others), none))

def sample(path, block_size):
    """Fill blocks and the first windows of the runs, then random blocks up
    to a chunk (at 8192) or to 14 blocks (at 512, which ZTC -h takes for
    files under 8 KiB): ZTC -h of it gives the engine's weak sums."""
    if block_size == B:
        blocks = [CONTROL_BLOCK]
        for case in PAIRS:
            block, run = PAIRS[case]
            blocks += [tweaked(run) if block is None else block] + [window(run, f, B) for f in range(min(3, len(run)))]
        for run in list(PHASE_PAIRS.values()) + [SPACES300, STEP128]:
            blocks += [tweaked(run, 1), window(run, 1, B)]
        blocks += [window(ONE_SUM, 0, B), window(ONE_SUM, 9, B), window(LONG[8192], 1, B)]
        want = 16
    else:
        blocks = [window(STEP128, f, block_size) for f in range(0, 128, 16)] + [window(LONG_OTHER[128], 5, block_size)]
        blocks.append(window(LONG[1024], 700, block_size))
        want = 14
    rng = random.Random(3)
    while len(blocks) < want:
        blocks.append(rng.randbytes(block_size))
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

def verify(path, hash_path, block_size):
    data = open(hash_path, "rb").read()
    v3 = struct.unpack_from("<I", data)[0] == 2092011
    sig = unframe(data, 6 if v3 else 0, v3 and data[5] == 1)
    check(struct.unpack_from("<h", sig)[0] == block_size, "ZTC -h chose block size %d" % block_size)
    got, pos = [], 2
    while sig[pos]:
        n = sig[pos]
        got += [struct.unpack_from("<I", sig, pos + 1 + 20 * k)[0] for k in range(n)]
        pos += 1 + 20 * n
    blob = open(path, "rb").read()
    want = [weak_sum(blob[k:k + block_size]) for k in range(0, len(blob) - block_size + 1, block_size)]
    check(got == want, "the weak sums of ZTC -h are those computed here")
    print("%d blocks of %d" % (len(want), block_size))

def literals(patch_path, mod_path):
    """A patch of literal records only, whose bytes are the modified file;
    one that names MD5 ends with the MD5 of the modified file."""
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
    mod = open(mod_path, "rb").read()
    check(size == len(out) and out == mod, patch_path + " rebuilds the modified file")
    if v3 and data[4] == MD5:
        check(delta[pos + 8:pos + 24] == hashlib.md5(mod).digest(), patch_path + " ends with the MD5 of the modified file")

cmd = sys.argv[1]
if cmd == "pair":
    pair(sys.argv[2], sys.argv[3], int(sys.argv[4]))
elif cmd == "hash":
    hashes(sys.argv[2], sys.argv[3], int(sys.argv[4]))
elif cmd == "sample":
    sample(sys.argv[2], int(sys.argv[3]))
elif cmd == "verify":
    verify(sys.argv[2], sys.argv[3], int(sys.argv[4]))
elif cmd == "literals":
    literals(sys.argv[2], sys.argv[3])
EOF
py() { python3 "$work/runs.py" "$@" || fail "the check above failed"; }

echo "command: $cmdline"
echo "machine: $(nproc) CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)), load average $(cut -d' ' -f1-3 /proc/loadavg), $(date '+%F %T %z')"
echo "ZTC: $ztc${ref_ztc:+; reference: $ref_ztc}${base_ztc:+; base: $base_ztc}; $(rdiff --version 2>&1 | head -1)"
echo "first rows: files of $size_mib MiB, runs of $((size_mib / 2)) MiB; period rows: modified files of $period_mib MiB, runs of $((period_mib / 2)) MiB; best of $rounds round(s)"
[ -z "$quick" ] || echo "--quick: one round unless --rounds says otherwise, first rows at $size_mib MiB; no reference is run on the MD5 row (about 30 s each)"

mkdir "$work/c" "$work/new" "$work/reference" "$work/base"
for bs in 8192 512; do
  py sample "$work/sample.bin" "$bs"
  "$ztc" -h "$work/sample.bin" "$work/sample.ztch" >/dev/null || fail "ZTC -h of the sample failed"
  echo "weak sums computed here = those of ZTC -h on $(py verify "$work/sample.bin" "$work/sample.ztch" "$bs")"
done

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
# case's command and its control's differ in their first input. A heading
# given before a case is printed above its row.
# With slow set, --quick runs no reference on the case; with guard set, the
# case is judged by the base build alone, not by its control.
keys=() labels=() heading='' slow='' guard=''
declare -A headings unrun guards
run_case() { # KEY LABEL MODE(c|a) INPUT CONTROL-INPUT
  local key=$1 mode=$3 in=$4 ctrl=$5 r t1 name c=$work/c
  local case_refs=(${refs[@]+"${refs[@]}"})
  keys+=("$key") labels+=("$2")
  [ -z "$heading" ] || headings[$key]=$heading
  [ -z "$guard" ] || guards[$key]=1
  heading='' guard=''
  if [ -n "$quick" ] && [ -n "$slow" ]; then
    case_refs=()
    unrun[$key]=1
  fi
  slow=''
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
    for name in ${case_refs[@]+"${case_refs[@]}"}; do
      measure "$work/$name/p.ztc" "${progs[$name]}" "-$mode" "$in" "$c/mod.bin" "$work/$name/p.ztc"
      keep "$key $name" "$T"
      same "$key $name" "$work/new/p.ztc" "$work/$name/p.ztc"
      if [ "$r" -eq 0 ]; then
        measure "$work/$name/pc.ztc" "${progs[$name]}" "-$mode" "$ctrl" "$c/mod.bin" "$work/$name/pc.ztc"
        same "$key $name" "$work/new/pc.ztc" "$work/$name/pc.ztc"
      fi
    done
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
  rm -f "$c"/* "$work"/new/* "$work"/reference/* "$work"/base/*
}

notes=()
pair_case() { # KEY LABEL SIZE
  notes+=("$2: $(py pair "$1" "$work/c" "$3")")
  run_case "$1" "$2" c "$work/c/orig.bin" "$work/c/ctrl.bin"
}
hash_case() { # KEY LABEL SIZE
  local note
  note=$(py hash "$1" "$work/c" "$3")
  notes+=("$2: $(stat -c %s "$work/c/h.ztch") bytes (control $(stat -c %s "$work/c/hc.ztch")), $note")
  run_case "$1" "$2" a "$work/c/h.ztch" "$work/c/hc.ztch"
}
s=$size_mib
heading="first rows: files of $s MiB, runs of $((s / 2)) MiB"
pair_case zs "-c zeros / spaces" "$s"
pair_case tz "-c 0x10 / zeros" "$s"
pair_case zu "-c zeros / UTF-16 spaces" "$s"
pair_case zq "-c zeros / 00 00 00 20" "$s"
pair_case p16 "-c 16-byte pattern" "$s"
pair_case p64 "-c 64-byte pattern" "$s"
hash_case h1 "-a 1 record B=32767, zeros" "$s"
hash_case h16 "-a 16 phases, 16-byte pattern" "$s"
hash_case h64 "-a 64 phases, 64-byte pattern" "$s"
s=$period_mib
heading="period rows: modified files of $s MiB, runs of $((s / 2)) MiB"
pair_case q65 "-c period 65, a block per phase" "$s"
pair_case q128 "-c period 128, a block per phase" "$s"
pair_case q1000 "-c period 1000, a block per phase" "$s"
pair_case q4096 "-c period 4096, a block per phase" "$s"
pair_case q132 "-c period 132 (130 zeros, 2 other)" "$s"
pair_case s300 "-c zeros / spaces tweaked per 300" "$s"
hash_case a65 "-a 65 phases, period 65" "$s"
slow=1
hash_case a65m "-a 65 phases, period 65, MD5" "$s"
hash_case a128 "-a 128 phases, period 128" "$s"
hash_case a1000 "-a 1000 phases, period 1000" "$s"
hash_case a4096 "-a 4096 phases, period 4096" "$s"
hash_case e512 "-a 128 phases, 0x80/0x81, B=512" "$s"
hash_case e8192 "-a 128 phases, 0x80/0x81, B=8192" "$s"
hash_case a8192 "-a 8192 phases, period 8192 = B" "$s"
hash_case u1024 "-a 1 sum of all phases, period 1024" "$s"
heading="spaces with changes that keep the weak sum, nearly every phase of the run has it"
pair_case c1000 "-c period 1000, 16 changes" "$s"
hash_case k1000 "-a 1 record, period 1000, 16 changes" "$s"
slow=1
hash_case k1000m "-a 1 record, period 1000, MD5" "$s"
slow=1
hash_case k1000d "-a 1 record, period 1000, MD4" "$s"
hash_case k3000 "-a 1 record, period 3000, 4 changes" "$s"
hash_case k777 "-a 1 record, period 777, B=2048" "$s"
hash_case k1500 "-a 1 record, period 1500, B=4096" "$s"
hash_case k450 "-a 1 record, 450/100 changes, B=512" "$s"
hash_case k900 "-a 1 record, 900/250 changes, B=1024" "$s"
hash_case k400s "-a 1 record, 400, slots of 5, B=512" "$s"
hash_case k480s "-a 1 record, 480, slots of 6, B=512" "$s"
heading="guards, which no run logic passes: judged by the base build, not by the control"
guard=1
hash_case n700 "-a 1 record, period 700, B=512" "$s"
guard=1
hash_case n600 "-a 1 record, period 600, B=512" "$s"
guard=1
hash_case n1300 "-a 1 record, period 1300, B=1024" "$s"
guard=1
hash_case g1024 "-a 1024 phases, period 1024, B=512" "$s"
guard=1
hash_case w512 "-a every window of 512 KiB random" "$s"
guard_keys=(n700 n600 n1300 g1024 w512)

echo
echo "The cases (weak sums as written in a hash file):"
printf '  %s\n' "${notes[@]}"
echo
echo "Seconds, best of $rounds round(s); ratio = ZTC / control; aims: ratio <= 2, ZTC -c <= rdiff signature + delta${base_ztc:+, ZTC <= $noise x base (noise)}${refs[0]:+, the same patch bytes as each reference}; a guard's ratio is only shown."
[ -z "$ref_ztc" ] || echo "reference: $ref_ztc"
[ -z "$base_ztc" ] || echo "base: $base_ztc"
fix() { awk -v v="$1" 'BEGIN { printf "%.3f", v }'; }
line() { # the columns, then the aims
  local n=$(($# - 1))
  printf '%-35s' "$1"
  shift
  while [ "$n" -gt 1 ]; do printf ' %9s' "$1"; shift; n=$((n - 1)); done
  printf '  %s\n' "$1"
}
line case ZTC control ratio rdiff ${refs[@]+"${refs[@]}"} aims
all=met
for k in "${!keys[@]}"; do
  key=${keys[$k]}
  [ -z "${headings[$key]:-}" ] || printf '%s\n' "-- ${headings[$key]}"
  t=${best[$key ztc]} tc=${best[$key control]} tr=${best[$key rdiff]:-}
  ratio=$(awk -v a="$t" -v b="$tc" 'BEGIN { printf "%.2f", a / b }')
  missed=()
  [ -n "${guards[$key]:-}" ] || awk -v a="$t" -v b="$tc" 'BEGIN { exit !(a <= 2 * b) }' || missed+=(control)
  [ -z "$tr" ] || awk -v a="$t" -v b="$tr" 'BEGIN { exit !(a <= b) }' || missed+=(rdiff)
  [ -z "${best[$key base]:-}" ] || awk -v a="$t" -v b="${best[$key base]}" -v n="$noise" 'BEGIN { exit !(a <= n * b) }' || missed+=(base)
  row=("${labels[$k]}" "$(fix "$t")" "$(fix "$tc")" "$ratio" "$([ -n "$tr" ] && fix "$tr" || echo -)")
  for name in ${refs[@]+"${refs[@]}"}; do
    row+=("$([ -n "${best[$key $name]:-}" ] && fix "${best[$key $name]}" || echo -)")
    [ -z "${differs[$key $name]:-}" ] || missed+=("bytes($name)")
  done
  aims=met
  if [ ${#missed[@]} -gt 0 ]; then aims="NOT met (${missed[*]})" all="NOT met"; fi
  [ -z "${guards[$key]:-}" ] || aims+=" (guard)"
  line "${row[@]}" "$aims"
done
echo "aims: all $all"
for name in ${refs[@]+"${refs[@]}"}; do
  d=()
  u=()
  for key in "${keys[@]}"; do
    [ -z "${differs[$key $name]:-}" ] || d+=("$key")
    [ -z "${unrun[$key]:-}" ] || u+=("$key")
  done
  if [ ${#d[@]} -eq 0 ]; then
    echo "patches of ZTC and the $name build: identical in every case and control${u[0]:+ that it ran (not run: ${u[*]})}"
  else
    echo "patches of ZTC and the $name build: DIFFER in ${d[*]}"
  fi
done

[ -n "$instructions" ] || exit 0
echo
echo "Instructions (valgrind --tool=callgrind totals), modified files of 1 MiB; aim: ZTC <= 1.25 x base"
printf '%-8s %14s %14s %7s  %s\n' case ZTC base ratio aims
counted() { # PROGRAM INPUT OUT: the instruction total
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" -a "$2" "$work/c/mod.bin" "$3" 2>&1 |
    sed -n 's/.*Collected : //p'
}
for key in "${guard_keys[@]}"; do
  py hash "$key" "$work/c" 1 >/dev/null
  n=$(counted "$ztc" "$work/c/h.ztch" "$work/new/p.ztc")
  nb=$(counted "$base_ztc" "$work/c/h.ztch" "$work/base/p.ztc")
  [ -n "$n" ] && [ -n "$nb" ] || fail "$key: callgrind gave no total"
  cmp -s "$work/new/p.ztc" "$work/base/p.ztc" || fail "$key: the patches of ZTC and the base build differ"
  awk -v k="$key" -v a="$n" -v b="$nb" 'BEGIN { r = a / b; printf "%-8s %14d %14d %7.3f  %s\n", k, a, b, r, r <= 1.25 ? "met" : "NOT met" }'
  rm -f "$work"/c/* "$work"/new/* "$work"/base/*
done
