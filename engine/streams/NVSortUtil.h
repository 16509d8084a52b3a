// Variant comparison as a shared object, and the two comparers made at
// start-up (case-sensitive and ignoring case).
#pragma once

#include <array>
#include <memory>

#include "engine/streams/NVGenUtil.h"

class IVariantCompare : public virtual IInterface {
 public:
  virtual int32_t Compare(const TVariant& V1, const TVariant& V2) = 0;
};
using IVariantComparePtr = std::shared_ptr<IVariantCompare>;

// Never changes after construction, so one instance serves any number of users.
class TStdVariantCompare : public virtual IVariantCompare {
 public:
  explicit TStdVariantCompare(TCaseSensitivity CaseSensitivity) : FCaseSensitivity(CaseSensitivity) {}
  int32_t Compare(const TVariant& V1, const TVariant& V2) override {
    return VariantCompare(V1, V2, FCaseSensitivity);
  }

 private:
  const TCaseSensitivity FCaseSensitivity;
};

// Indexed by TCaseSensitivity; the csUnknown entry stays empty.
extern std::array<IVariantComparePtr, 3> StdVariantComparers;

void NVSortUtil_Init();
void NVSortUtil_Done();
