#!/usr/bin/env python3
"""Writes a nearly identical pair of MIB MiB: ORIG random data, MOD the same
with 64 scattered byte edits, 100,000 bytes inserted at a third and 50,000
deleted at two thirds. The same seed gives the same pair every time.

    bench/make_pair.py ORIG MOD MIB
"""
import random
import sys

orig, mod, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
n = mib << 20
rnd = random.Random(2026)
with open(orig, "wb") as f:
    left = n
    while left:
        k = min(left, 8 << 20)
        f.write(rnd.randbytes(k))
        left -= k
with open(orig, "rb") as src, open(mod, "wb") as dst:
    pos = 0
    edits = sorted(rnd.randrange(n) for _ in range(64))
    ins, dele = n // 3, 2 * n // 3
    while True:
        chunk = src.read(8 << 20)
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
