// Throughput of the strong checksums over the block and file sizes the rsync
// streams use.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/checksums/NVCRC.h"
#include "engine/checksums/NVMD4.h"
#include "engine/checksums/NVMD5.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> b(n);
  std::mt19937 rng(12345);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

void OneShot(benchmark::State& state, const ICheckSum128Ptr& calc) {
  auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    TCardinal128 v = calc->CheckSum(data.data(), static_cast<int32_t>(data.size()));
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CRC128_OneShot(benchmark::State& state) { OneShot(state, SharedCRC128()); }
BENCHMARK(BM_CRC128_OneShot)->Arg(8 << 10)->Arg(1 << 20);

// Running calculator fed 128 KiB pieces, offset by one byte so the lane
// index does not start at 0 in every piece.
void BM_CRC128_Running(benchmark::State& state) {
  constexpr size_t kPiece = 128 << 10;
  auto data = RandomBytes(kPiece + 1);
  auto calc = NewChunkCRC128();
  calc->Update(data.data(), 1);
  for (auto _ : state) {
    calc->Update(data.data() + 1, static_cast<int32_t>(kPiece));
    benchmark::DoNotOptimize(calc->CheckSum());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPiece));
}
BENCHMARK(BM_CRC128_Running);

void BM_MD5(benchmark::State& state) { OneShot(state, SharedMD5()); }
BENCHMARK(BM_MD5)->Arg(8 << 10)->Arg(1 << 20);

void BM_MD4(benchmark::State& state) { OneShot(state, SharedMD4()); }
BENCHMARK(BM_MD4)->Arg(8 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
