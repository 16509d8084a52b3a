#!/usr/bin/env bash
# Makes the inputs of summap_bench and times the patch writer on them.
#   bench/summap_inputs.sh make DIR ZTC [BLOCKS] [SPARSE_GIB]
#     DIR/bomb.ztch   V3 hash file: BLOCKS (default 2000) zlib blocks of
#                     0x80000 bytes, nearly all count bytes of 0x80 that hold
#                     no records, then the rest of a real signature
#     DIR/bomb.sig    its unpacked signature (BLOCKS x 512 KiB)
#     DIR/sparse.bin  a sparse file of SPARSE_GIB GiB (default 4) with 1 MiB
#                     of random data every 64 MiB
#     DIR/sparse.ztch its hash file, made by ZTC -h; DIR/sparse.sig unpacked
#     DIR/mod.bin     a modified file for ZTC -a (1 MiB)
#   bench/summap_inputs.sh time DIR RUNS ZTC...
#     runs "ZTC -a HASH mod.bin" RUNS times for each hash file and each ZTC
#     and prints the median wall time in seconds.
# summap_bench then loads the .sig files: build/native/summap_bench DIR/*.sig
set -euo pipefail

unpack() {  # hash file -> its signature stream (raw and zlib blocks)
  python3 - "$1" "$2" <<'EOF'
import struct, sys, zlib
src, dst = sys.argv[1], sys.argv[2]
with open(src, 'rb') as f, open(dst, 'wb') as out:
    head = f.read(6)
    if len(head) < 6 or struct.unpack('<I', head[:4])[0] != 2092011 or head[5] != 1:
        sys.exit('only V3 hash files with zlib blocks are unpacked here')
    while True:
        h = f.read(8)
        if not h:
            break
        r, s = struct.unpack('<II', h)
        data = f.read(r if s > r else s)
        out.write(data if s > r else zlib.decompress(data))
EOF
}

case "${1:-}" in
make)
  dir=$2 ztc=$3 blocks=${4:-2000} gib=${5:-4}
  mkdir -p "$dir"
  head -c $((1 << 20)) /dev/urandom >"$dir/small.bin"
  cp "$dir/small.bin" "$dir/mod.bin"
  printf 'edit' | dd of="$dir/mod.bin" bs=1 seek=300000 conv=notrunc status=none
  "$ztc" -z 0 -h "$dir/small.bin" "$dir/small.ztch" >/dev/null
  unpack "$dir/small.ztch" "$dir/small.sig"
  python3 - "$dir/small.sig" "$dir/bomb.ztch" "$dir/bomb.sig" "$blocks" <<'EOF'
import struct, sys, zlib
real = open(sys.argv[1], 'rb').read()
blocks, R = int(sys.argv[4]), 0x80000
# The real block size, count bytes of 0x80 to the end of the BLOCKS-th
# block, then the real signature's groups and totals.
def pieces():
    full = b'\x80' * R
    yield real[:2] + full[2:]
    for k in range(blocks - 1):
        yield full
    rest = real[2:]
    for p in range(0, len(rest), R):
        yield rest[p:p + R]
packed = {}
with open(sys.argv[2], 'wb') as ztch, open(sys.argv[3], 'wb') as sig:
    ztch.write(struct.pack('<IBB', 2092011, 0, 1))
    for b in pieces():
        z = packed.get(b) or packed.setdefault(b, zlib.compress(b, 9))
        if len(z) > len(b):  # stored raw, as a hash writer would
            z = b
            ztch.write(struct.pack('<II', len(b), len(b) + 1) + z)
        else:
            ztch.write(struct.pack('<II', len(b), len(z)) + z)
        sig.write(b)
EOF
  rm -f "$dir/sparse.bin"
  truncate -s "${gib}G" "$dir/sparse.bin"
  for ((m = 0; m < gib * 1024; m += 64)); do
    head -c $((1 << 20)) /dev/urandom | dd of="$dir/sparse.bin" bs=1M seek=$m conv=notrunc status=none
  done
  "$ztc" -h "$dir/sparse.bin" "$dir/sparse.ztch" >/dev/null
  unpack "$dir/sparse.ztch" "$dir/sparse.sig"
  ls -l "$dir"
  ;;
time)
  dir=$2 runs=$3
  shift 3
  for ztc in "$@"; do
    for h in bomb sparse; do
      ts=()
      for ((r = 0; r < runs; r++)); do
        s=$(date +%s.%N)
        "$ztc" -a "$dir/$h.ztch" "$dir/mod.bin" "$dir/p-$h.ztc" >/dev/null
        ts+=("$(echo "$(date +%s.%N) - $s" | bc)")
      done
      med=$(printf '%s\n' "${ts[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
      echo "$ztc -a $h.ztch: median ${med}s of ${ts[*]}"
    done
  done
  ;;
*)
  sed -n '2,15p' "$0" >&2
  exit 2
  ;;
esac
