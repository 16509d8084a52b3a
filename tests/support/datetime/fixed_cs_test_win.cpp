/*
 * Tests how the cache line size is learned from Windows, with a fake in place of
 * GetLogicalProcessorInformation. A test fills the global gFake with processor records and failure
 * settings, then passes FakeGetInfo to CpuCacheLineSizeFrom, which calls it back. Because gFake
 * outlives a test, tests assign a fresh TFakeInfo before filling it. The expected fallback is 64
 * whenever no usable level-1 record is found.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "support/FixedCS.h"

namespace {

// What the fake GetLogicalProcessorInformation reports.
struct TFakeInfo {
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> Records;
  DWORD ExtraBytes = 0;         // a partial record after the whole ones
  DWORD FirstError = ERROR_INSUFFICIENT_BUFFER;
  // Success on a call without a buffer is as useless as a wrong error code: either way no size is
  // learned.
  bool FirstCallSucceeds = false;
};
TFakeInfo gFake;

// Follows the two-call protocol of the real function: without a buffer it stores the needed size
// and fails, then a large enough buffer receives the records.
BOOL WINAPI FakeGetInfo(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION aBuffer, PDWORD aLength) {
  DWORD need = static_cast<DWORD>(gFake.Records.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION)) +
               gFake.ExtraBytes;
  if (!aBuffer) {
    *aLength = need;
    if (gFake.FirstCallSucceeds) return TRUE;
    ::SetLastError(gFake.FirstError);
    return FALSE;
  }
  if (*aLength < need) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(aBuffer);
  std::memcpy(bytes, gFake.Records.data(), gFake.Records.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  // The partial tail looks like a level-1 cache record cut short.
  std::memset(bytes + need - gFake.ExtraBytes, 0x01, gFake.ExtraBytes);
  *aLength = need;
  return TRUE;
}

SYSTEM_LOGICAL_PROCESSOR_INFORMATION Core() {
  SYSTEM_LOGICAL_PROCESSOR_INFORMATION r{};
  r.ProcessorMask = 1;
  r.Relationship = RelationProcessorCore;
  return r;
}

SYSTEM_LOGICAL_PROCESSOR_INFORMATION Cache(BYTE level, WORD line, PROCESSOR_CACHE_TYPE type = CacheData) {
  SYSTEM_LOGICAL_PROCESSOR_INFORMATION r{};
  r.ProcessorMask = 1;
  r.Relationship = RelationCache;
  r.Cache.Level = level;
  r.Cache.LineSize = line;
  r.Cache.Size = 32768;
  r.Cache.Type = type;
  return r;
}

TEST(CpuCacheLineSize, FirstLevelOneRecordDecides) {
  gFake = TFakeInfo{};
  gFake.Records = {Core(), Cache(2, 256), Cache(1, 128, CacheInstruction), Cache(1, 64)};
  // The level-2 record is passed over, and the level-1 instruction cache wins over the data cache
  // behind it, so order decides and the cache type does not.
  EXPECT_EQ(CpuCacheLineSizeFrom(FakeGetInfo), 128);
  gFake.Records = {Core(), Cache(1, 64), Cache(1, 128)};
  EXPECT_EQ(CpuCacheLineSizeFrom(FakeGetInfo), 64);
}

TEST(CpuCacheLineSize, SixtyFourWhenItCannotBeLearned) {
  EXPECT_EQ(CpuCacheLineSizeFrom(nullptr), 64);
  gFake = TFakeInfo{};
  gFake.Records = {Core(), Cache(1, 128)};
  gFake.FirstError = ERROR_INVALID_PARAMETER;
  EXPECT_EQ(CpuCacheLineSizeFrom(FakeGetInfo), 64);
  gFake.FirstCallSucceeds = true;
  EXPECT_EQ(CpuCacheLineSizeFrom(FakeGetInfo), 64);
  gFake = TFakeInfo{};
  gFake.Records = {Core(), Cache(2, 128), Cache(3, 128)};
  EXPECT_EQ(CpuCacheLineSizeFrom(FakeGetInfo), 64);
  gFake.Records = {};
  EXPECT_EQ(CpuCacheLineSizeFrom(FakeGetInfo), 64);
}

TEST(CpuCacheLineSize, OnlyWholeRecordsAreRead) {
  gFake = TFakeInfo{};
  gFake.Records = {Core(), Cache(2, 256)};
  // One byte short of a third record: the byte count divided by the record size gives 2, and
  // neither of those two is a level-1 cache.
  gFake.ExtraBytes = sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) - 1;
  EXPECT_EQ(CpuCacheLineSizeFrom(FakeGetInfo), 64);
}

TEST(CpuCacheLineSize, TheSystemAnswers) {
  int32_t n = CpuCacheLineSize();
  EXPECT_GT(n, 0);
  // Holds for the real machine whatever its processor, since line sizes are powers of two of at
  // least 8 bytes.
  EXPECT_EQ(n % 8, 0);
}

}  // namespace
