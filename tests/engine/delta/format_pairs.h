// Fixed file pairs for the format snapshots: generated the same way on every
// platform (std::mt19937 is fully specified; no distributions are used).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "delta_test_util.h"

struct TFormatPair {
  std::string Name;
  Bytes Original;
  Bytes Modified;
  bool AllMethods;  // every strong sum, block method and level, else CRC128 zlib default only
};

// Text-like data: words from a small vocabulary, so that blocks compress.
inline Bytes FormatText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"delta ", "block ", "patch ", "signature ", "rolling ", "sum ",
                                       "strong ", "file\n", "copy ", "literal ", "0x40000 ", "zentor "};
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    const char* w = kWords[rng() % 12];
    for (const char* c = w; *c && b.size() < n; ++c) b.push_back(static_cast<uint8_t>(*c));
  }
  return b;
}

// Random runs mixed with repeats of earlier data, like a binary with tables.
inline Bytes FormatBinary(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    size_t len = 64 + rng() % 4000;
    if (b.size() > 10000 && rng() % 3 == 0) {
      size_t from = rng() % (b.size() - len);
      for (size_t i = 0; i < len && b.size() < n && from + i < b.size(); ++i) b.push_back(b[from + i]);
    } else {
      for (size_t i = 0; i < len && b.size() < n; ++i) b.push_back(static_cast<uint8_t>(rng()));
    }
  }
  return b;
}

// Inserts, deletions and replacements at seeded places.
inline Bytes FormatEdit(const Bytes& original, uint32_t seed, int edits) {
  std::mt19937 rng(seed);
  Bytes b = original;
  for (int k = 0; k < edits && !b.empty(); ++k) {
    size_t at = rng() % b.size();
    size_t len = 1 + rng() % 3000;
    switch (rng() % 3) {
      case 0: {  // insert
        Bytes ins(len);
        for (auto& x : ins) x = static_cast<uint8_t>(rng());
        b.insert(b.begin() + static_cast<ptrdiff_t>(at), ins.begin(), ins.end());
        break;
      }
      case 1:  // delete
        b.erase(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(std::min(b.size(), at + len)));
        break;
      default:  // replace
        for (size_t i = at; i < std::min(b.size(), at + len); ++i) b[i] = static_cast<uint8_t>(rng());
        break;
    }
  }
  return b;
}

inline std::vector<TFormatPair> FormatPairs() {
  std::vector<TFormatPair> p;
  Bytes bin = FormatBinary(700000, 11);
  p.push_back({"binary", bin, FormatEdit(bin, 12, 25), true});
  Bytes text = FormatText(1200000, 21);
  p.push_back({"text", text, FormatEdit(text, 22, 40), true});
  Bytes small = FormatBinary(3000, 31);
  p.push_back({"small", small, FormatEdit(small, 32, 3), false});
  p.push_back({"empty-original", Bytes(), FormatText(10000, 41), false});
  p.push_back({"empty-modified", FormatBinary(300000, 51), Bytes(), false});
  Bytes same = FormatBinary(600000, 61);
  p.push_back({"same", same, same, false});
  Bytes shifted = FormatBinary(400000, 71);
  Bytes moved = shifted;
  moved.insert(moved.begin(), 0x5A);
  p.push_back({"shifted", shifted, moved, false});
  return p;
}

// A stand-in runner for self-executing patches: any program bytes will do.
inline Bytes FormatRunner() {
  Bytes r = FormatBinary(2000, 81);
  r[0] = 'M';
  r[1] = 'Z';
  return r;
}
