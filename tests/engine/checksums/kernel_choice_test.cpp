// The choice of a kernel at run time, on a family of stand-in kernels that
// say which way they are.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/checksums/KernelChoice.h"

namespace {

enum class TStandIn { Portable, Plain, Wider, Unheard, NotBuilt };
using TKernel = int (*)();

int Portable() { return 0; }
int Plain() { return 1; }
int Wider() { return 2; }
int Unheard() { return 3; }

// Plain and Wider need nothing; Unheard needs features beyond those that
// the processor is asked for, so it never runs; NotBuilt has no code.
constexpr kernel_choice::TWay<TStandIn, TKernel> kWays[] = {
    {TStandIn::Portable, "Portable", 0, Portable},
    {TStandIn::Plain, "Plain", 0, Plain},
    {TStandIn::Wider, "Wider", 0, Wider},
    {TStandIn::Unheard, "Unheard", ~0u, Unheard},
    {TStandIn::NotBuilt, "NotBuilt", 0, nullptr},
};

using TStandIns = kernel_choice::TChoice<TStandIn, TKernel>;

void PrintTo(TStandIn Way, std::ostream* os) { *os << "way " << static_cast<int>(Way); }

}  // namespace

// The last way that can run is chosen on first use; a way that cannot run
// is refused and changes nothing; a way put in use is what every caller
// then sees, its kernel with it.
TEST(KernelChoice, FastestRunnableFirstThenWhatIsPutInUse) {
  TStandIns ways{kWays};
  EXPECT_EQ(ways.InUse().Id, TStandIn::Wider);
  EXPECT_EQ(ways.Kernel(), Wider);
  struct TCase {
    TStandIn Way;
    bool Available;
  };
  const TCase cases[] = {{TStandIn::Portable, true},
                         {TStandIn::Plain, true},
                         {TStandIn::Wider, true},
                         {TStandIn::Unheard, false},
                         {TStandIn::NotBuilt, false},
                         {static_cast<TStandIn>(5), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(c.Way));
    ASSERT_TRUE(ways.Use(TStandIn::Plain));
    EXPECT_EQ(ways.Available(c.Way), c.Available);
    EXPECT_EQ(ways.Use(c.Way), c.Available);
    const TStandIn want = c.Available ? c.Way : TStandIn::Plain;
    EXPECT_EQ(ways.InUse().Id, want);
    EXPECT_EQ(ways.Kernel(), kWays[static_cast<int>(want)].Kernel);
  }
}

// A way put in use before the first call stands: the first call does not
// choose over it.
TEST(KernelChoice, ChoiceBeforeFirstUseStands) {
  TStandIns ways{kWays};
  ASSERT_TRUE(ways.Use(TStandIn::Portable));
  EXPECT_EQ(ways.InUse().Id, TStandIn::Portable);
  EXPECT_EQ(ways.Kernel(), Portable);
}

// Threads that meet the first use, while another switches ways, always see
// a way and its own kernel together.
TEST(KernelChoice, ThreadsSeeAWayWithItsKernel) {
  TStandIns ways{kWays};
  std::atomic<bool> go{false}, stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 100000; ++i) {
        const auto& w = ways.InUse();
        if (w.Kernel == nullptr || w.Kernel() != static_cast<int>(w.Id)) ++wrong;
      }
    });
  std::thread switcher([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; !stop; ++i) ways.Use(i % 2 == 0 ? TStandIn::Plain : TStandIn::Portable);
  });
  go = true;
  for (auto& r : readers) r.join();
  stop = true;
  switcher.join();
  EXPECT_EQ(wrong, 0);
}
