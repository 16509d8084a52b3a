// Kernels for processor features, chosen at run time. A family of kernels
// (the CRC128 lanes, the delta writer's scan) lists its ways in a table,
// slowest first, each with the features it needs and its kernel; the
// processor is asked once for every family. The choice is one pointer to the
// chosen entry, published with release and read with acquire, so a caller
// sees a way and its kernel together, never one without the other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kernel_choice {

// Processor features that a kernel may use, as bits of a set.
enum TFeature : uint32_t {
  kSsse3 = 1u << 0,
  kPclmul = 1u << 1,
  kAvx2 = 1u << 2,
  kAvx512F = 1u << 3,
  kAvx512BW = 1u << 4,
  kVpclmul = 1u << 5,
};

// The features that this processor has and its system saves the registers
// of; asked on the first call only. None where the build is for a processor
// that no kernel is written for.
uint32_t CpuFeatures();

template <typename TId, typename TKernel>
struct TWay {
  TId Id;
  const char* Name;
  uint32_t Needs;  // every feature that the kernel uses
  TKernel Kernel;  // null where this build has no such code
};

// One family's ways. Entry i of the table has the id i; entry 0 is the
// portable code, which needs nothing and runs everywhere.
template <typename TWayId, typename TKernel>
class TChoice {
 public:
  using TId = TWayId;
  using TEntry = TWay<TWayId, TKernel>;

  template <size_t N>
  consteval explicit TChoice(const TEntry (&Ways)[N]) : FTable(Ways) {
    if (Ways[0].Needs != 0 || Ways[0].Kernel == nullptr) throw "the first way must be the portable code";
    for (size_t i = 0; i < N; ++i)
      if (Ways[i].Id != static_cast<TWayId>(i)) throw "the ways must be listed in the order of their ids";
  }
  TChoice(const TChoice&) = delete;
  TChoice& operator=(const TChoice&) = delete;

  std::span<const TEntry> Table() const { return FTable; }
  const TEntry& Way(TWayId Id) const { return FTable[Index(Id)]; }

  // Whether this build and processor can run it (the portable code always).
  bool Available(TWayId Id) const {
    if (Index(Id) >= FTable.size()) return false;
    const TEntry& w = Way(Id);
    return w.Kernel != nullptr && (w.Needs & ~CpuFeatures()) == 0;
  }

  // The way in use: until a test or benchmark chooses one, the last (the
  // fastest) that the processor runs, chosen on the first call.
  const TEntry& InUse() const {
    const TEntry* w = FInUse.load(std::memory_order_acquire);
    return w != nullptr ? *w : ChooseFastest();
  }
  TKernel Kernel() const { return InUse().Kernel; }

  // Puts another way in use for every caller (tests and benchmarks); false,
  // and nothing changed, when it is not available.
  bool Use(TWayId Id) {
    if (!Available(Id)) return false;
    FInUse.store(&Way(Id), std::memory_order_release);
    return true;
  }
  // Puts a way from outside the table in use, for tests of what a caller
  // does when a kernel breaks its contract; Use puts a way of the table
  // back. Way must outlive its use.
  void UseForTesting(const TEntry& Way) { FInUse.store(&Way, std::memory_order_release); }

 private:
  static constexpr size_t Index(TWayId Id) { return static_cast<size_t>(Id); }

  const TEntry& ChooseFastest() const {
    const TEntry* fastest = &FTable[0];
    for (const TEntry& w : FTable)
      if (Available(w.Id)) fastest = &w;
    // A choice made meanwhile, by another first caller or by a test, stands.
    const TEntry* before = nullptr;
    if (!FInUse.compare_exchange_strong(before, fastest, std::memory_order_release, std::memory_order_acquire))
      return *before;
    return *fastest;
  }

  std::span<const TEntry> FTable;
  mutable std::atomic<const TEntry*> FInUse{nullptr};
};

}  // namespace kernel_choice
