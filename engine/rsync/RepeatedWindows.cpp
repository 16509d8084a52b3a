#include "engine/rsync/RepeatedWindows.h"

#include <algorithm>
#include <cstring>

int32_t TRepeatedWindows::PeriodOf(const uint8_t* P) {
  // A period d needs P[d] == P[0]; memchr finds the candidates fast, so
  // bytes with no period cost about one call.
  int32_t d = 1;
  while (d <= MaxPeriod) {
    const void* hit = std::memchr(P + d, P[0], static_cast<size_t>(MaxPeriod + 1 - d));
    if (!hit) return 0;
    d = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - P);
    if (std::memcmp(P, P + d, static_cast<size_t>(PeriodProbe - d)) == 0) return d;
    ++d;
  }
  return 0;
}

bool TRepeatedWindows::Prove(const TWindow& W, int64_t Target) {
  const int64_t held = std::min(Target, W.Base + W.Count);
  // The byte a period back must still be in the window; a run that can no
  // longer be followed counts as broken.
  if (!FBroken && FEnd - FPeriod < W.Base) FBroken = true;
  while (!FBroken && FEnd < held) {
    const uint8_t* at = W.Bytes + (FEnd - W.Base);
    const uint8_t* back = at - FPeriod;
    const int64_t n = std::min<int64_t>(held - FEnd, 4096);
    if (std::memcmp(at, back, static_cast<size_t>(n)) == 0) {
      FEnd += n;
      continue;
    }
    int64_t k = 0;
    while (at[k] == back[k]) ++k;
    FEnd += k;
    FBroken = true;
  }
  return FEnd >= Target;
}

int64_t TRepeatedWindows::KnownMissesFrom(const TWindow& W, int64_t Pos, int32_t BlockSize, int64_t Last) {
  // The positions of the first period are each tested once.
  if (!FActive || Pos < FStart + FPeriod) return -1;
  if (!Prove(W, Pos + BlockSize)) return -1;
  // As far as the window goes: the further the run is proved, the further
  // the scan passes at once.
  Prove(W, W.Base + W.Count);
  const int64_t furthest = std::min(Last, FEnd - BlockSize);
  return Pos + (furthest - Pos) / FPeriod * FPeriod;
}

void TRepeatedWindows::Missed(const TWindow& W, int64_t Pos) {
  if (FActive && Pos < FStart + FPeriod) return;
  const int32_t period = PeriodOf(W.Bytes + (Pos - W.Base));
  // A run that broke where a new one of the same period would break again.
  if (FActive && FBroken && period == FPeriod && Pos + period <= FEnd) return;
  FActive = period != 0;
  FBroken = false;
  FPeriod = period;
  FStart = Pos;
  FEnd = Pos + period;
}
