// Loading of the signature map from an unpacked signature file on disk, read
// the way the patch-file writer reads its temporary file (a file stream
// wrapped as an input stream). bench/summap_inputs.sh makes the files.
//   summap_bench [benchmark flags] FILE...
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "engine/rsync/NVRSync.h"
#include "engine/streams/NVStreams.h"

namespace {

// Counts the reads that reach the file, to show calls against bytes.
class TCountingFileStream : public TFileStream {
 public:
  using TFileStream::TFileStream;
  int32_t Read(void* Buffer, int32_t Count) override {
    ++Reads;
    return TFileStream::Read(Buffer, Count);
  }
  int64_t Reads = 0;
};

void LoadMap(benchmark::State& state, const std::string& name) {
  int64_t bytes = 0, reads = 0, blocks = 0;
  for (auto _ : state) {
    TCountingFileStream f(name, fmOpenRead | fmShareDenyWrite);
    bytes = f.Size();
    auto in = NewInputStream(&f, false);
    TSumMap map(in.get());
    reads = f.Reads;
    blocks = map.BlockSize();
    benchmark::DoNotOptimize(map.TotalSize());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["reads"] = static_cast<double>(reads);
  state.counters["B"] = static_cast<double>(blocks);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty()) {
    std::fprintf(stderr, "usage: summap_bench [benchmark flags] FILE...\n");
    return 2;
  }
  for (const auto& f : files)
    benchmark::RegisterBenchmark(("SumMapLoad/" + f).c_str(), LoadMap, f)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
