// Throughput of the rsync streams on 64 MiB files held in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "classlib/Classes.h"
#include "engine/checksums/NVCRC.h"
#include "engine/rsync/NVRSync.h"
#include "engine/rsync/WeakSumScan.h"
#include "engine/streams/NVStreams.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The size has to divide by 8 for RandomBytes and by 8192 for BM_WeakSum to cover all of it, and
// has to fit the int32_t count that MemIn passes on.
constexpr size_t kSize = 64u << 20;

// The fixed seed gives the same bytes in every run, so timings compare like with like. Eight bytes
// are taken from each number, low byte first; a tail shorter than 8 bytes would stay zero.
Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = rng();
    for (int k = 0; k < 8; ++k) b[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return b;
}

IRandomInputStreamPtr MemIn(const Bytes& data) {
  auto* m = new TMemoryStream;
  m->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  // WriteBuffer leaves the position behind the last byte, so without this the first read would
  // find the end.
  m->SetPosition(0);
  return NewRandomInputStream(m, true);
}

// A read shorter than asked for is taken as the end. A stream of exactly 0x40000 bytes therefore
// takes two reads, the second returning 0.
Bytes Drain(IInputStream& s) {
  Bytes out;
  Bytes buf(0x40000);
  for (;;) {
    int32_t n = s.ReadBytes(buf.data(), 0x40000, false);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    if (n < 0x40000) return out;
  }
}

// Reads a stream to its end the way the engines do, keeping nothing.
int64_t Consume(IInputStream& s) {
  // Static, so that only the first call pays for the allocation inside a timed loop. All calls
  // share it, which rules out running them on several threads at once.
  static Bytes buf(0x40000);
  int64_t total = 0;
  for (;;) {
    int32_t n = s.ReadBytes(buf.data(), 0x40000, false);
    total += n;
    if (n < 0x40000) return total;
  }
}

struct Data {
  Bytes Original = RandomBytes(kSize, 1);
  Bytes Unrelated = RandomBytes(kSize, 2);
  Bytes Edited;
  Bytes Signature;
  Bytes EditedDelta;
  Data() {
    Edited = Original;
    // Sparse edits: a flipped byte every 1 MiB and an insert in the middle.
    for (size_t p = 4096; p < Edited.size(); p += 1u << 20) Edited[p] ^= 0xFF;
    // The insert moves everything after 32 MiB by 333 bytes, so unchanged blocks there no longer
    // start at multiples of the block size and the scan has to find them at odd offsets. The 64
    // flips before it lie at 4096 + k MiB, for k from 0 to 63.
    Edited.insert(Edited.begin() + kSize / 2, 333, 0x42);
    Signature = Drain(*NewSumCalcStream(MemIn(Original)));
    // The signature stream is handed over as a bare pointer, so it needs a name that keeps it
    // alive until Drain has finished.
    auto sig = MemIn(Signature);
    EditedDelta = Drain(*NewDiffCalcStream(sig.get(), MemIn(Edited)));
  }
};

// The first call builds all the buffers, including a full signature and delta run. The benchmarks
// call it before their loops, which keeps that cost out of the timings.
const Data& TheData() {
  static const Data d;
  return d;
}

void BM_Signature(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    // Copying 64 MiB into a memory stream is setup and is left out of the time.
    state.PauseTiming();
    auto in = MemIn(d.Original);
    state.ResumeTiming();
    auto s = NewSumCalcStream(in);
    benchmark::DoNotOptimize(Consume(*s));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void Diff(benchmark::State& state, const Bytes& modified) {
  const Data& d = TheData();
  for (auto _ : state) {
    state.PauseTiming();
    auto sig = MemIn(d.Signature);
    auto in = MemIn(modified);
    state.ResumeTiming();
    auto s = NewDiffCalcStream(sig.get(), in);
    benchmark::DoNotOptimize(Consume(*s));
  }
  // The rate counts the modified file that is scanned, not the signature or the delta.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(modified.size()));
}

void BM_DeltaNoMatch(benchmark::State& state) { Diff(state, TheData().Unrelated); }
void BM_DeltaUnchanged(benchmark::State& state) { Diff(state, TheData().Original); }
void BM_DeltaSparseEdits(benchmark::State& state) { Diff(state, TheData().Edited); }

void BM_Reconstruct(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    state.PauseTiming();
    auto delta = MemIn(d.EditedDelta);
    auto orig = MemIn(d.Original);
    state.ResumeTiming();
    auto s = NewReconstructStream(delta, orig);
    benchmark::DoNotOptimize(Consume(*s));
  }
  // Counted over the rebuilt file, 64 MiB + 333 bytes, not over the much smaller delta.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.Edited.size()));
}

// A signature of a 256 MiB original of random bytes, made up directly: 32768
// blocks of 8192 bytes with random sums (the scan of an unrelated file sees
// nothing else of them).
Bytes LargeRandomSignature() {
  constexpr int32_t kBlocks = 32768;
  Bytes sig = {0x00, 0x20};  // block size 8192
  std::mt19937 rng(3);
  // Writes 2048 groups, each a count byte of 16 followed by 16 * 20 = 320 bytes of sums. The zero
  // count after the loop ends the list.
  for (int32_t k = 0; k < kBlocks; k += 16) {
    sig.push_back(16);
    for (int j = 0; j < 16 * 20; ++j) sig.push_back(static_cast<uint8_t>(rng()));
  }
  sig.push_back(0);
  const uint64_t total = uint64_t{kBlocks} * 8192;
  for (int k = 0; k < 8; ++k) sig.push_back(static_cast<uint8_t>(total >> (8 * k)));
  for (int k = 0; k < 16; ++k) sig.push_back(0);
  return sig;
}

// The scan of an unrelated file against the large signature, in each way of
// rolling the weak sum that the processor has.
void BM_ScanUnrelated(benchmark::State& state) {
  const auto way = static_cast<TWeakScan>(state.range(0));
  // The way in use is shared by the whole process, so it is remembered here and put back after the
  // loop; otherwise later benchmarks would run with this one's choice.
  const TWeakScan before = weak_sum_scan::Ways.InUse().Id;
  if (!weak_sum_scan::Ways.Use(way)) {
    state.SkipWithError("not on this processor");
    return;
  }
  static const Bytes sigBytes = LargeRandomSignature();
  const Data& d = TheData();
  for (auto _ : state) {
    state.PauseTiming();
    auto sig = MemIn(sigBytes);
    auto in = MemIn(d.Unrelated);
    state.ResumeTiming();
    auto s = NewDiffCalcStream(sig.get(), in);
    benchmark::DoNotOptimize(Consume(*s));
  }
  weak_sum_scan::Ways.Use(before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

// The scan's own cost, without the strong sums: the weak sum over blocks.
void BM_WeakSum(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    uint32_t x = 0;
    // XOR folds all 8192 block sums into one value, so none of the calls can be dropped as unused.
    for (size_t p = 0; p + 8192 <= kSize; p += 8192) x ^= WeakSum(d.Original.data() + p, 8192, 0);
    benchmark::DoNotOptimize(x);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

}  // namespace

BENCHMARK(BM_Signature)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaSparseEdits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanUnrelated)
    ->ArgName("way")
    ->Arg(static_cast<int>(TWeakScan::Portable))
    ->Arg(static_cast<int>(TWeakScan::Avx2))
    ->Arg(static_cast<int>(TWeakScan::Avx512))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reconstruct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeakSum)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
