// Replays a corpus through a harness without libFuzzer: each file of the
// folders (or each file) named on the command line, in name order, is
// handed once to LLVMFuzzerTestOneInput, in one process, as libFuzzer hands
// its inputs. A finding stops the run as it stops libFuzzer (the harness's
// abort, the sanitizers' report); a corpus with no file fails too, since it
// would check nothing.
//   fuzz_replay_NAME DIR_OR_FILE...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a harness, as under libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int k = 1; k < argc; ++k) {
    std::error_code ec;
    if (fs::is_directory(argv[k], ec)) {
      for (const fs::directory_entry& e : fs::directory_iterator(argv[k], ec))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else if (fs::is_regular_file(argv[k], ec)) {
      inputs.emplace_back(argv[k]);
    }
    if (ec) {
      std::fprintf(stderr, "%s: %s\n", argv[k], ec.message().c_str());
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no input to replay\n");
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (const fs::path& p : inputs) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(p, ec);
    // A block of exactly the input's size, so that a read past its end is
    // caught, as in libFuzzer's copy of each input.
    auto* data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    std::ifstream f(p, std::ios::binary);
    if (ec || !data || !f.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size))) {
      std::fprintf(stderr, "%s: cannot be read\n", p.c_str());
      std::free(data);
      return 2;
    }
    // Named first, so that the input of a finding is the last line.
    std::fprintf(stderr, "%s\n", p.c_str());
    LLVMFuzzerTestOneInput(data, size);
    std::free(data);
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
