// The shape of the tests that run once for each way of a kernel family
// (kernel_choice::TChoice): the test's way is put in use for the test and
// the way before it comes back after; a way that this build or processor
// lacks is skipped.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

template <auto& Choice>
class TKernelWays : public ::testing::TestWithParam<typename std::remove_reference_t<decltype(Choice)>::TId> {
 public:
  using TId = typename std::remove_reference_t<decltype(Choice)>::TId;

  // Every way of the family, or every way but the portable code, named in
  // the tests as the table names them.
  static auto All() { return Ids(0); }
  static auto AllButPortable() { return Ids(1); }
  static std::string Name(const ::testing::TestParamInfo<TId>& Info) { return Choice.Way(Info.param).Name; }

 protected:
  void SetUp() override {
    FBefore = Choice.InUse().Id;
    if (!Choice.Use(this->GetParam())) GTEST_SKIP() << Choice.Way(this->GetParam()).Name << " is not on this processor";
  }
  void TearDown() override { Choice.Use(FBefore); }

 private:
  static auto Ids(size_t From) {
    std::vector<TId> ids;
    for (const auto& w : Choice.Table().subspan(From)) ids.push_back(w.Id);
    return ::testing::ValuesIn(ids);
  }

  TId FBefore{};
};
