// Throughput of the strong checksums over the block and file sizes the rsync
// streams use. CRC128 runs once for each way of running its lanes that the
// processor has, beside the other route to the same value: the lanes gathered
// into four buffers and each given to libdeflate's CRC-32.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/checksums/CRC128Fold.h"
#include "engine/checksums/NVCRC.h"
#include "engine/checksums/NVMD4.h"
#include "engine/checksums/NVMD5.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

void CRC128OneShot(benchmark::State& state, TCRC128Lanes lanes) {
  crc128_fold::Ways.Use(lanes);
  OneShot(state, SharedCRC128());
}

// Running calculator fed 128 KiB pieces, offset by one byte so the lane
// index does not start at 0 in every piece.
void CRC128Running(benchmark::State& state, TCRC128Lanes lanes) {
  crc128_fold::Ways.Use(lanes);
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

// The other route: the lanes gathered 16 KiB at a time into four buffers
// with SSSE3 shuffles, and each buffer given to libdeflate_crc32, which
// chooses its own carry-less code. From lane 0, lengths of whole 64 bytes.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) TCardinal128 DeflateLanes(const uint8_t* p, size_t n) {
  constexpr size_t kStep = 16 << 10;
  alignas(64) static thread_local uint8_t lanes[4][kStep / 4];
  TCardinal128 crc{0, 0, 0, 0};
  const __m128i m = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  while (n != 0) {
    size_t step = n < kStep ? n : kStep;
    for (size_t i = 0; i < step; i += 64) {
      __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), m);
      __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), m);
      __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)), m);
      __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)), m);
      __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
      __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
      _mm_store_si128(reinterpret_cast<__m128i*>(&lanes[0][i / 4]), _mm_unpacklo_epi64(ab0, cd0));
      _mm_store_si128(reinterpret_cast<__m128i*>(&lanes[1][i / 4]), _mm_unpackhi_epi64(ab0, cd0));
      _mm_store_si128(reinterpret_cast<__m128i*>(&lanes[2][i / 4]), _mm_unpacklo_epi64(ab1, cd1));
      _mm_store_si128(reinterpret_cast<__m128i*>(&lanes[3][i / 4]), _mm_unpackhi_epi64(ab1, cd1));
    }
    for (int k = 0; k < 4; ++k) crc[k] = libdeflate_crc32(crc[k], lanes[k], step / 4);
    p += step;
    n -= step;
  }
  return crc;
}

void CRC128DeflateLanes(benchmark::State& state) {
  auto data = RandomBytes(static_cast<size_t>(state.range(0)));
  crc128_fold::Ways.Use(TCRC128Lanes::Table);
  if (DeflateLanes(data.data(), data.size()) != SharedCRC128()->CheckSum(data.data(), static_cast<int32_t>(data.size())))
    state.SkipWithError("wrong value");
  for (auto _ : state) {
    TCardinal128 v = DeflateLanes(data.data(), data.size());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
#endif

void BM_MD5(benchmark::State& state) { OneShot(state, SharedMD5()); }
BENCHMARK(BM_MD5)->Arg(8 << 10)->Arg(1 << 20);

void BM_MD4(benchmark::State& state) { OneShot(state, SharedMD4()); }
BENCHMARK(BM_MD4)->Arg(8 << 10)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  for (const auto& way : crc128_fold::Ways.Table()) {
    if (!crc128_fold::Ways.Available(way.Id)) continue;
    const std::string n = way.Name;
    benchmark::RegisterBenchmark(("BM_CRC128_OneShot/" + n).c_str(), CRC128OneShot, way.Id)->Arg(8 << 10)->Arg(1 << 20);
    benchmark::RegisterBenchmark(("BM_CRC128_Running/" + n).c_str(), CRC128Running, way.Id);
  }
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("ssse3"))
    benchmark::RegisterBenchmark("BM_CRC128_OneShot/DeflateLanes", CRC128DeflateLanes)->Arg(8 << 10)->Arg(1 << 20);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
