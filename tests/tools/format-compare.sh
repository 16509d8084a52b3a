#!/usr/bin/env bash
# Runs two builds of the console program on the same pairs and levels and
# compares what they write, byte for byte: hash files (-h), patch files from
# the original (-c) and from a hash file (-a), and the rebuilt files (-p).
#
#   tests/tools/format-compare.sh [--cross] OLD_ZTC NEW_ZTC [WORK_DIR]
#
# With --cross the outputs may differ (a new block coder, say), but each
# build must read what the other wrote: it applies the other's patch files
# and makes patches from the other's hash files, and every rebuilt file must
# be the modified file. The total size of the outputs at each level is
# printed for both builds.
#
# The pairs are made here: two tarballs of this repository's own history
# (the first commit and HEAD), generated binary data with seeded edits (3 MB,
# and 24 MB, which the hash writer reads on worker threads), an empty file
# and a small one. Exits non-zero when any output differs.
set -euo pipefail
cross=
if [ "${1:-}" = "--cross" ]; then
  cross=1
  shift
fi
old=$(readlink -f "$1")
new=$(readlink -f "$2")
top=$(cd "$(dirname "$0")/../.." && pwd)
work=${3:-$(mktemp -d)}
mkdir -p "$work/pairs" "$work/old" "$work/new"

# Pairs: name.orig and name.mod.
git -C "$top" archive --format=tar "$(git -C "$top" rev-list --max-parents=0 HEAD | tail -n 1)" >"$work/pairs/tree.orig"
git -C "$top" archive --format=tar HEAD >"$work/pairs/tree.mod"
python3 - "$work/pairs" <<'EOF'
import random, sys, os
d = sys.argv[1]
r = random.Random(20261216)
orig = bytearray(r.randbytes(3_000_000))
for k in range(0, len(orig), 50_000):   # repeated tables, so that copies cross blocks
    orig[k:k + 4096] = orig[0:4096]
mod = bytearray(orig)
for _ in range(300):
    at = r.randrange(len(mod))
    kind = r.randrange(3)
    n = r.randrange(1, 2000)
    if kind == 0:
        mod[at:at] = r.randbytes(n)
    elif kind == 1:
        del mod[at:at + n]
    else:
        mod[at:at + n] = r.randbytes(min(n, len(mod) - at))
open(os.path.join(d, "binary.orig"), "wb").write(orig)
open(os.path.join(d, "binary.mod"), "wb").write(mod)
open(os.path.join(d, "empty.orig"), "wb").write(b"")
open(os.path.join(d, "empty.mod"), "wb").write(r.randbytes(5000))
# Over 4 MiB, so that the hash writer sums its blocks on worker threads.
large = bytearray(r.randbytes(24_000_000 + 4321))
large_mod = bytearray(large)
for _ in range(200):
    at = r.randrange(len(large_mod))
    large_mod[at:at + 16] = r.randbytes(16)
large_mod[5_000_000:5_000_000] = r.randbytes(3000)
open(os.path.join(d, "large.orig"), "wb").write(large)
open(os.path.join(d, "large.mod"), "wb").write(large_mod)
small = r.randbytes(1500)
open(os.path.join(d, "small.orig"), "wb").write(small)
open(os.path.join(d, "small.mod"), "wb").write(small[:700] + b"zentor" + small[700:])
EOF

run_all() {
  local ztc=$1 out=$2 p z
  for p in tree binary large empty small; do
    for z in 0 1 2 3; do
      "$ztc" -z "$z" -h "$work/pairs/$p.orig" "$out/$p.$z.ztch" >/dev/null
      "$ztc" -z "$z" -c "$work/pairs/$p.orig" "$work/pairs/$p.mod" "$out/$p.$z.ztc" >/dev/null
      "$ztc" -z "$z" -a "$out/$p.$z.ztch" "$work/pairs/$p.mod" "$out/$p.$z.a.ztc" >/dev/null
      "$ztc" -p "$work/pairs/$p.orig" "$out/$p.$z.ztc" "$out/$p.$z.rebuilt" >/dev/null
      cmp -s "$out/$p.$z.rebuilt" "$work/pairs/$p.mod" || { echo "$ztc: $p at -z $z does not rebuild" >&2; return 1; }
    done
  done
}

run_all "$old" "$work/old"
run_all "$new" "$work/new"
status=0

# Each build reads the other's files: $1 reads what was written into $2.
read_other() {
  local ztc=$1 from=$2 p z f
  for p in tree binary large empty small; do
    for z in 0 1 2 3; do
      for f in "$p.$z.ztc" "$p.$z.a.ztc"; do
        rm -f "$work/cross.out"
        if ! "$ztc" -p "$work/pairs/$p.orig" "$from/$f" "$work/cross.out" >/dev/null ||
           ! cmp -s "$work/cross.out" "$work/pairs/$p.mod"; then
          echo "$ztc does not apply $from/$f" >&2
          return 1
        fi
      done
      rm -f "$work/cross.ztc" "$work/cross.out"
      if ! "$ztc" -z "$z" -a "$from/$p.$z.ztch" "$work/pairs/$p.mod" "$work/cross.ztc" >/dev/null ||
         ! "$ztc" -p "$work/pairs/$p.orig" "$work/cross.ztc" "$work/cross.out" >/dev/null ||
         ! cmp -s "$work/cross.out" "$work/pairs/$p.mod"; then
        echo "$ztc does not patch from $from/$p.$z.ztch" >&2
        return 1
      fi
    done
  done
}

if [ -n "$cross" ]; then
  read_other "$old" "$work/new" || status=1
  read_other "$new" "$work/old" || status=1
  printf '%-6s %14s %14s %9s\n' level "old bytes" "new bytes" change
  for z in 0 1 2 3; do
    o=$(cat "$work/old"/*."$z".ztc "$work/old"/*."$z".ztch | wc -c)
    n=$(cat "$work/new"/*."$z".ztc "$work/new"/*."$z".ztch | wc -c)
    printf '%-6s %14s %14s %8s%%\n' "-z $z" "$o" "$n" "$(awk -v a="$o" -v b="$n" 'BEGIN { printf "%+.2f", (b - a) * 100 / a }')"
  done
  echo "format-compare: each build $( [ $status -eq 0 ] && echo "reads every file of the other" || echo "fails on a file of the other")"
  [ -n "${3:-}" ] || rm -rf "$work"
  exit $status
fi

n=0
for f in "$work/old"/*; do
  b=$(basename "$f")
  n=$((n + 1))
  if ! cmp -s "$f" "$work/new/$b"; then
    echo "differs: $b"
    status=1
  fi
done
echo "format-compare: $n outputs compared, $( [ $status -eq 0 ] && echo "all identical" || echo "some differ")"
[ -n "${3:-}" ] || rm -rf "$work"
exit $status
