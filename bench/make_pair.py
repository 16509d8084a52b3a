#!/usr/bin/env python3
"""Makes the modified files of bench/compare.sh, reproducibly from fixed seeds.

  make_pair.py near DIR MIB   DIR/orig.bin: MIB MiB of seeded random data;
                              DIR/mod.bin: the same with 64 flipped bytes, one
                              inserted (100000 bytes) and one deleted (50000
                              bytes) stretch
  make_pair.py edit SRC DST [N]
                              DST: a copy of SRC with a few hundred small
                              overwrites and a few insertions and deletions
                              at seeded positions, or with N small overwrites
                              and nothing else; prints what it did
  make_pair.py random FILE MIB SEED
                              FILE: MIB MiB of random data from SEED
"""
import os
import random
import sys

CHUNK = 8 << 20


def write_random(name, n, rnd):
    with open(name, "wb") as f:
        left = n
        while left:
            k = min(left, CHUNK)
            f.write(rnd.randbytes(k))
            left -= k


def near(work, mib):
    n = mib << 20
    rnd = random.Random(2026)
    write_random(os.path.join(work, "orig.bin"), n, rnd)
    with open(os.path.join(work, "orig.bin"), "rb") as src, open(os.path.join(work, "mod.bin"), "wb") as dst:
        pos = 0
        edits = sorted(rnd.randrange(n) for _ in range(64))
        ins, dele = n // 3, 2 * n // 3
        while True:
            chunk = src.read(CHUNK)
            if not chunk:
                break
            b = bytearray(chunk)
            for e in edits:
                if pos <= e < pos + len(b):
                    b[e - pos] ^= 0xFF
            if pos <= ins < pos + len(b):
                i = ins - pos
                b[i:i] = rnd.randbytes(100000)
            if pos <= dele < pos + len(b):
                i = dele - pos
                del b[i:i + 50000]
            dst.write(b)
            pos += len(chunk)


def copy(src, dst, count):
    while count > 0:
        b = src.read(min(count, CHUNK))
        if not b:
            break
        dst.write(b)
        count -= len(b)


def edit(src_name, dst_name, overwrites=300, inserts=6, deletes=6):
    # Sparse edits as a rebuilt program has them: mostly short patched
    # stretches, a few places where code grew or shrank.
    n = os.path.getsize(src_name)
    rnd = random.Random(2026)
    edits = [(rnd.randrange(n), "o", rnd.randint(1, 32)) for _ in range(overwrites)]
    edits += [(rnd.randrange(n), "i", rnd.randint(16, 4096)) for _ in range(inserts)]
    edits += [(rnd.randrange(n), "d", rnd.randint(16, 4096)) for _ in range(deletes)]
    edits.sort()
    pos = 0
    done = {"o": 0, "i": 0, "d": 0}
    with open(src_name, "rb") as src, open(dst_name, "wb") as dst:
        for at, kind, k in edits:
            if at < pos:  # falls into the stretch of the edit before
                continue
            copy(src, dst, at - pos)
            pos = at
            done[kind] += 1
            if kind == "i":
                dst.write(rnd.randbytes(k))
                continue
            skipped = len(src.read(k))
            pos += skipped
            if kind == "o":
                dst.write(rnd.randbytes(skipped))
        copy(src, dst, n - pos)
    print(f"{done['o']} overwrites of 1-32 bytes, {done['i']} insertions and {done['d']} deletions of 16-4096 bytes "
          "at seeded places")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "near":
        near(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] == "edit":
        edit(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "edit":
        edit(sys.argv[2], sys.argv[3], overwrites=int(sys.argv[4]), inserts=0, deletes=0)
    elif len(sys.argv) == 5 and sys.argv[1] == "random":
        write_random(sys.argv[2], int(sys.argv[3]) << 20, random.Random(int(sys.argv[4])))
    else:
        sys.exit(__doc__)
