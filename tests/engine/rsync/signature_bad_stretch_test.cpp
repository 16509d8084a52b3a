// Workers that read a file at offsets read ahead of the chunk whose read
// fails. Where only a stretch of the file fails (a bad sector), the chunks
// after it read well, and they must not count: the total after the failure,
// and the stream once the stretch reads again, are those of the writer alone.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "RSyncTestUtil.h"
#include "engine/delta/DeltaHashing.h"

namespace {

// A memory stream that can also be read at an offset, as a file can; a read
// that touches [From, To) fails until Heal.
class TBadStretch : public TMemoryStream {
 public:
  TBadStretch(const Bytes& data, int64_t from, int64_t to) : FFrom(from), FTo(to) {
    WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    SetPosition(0);
  }
  int32_t Read(void* buffer, int32_t count) override {
    Fail(Position(), count);
    return TMemoryStream::Read(buffer, count);
  }
  bool CanReadAt() override { return true; }
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override {
    Fail(offset, count);
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(FData.size()) - offset, 0, count);
    if (n > 0) std::memcpy(buffer, FData.data() + offset, static_cast<size_t>(n));
    return static_cast<int32_t>(n);
  }
  void Heal() { FBad = false; }

 private:
  void Fail(int64_t offset, int32_t count) const {
    if (FBad && offset < FTo && offset + count > FFrom) throw EReadError("Bad sector");
  }

  int64_t FFrom;
  int64_t FTo;
  bool FBad = true;
};

}  // namespace

TEST(SignatureWorkers, ChunksReadBeyondABadStretchDoNotCount) {
  constexpr int64_t kChunk = TSumCalcStream::ChunkSize;
  const Bytes file = RandomBytes(30 * kChunk + 777, 9);
  std::vector<std::string> outcomes;
  for (auto [workers, total, readAt] :
       {std::tuple{0, false, false}, std::tuple{3, true, false}, std::tuple{3, false, true},
        std::tuple{3, true, true}}) {
    auto* source = new TBadStretch(file, 5 * kChunk + 100, 5 * kChunk + 200);
    auto s = std::make_shared<TSumCalcStream>(NewInputStream(source, true), SharedCRC128());
    if (workers > 0) {
      std::vector<ISumWorkerPtr> blockWorkers;
      for (int k = 0; k < workers; ++k) blockWorkers.push_back(NewSumWorkerThread());
      s->UseWorkers(std::move(blockWorkers), total ? NewSumWorkerThread() : nullptr, readAt ? source : nullptr);
    }
    std::string outcome;
    Bytes buf(5000), stream;
    for (int32_t n = -1; n != 0;) {
      try {
        n = s->ReadBytes(buf.data(), 5000, false);
        stream.insert(stream.end(), buf.begin(), buf.begin() + n);
        outcome += std::to_string(n) + " ";
      } catch (const std::exception& e) {
        outcome += std::string(e.what()) + " at " + std::to_string(source->Position()) + ", total " +
                   std::to_string(s->TotalSize()) + " " + s->CheckSumText() + "; ";
        source->Heal();
      }
    }
    outcome += std::to_string(s->TotalSize()) + " " + s->CheckSumText() + ", CRC128 " + Crc128Text(stream);
    outcomes.push_back(outcome);
  }
  EXPECT_NE(outcomes[0].find("Bad sector at 655360, total 655360 "), std::string::npos) << outcomes[0];
  for (size_t k = 1; k < outcomes.size(); ++k) EXPECT_EQ(outcomes[k], outcomes[0]) << "run " << k;
}
